#pragma once

#include <QWidget>

class ProfileParameters;
class StatusLine;

// The Backup tab's view (title "Backup"). It reads its settings through the profile it is
// given (the application object's), so it can be built without a window around it.
class VXBackupCaptureView : public QWidget
{
    Q_OBJECT

public:
    explicit VXBackupCaptureView(ProfileParameters &profile, QWidget *parent = nullptr);

    // Shows the text (or "Processing..." when it is empty) in the view's status line.
    void setBusyEffect(const QString &text);
    // Empties and hides the status line.
    void setNormalEffect();

    StatusLine *statusLine() const { return m_status; }
    ProfileParameters &profile() const { return m_profile; }

private:
    ProfileParameters &m_profile;
    StatusLine *m_status = nullptr;
};
