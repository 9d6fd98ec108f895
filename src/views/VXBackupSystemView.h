#pragma once

#include <QStringList>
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

    // The native paths of the folders a backup would visit, from the last folder of the
    // discovery's list to the first: the lines "Output Folders To Process" writes to the log.
    static QStringList foldersToProcessListing(const QString &backupAllFolders);

private:
    StatusLine *m_status = nullptr;
};
