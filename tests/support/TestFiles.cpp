/*
 * Small file helpers in which make() adds folder creation and a fatal stop to write(), plus
 * generated content and an environment for child processes.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QByteArray TestFiles::contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestFiles::write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString TestFiles::make(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!write(path, content)) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

QByteArray TestFiles::patterned(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        // 31 and 251 share no factor, so 251 different bytes pass before the pattern repeats. With
        // seed 'a' (97), byte 9 is 97 + 279 % 251 = 125.
        bytes[i] = char(seed + (i * 31) % 251);
    }
    return bytes;
}

QProcessEnvironment TestFiles::childEnvironment(const QString &home)
{
    // Starts from this process's environment, so PATH and the rest still reach the child; only the
    // five folders below are replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.runtime"));
    return environment;
}
