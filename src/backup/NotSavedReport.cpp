#include "backup/NotSavedReport.h"

#include "platform/Sentence.h"

#include <QStringList>

void NotSavedReport::add(const QString &fileName, const QString &reason)
{
    m_files.append({fileName, reason});
}

QString NotSavedReport::message() const
{
    const qsizetype count = m_files.size();
    QString text = count == 1
        ? QStringLiteral("1 file could not be saved. It is tried again by the next Save or Backup.")
        : QStringLiteral("%1 files could not be saved. They are tried again by the next Save or "
                         "Backup.")
              .arg(count);

    QStringList reasons;
    QList<QStringList> names;
    for (const auto &[name, reason] : m_files) {
        const qsizetype index = reasons.indexOf(reason);
        if (index < 0) {
            reasons.append(reason);
            names.append({name});
        } else {
            names[index].append(name);
        }
    }
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        QString reason = Sentence::of(reasons.at(i));
        if (!reason.isEmpty())
            reason[0] = reason.at(0).toUpper();
        const QStringList &files = names.at(i);
        QString list = QStringLiteral("'") + files.mid(0, NAMES_PER_REASON).join(QStringLiteral("', '"))
            + QLatin1Char('\'');
        if (files.size() > NAMES_PER_REASON)
            list += QStringLiteral(" and %1 more").arg(files.size() - NAMES_PER_REASON);
        text += QLatin1Char('\n') + reason
            + (files.size() == 1 ? QStringLiteral(" (1 file: %1)").arg(list)
                                 : QStringLiteral(" (%1 files: %2)").arg(files.size()).arg(list));
    }
    return text;
}
