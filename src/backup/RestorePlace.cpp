/*
 * Checks and builds the names used below a restore target, as functions that keep no state.
 * folders() cuts a device path into parts and isAcceptableName() takes a single file name; both go
 * through refusal(), so one set of rules holds for either. restoredName() and partialName() do not
 * check what they are given, so a name has to be accepted before it reaches them.
 */
#include "backup/RestorePlace.h"

#include <QRegularExpression>

#include <algorithm>

namespace {
bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// One folder or file name below the target: why it is refused, or empty.
QString refusal(const QString &part)
{
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
        return QStringLiteral("'") + part + QStringLiteral("' would leave the target folder");
    if (hasControlCharacter(part))
        return QStringLiteral("the name holds a control character");
    // A backslash or colon is an ordinary character in a Unix name, so only Windows refuses it.
    if (part.contains(QLatin1Char('/'))
#ifdef Q_OS_WIN
        || part.contains(QLatin1Char('\\')) || part.contains(QLatin1Char(':'))
#endif
    )
        return QStringLiteral("the name holds a path separator");
    return QString();
}
} // namespace

namespace RestorePlace {

std::optional<QStringList> folders(const QString &deviceFolder, QString *why)
{
    static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):[\\\\/]"));
    QString path = deviceFolder;
    QStringList out;
    // The drive letter becomes a folder in upper case, so "c:\Users" and "C:\Users" both give "C",
    // "Users".
    if (const QRegularExpressionMatch match = drive.match(path); match.hasMatch()) {
        out.append(match.captured(1).toUpper());
        path = path.mid(match.capturedLength());
    }
    // Windows paths use backslashes; on this side a backslash may be part of a Unix name.
    const bool windowsForm = !out.isEmpty() || path.startsWith(QLatin1String("\\\\"));
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList parts = windowsForm ? path.split(separators) : path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        // The leading separator of an absolute path and a doubled or trailing one.
        if (part.isEmpty())
            continue;
        // One refused part refuses the whole path: "/a/../b" gives no folders, rather than being
        // resolved to "b".
        if (const QString refused = refusal(part); !refused.isEmpty()) {
            if (why)
                *why = refused;
            return std::nullopt;
        }
        out.append(part);
    }
    // A path of separators alone, such as "/", ends here, while "C:\" passes with the single
    // folder "C".
    if (out.isEmpty()) {
        if (why)
            *why = QStringLiteral("the folder name is empty");
        return std::nullopt;
    }
    return out;
}

bool isAcceptableName(const QString &name, QString *why)
{
    const QString refused = refusal(name);
    if (why)
        *why = refused;
    return refused.isEmpty();
}

QString restoredName(const QString &name, const QDate &date, int attempt)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden name, not an extension: ".profile" gets the mark at its
    // end.
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    QString mark = QStringLiteral(" (restored ") + date.toString(Qt::ISODate);
    if (attempt > 1)
        mark += QLatin1Char(' ') + QString::number(attempt);
    return stem + mark + QLatin1Char(')') + extension;
}

QString partialName(const QString &name)
{
    return QLatin1Char('.') + name + QStringLiteral(".restoring");
}

} // namespace RestorePlace
