#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The files of one save that were not saved, and why: told to the user in one dialog when the
// save ends, however many there are, grouped by reason.
class NotSavedReport
{
public:
    // Names listed per reason before the rest are only counted.
    static constexpr int NAMES_PER_REASON = 5;

    // The file by its native path; the message names it by its name.
    void add(const QString &path, const QString &reason);
    void clear() { m_files.clear(); }
    bool isEmpty() const { return m_files.isEmpty(); }
    int size() const { return int(m_files.size()); }

    // "2 files could not be saved. They are tried again by the next Save or Backup." and a line
    // per reason, in the order the reasons first came: the reason as a sentence, then how many
    // files and which, in the pending list's order (by folder, then name).
    QString message() const;
    // "NAME: REASON" of each file, by folder, then name.
    QStringList fileLines() const;

private:
    QList<QPair<QString, QString>> m_files; // path, reason, in the order they failed
};
