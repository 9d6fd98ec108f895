#pragma once

#include <QWidget>

class StatusLine;

// The System tab's view (title "System").
class VXBackupSystemView : public QWidget
{
    Q_OBJECT

public:
    explicit VXBackupSystemView(QWidget *parent = nullptr);

    // Shows the text (or "Processing..." when it is empty) in the view's status line.
    void setBusyEffect(const QString &text);
    // Empties and hides the status line.
    void setNormalEffect();

    StatusLine *statusLine() const { return m_status; }

private:
    StatusLine *m_status = nullptr;
};
