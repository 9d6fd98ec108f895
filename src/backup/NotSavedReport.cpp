/*
 * Collects failed files with their reasons and turns them into text for the user. add keeps them
 * in the order they failed; message groups them by reason, and fileLines gives one line a file.
 * Both sort copies, so the stored order, on which the order of the reasons in message depends, is
 * left as it was.
 */
#include "backup/NotSavedReport.h"

#include "backup/PendingTree.h"
#include "platform/Sentence.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

void NotSavedReport::add(const QString &path, const QString &reason)
{
    m_files.append({path, reason});
}

QString NotSavedReport::message() const
{
    const qsizetype count = m_files.size();
    QString text = count == 1
        ? QStringLiteral("1 file could not be saved. It is tried again by the next Save or Backup.")
        : QStringLiteral("%1 files could not be saved. They are tried again by the next Save or "
                         "Backup.")
              .arg(count);

    // reasons and paths run in step: paths.at(i) holds the files of reasons.at(i).
    QStringList reasons;
    QList<QStringList> paths;
    for (const auto &[path, reason] : m_files) {
        // Reasons are compared as exact text, so two that differ in one character make two groups.
        const qsizetype index = reasons.indexOf(reason);
        if (index < 0) {
            reasons.append(reason);
            paths.append({path});
        } else {
            paths[index].append(path);
        }
    }
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        QString reason = Sentence::of(reasons.at(i));
        // An empty reason has no first character to raise.
        if (!reason.isEmpty())
            reason[0] = reason.at(0).toUpper();
        QStringList files = paths.at(i);
        // Sorted while these are still full paths, as the order goes by folder first; the names
        // alone would lose it.
        std::sort(files.begin(), files.end(), &PendingTree::listedBefore);
        for (QString &file : files)
            file = QFileInfo(file).fileName();
        QString list = QStringLiteral("'") + files.mid(0, NAMES_PER_REASON).join(QStringLiteral("', '"))
            + QLatin1Char('\'');
        // With 7 files and 5 names a reason, the list ends in " and 2 more".
        if (files.size() > NAMES_PER_REASON)
            list += QStringLiteral(" and %1 more").arg(files.size() - NAMES_PER_REASON);
        // The list is filled in last, so a file name that holds "%1" is not taken for a place to
        // fill.
        text += QLatin1Char('\n') + reason
            + (files.size() == 1 ? QStringLiteral(" (1 file: %1)").arg(list)
                                 : QStringLiteral(" (%1 files: %2)").arg(files.size()).arg(list));
    }
    return text;
}

QStringList NotSavedReport::fileLines() const
{
    QList<QPair<QString, QString>> files = m_files;
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) {
        return PendingTree::listedBefore(a.first, b.first);
    });
    QStringList lines;
    for (const auto &[path, reason] : files)
        lines.append(QFileInfo(path).fileName() + QStringLiteral(": ") + Sentence::withoutFullStop(reason));
    return lines;
}
