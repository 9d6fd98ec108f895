#pragma once

#include <QWidget>

class ProgressModel;
class QLabel;
class QProgressBar;

// The progress of the saves under way, drawn from the progress model: a bar over the whole save
// ("12 of 40 files"), the bytes done of the total with the rate and the time left, the file
// being sent, and, when the server cannot be reached, what the queue does about it. The panel
// keeps its space while it has nothing to show, so that nothing below it moves as saves come
// and go.
class BackupProgressPanel : public QWidget
{
    Q_OBJECT

public:
    explicit BackupProgressPanel(const ProgressModel &progress, QWidget *parent = nullptr);

    QProgressBar *bar() const { return m_bar; }
    QLabel *details() const { return m_details; }
    QLabel *currentFile() const { return m_current; }
    QLabel *outage() const { return m_outage; }

    // "1.2 MB of 8.0 MB · 350 KB/s · 0:20 left" (rate and time left once they are known).
    static QString detailsText(const ProgressModel &progress);

private:
    void showProgress();

    const ProgressModel &m_progress;
    QProgressBar *m_bar;
    QLabel *m_details;
    QLabel *m_current;
    QLabel *m_outage;
};
