#pragma once

#include <QLabel>

struct BackupSummary;

// What the last save did, shown after it and kept until the next one ends: when it ran, how many
// files were saved, failed and skipped (by reason), how many remain pending, and the per-run
// bound when the run left files for the next Backup. Hidden until the first save has ended.
class BackupSummaryPanel : public QLabel
{
    Q_OBJECT

public:
    explicit BackupSummaryPanel(QWidget *parent = nullptr);

    void showSummary(const BackupSummary &summary);
    // The summary as the panel words it.
    static QString summaryText(const BackupSummary &summary);
};
