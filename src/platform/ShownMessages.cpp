/*
 * Keeps SHA-256 digests of messages in a text file, one per line, loaded by the constructor and
 * rewritten whole by markShown(). m_order holds their age for trimming and m_digests answers
 * lookups, so every change must touch both. wasShown() asks memory only and does not read the file
 * again.
 */
#include "platform/ShownMessages.h"

#include "base/Log.h"
#include "platform/Host.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
// A digest line is 64 hexadecimal digits; anything else in the file is not ours and is dropped.
constexpr qsizetype DIGEST_LENGTH = 64;
// Twice the size of a full file: (64 + 1) * 1000 * 2 = 130000 bytes, so an overgrown file is not
// read whole.
constexpr qint64 MAX_FILE_BYTES = (DIGEST_LENGTH + 1) * ShownMessages::MAX_ENTRIES * 2;
}

ShownMessages::ShownMessages()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.read(MAX_FILE_BYTES).split('\n');
    for (const QByteArray &line : lines) {
        const QString digest = QString::fromLatin1(line.trimmed());
        if (digest.size() == DIGEST_LENGTH && !m_digests.contains(digest)) {
            m_order.append(digest);
            m_digests.insert(digest);
        }
    }
    while (m_order.size() > MAX_ENTRIES)
        m_digests.remove(m_order.takeFirst());
}

QString ShownMessages::digest(const QString &key)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ShownMessages::path() const
{
    return QDir(Host::instance().storageDirectory()).filePath(FILE_NAME);
}

bool ShownMessages::wasShown(const QString &key) const
{
    return m_digests.contains(digest(key));
}

bool ShownMessages::markShown(const QString &key)
{
    const QString shown = digest(key);
    if (m_digests.contains(shown))
        return true;
    m_order.append(shown);
    m_digests.insert(shown);
    while (m_order.size() > MAX_ENTRIES)
        m_digests.remove(m_order.takeFirst());

    // QSaveFile writes to a temporary file that commit() puts in place, so a failure partway
    // leaves the old list as it was.
    QSaveFile file(path());
    bool written = file.open(QIODevice::WriteOnly);
    for (const QString &line : std::as_const(m_order)) {
        if (!written)
            break;
        // A short write counts as a failure: 64 digits and the line feed must give 65 bytes.
        written = file.write(line.toLatin1() + '\n') == line.size() + 1;
    }
    if (!written || !file.commit()) {
        Log::write(QStringLiteral("The list of messages shown could not be written to '")
                   + path() + QStringLiteral("': ") + file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
