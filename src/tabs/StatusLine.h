#pragma once

#include <QLabel>

#include <functional>

// The one-line status label of a tab view: shown while it holds a text, hidden when emptied,
// hidden (text kept) when tapped.
class StatusLine : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLine(QWidget *parent = nullptr);

    // Shows the text, or "Processing..." for a null or empty text.
    void showBusy(const QString &text);
    // Empties and hides the line.
    void showNormal();

    // Called with the new text whenever any status line changes (an empty text when it is
    // emptied), so that one can follow what both views show. An empty function removes it.
    static void setChangeListener(std::function<void(const QString &text)> listener);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
