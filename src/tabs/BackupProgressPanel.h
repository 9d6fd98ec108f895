#pragma once

#include <QWidget>

class ProgressModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The progress of the saves under way, drawn from the progress model: a bar over the bytes of
// the whole save, labelled with the same bytes; the files done of the total with the rate and
// the time left; the file being sent (or waiting for the server to confirm it); and, while the
// server cannot be reached, the paused queue with its next attempt, "Retry now" and "Stop".
// Once the saves have ended, the progress is gone and one line tells how they ended; with
// nothing to tell, the panel takes no room.
class BackupProgressPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BackupProgressPanel(const ProgressModel &progress, QWidget *parent = nullptr);

    QProgressBar *bar() const { return m_bar; }
    QLabel *details() const { return m_details; }
    QLabel *currentFile() const { return m_current; }
    QLabel *outage() const { return m_outage; }
    QPushButton *retryNowButton() const { return m_retryNow; }
    QPushButton *stopButton() const { return m_stop; }
    // How the last saves ended.
    QLabel *finalLine() const { return m_final; }

    // "12 of 40 files · 350 KB/s · 0:20 left" (the rate once it is known; "estimating..." or
    // "paused" in place of the time left).
    static QString detailsText(const ProgressModel &progress);
    // "1.2 MB of 8.0 MB": what the bar measures.
    static QString barText(const ProgressModel &progress);

signals:
    void retryRequested();
    void stopRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void showProgress();
    // The outage in a colour that reads on the palette in use.
    void showTroubleColour();

    const ProgressModel &m_progress;
    // What shows while a save runs: the bar, the details and the file or the outage.
    QWidget *m_activity;
    QProgressBar *m_bar;
    QLabel *m_details;
    QLabel *m_current;
    QLabel *m_outage;
    QPushButton *m_retryNow;
    QPushButton *m_stop;
    QLabel *m_final;
    // Counts the pause down while the queue waits.
    QTimer *m_countdown;
};
