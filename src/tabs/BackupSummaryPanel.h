#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
struct BackupSummary;

// What the last save did, shown after it and kept until the next one ends: when it ran, how long
// it took and the bytes it saved, how many files were saved, failed and skipped (by reason), how
// many remain pending, the per-run bound when the run left files for the next Backup, and the
// files not saved with their reasons. The summary is kept in "lastsummary.ini"
// in the private storage folder, so that it is there again after a restart. When files failed
// or remain pending, "Retry Failed" starts a backup that sends them again. Hidden until a save
// has ended, in this run or an earlier one.
class BackupSummaryPanel : public QFrame
{
    Q_OBJECT

public:
    // What the panel shows when it is made: the summary of the last save, or nothing (a panel
    // for another job's summaries).
    enum class Shows { LastSave, NothingYet };
    explicit BackupSummaryPanel(QWidget *parent = nullptr, Shows shows = Shows::LastSave);

    void showSummary(const BackupSummary &summary);
    // Another job's summary lines (a verify, a restore), kept nowhere and with no retry.
    void showLines(const QStringList &lines);
    // The summary as the panel words it.
    static QString summaryText(const BackupSummary &summary);
    QString text() const;
    QPushButton *retryButton() const { return m_retry; }
    // Files the summary shown left failed or pending.
    int filesLeft() const { return m_left; }

signals:
    void retryRequested();

private:
    // Shows the text of a summary and offers the retry when files were left.
    void showText(const QString &text, int left);
    void showKeptSummary();
    static QString keptPath();

    QLabel *m_text;
    QPushButton *m_retry;
    int m_left = 0;
};
