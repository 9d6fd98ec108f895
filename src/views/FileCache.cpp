#include "views/FileCache.h"

#include "platform/FileHandle.h"
#include "shell/LocalProfile.h"
#include "shell/Log.h"
#include "views/RunMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
const char OPENING[] = "<filecache>\n  <saved>\n";
const char CLOSING[] = "  </saved>\n</filecache>\n";
const char EMPTY[] = "<filecache></filecache>\n";

// Characters that XML 1.0 cannot carry at all, not even as character references.
bool isXmlText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
            return false;
        }
        if (c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) {
                return false;
            }
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

void appendEscaped(QByteArray &out, QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': escaped += QLatin1String("&amp;"); break;
        case u'<': escaped += QLatin1String("&lt;"); break;
        case u'>': escaped += QLatin1String("&gt;"); break;
        // A raw carriage return would be read back as a line feed.
        case u'\r': escaped += QLatin1String("&#13;"); break;
        default: escaped += c; break;
        }
    }
    out += escaped.toUtf8();
}

void appendRecord(QByteArray &out, QStringView path, QStringView modified, QStringView size)
{
    out += "    <f>\n      <fn>";
    appendEscaped(out, path);
    out += "</fn>\n      <d>";
    appendEscaped(out, modified);
    out += "</d>\n      <s>";
    appendEscaped(out, size);
    out += "</s>\n    </f>\n";
}

// The last component of a native path.
QStringView lastComponent(QStringView path)
{
    qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    separator = std::max(separator, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return path.mid(separator + 1);
}

// Whether a file exists at the record's path. An empty, relative or otherwise invalid path
// counts as a file that does not exist. Readers ignore white space around element texts, so a
// record written with it is tried without it as well.
bool recordFileExists(QString &path)
{
    const auto existsAt = [](const QString &candidate) {
        return !candidate.isEmpty() && !candidate.contains(QChar(u'\0'))
            && QDir::isAbsolutePath(candidate) && QFileInfo::exists(candidate);
    };
    if (existsAt(path)) {
        return true;
    }
    const QString trimmed = path.trimmed();
    if (trimmed.size() != path.size() && existsAt(trimmed)) {
        path = trimmed;
        return true;
    }
    return false;
}

// Writes the parts to a new file beside `path` and renames it over `path`, so that the file is
// always either the earlier one or the new one, never a part of it. Unlike QSaveFile this does
// not wait for the disk: the cache is rewritten after every upload, and that wait would cost
// several times the write itself. Returns a null text on success, else the error.
QString replaceFile(const QString &path, std::initializer_list<QByteArrayView> parts)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        return file.errorString();
    }
    for (const QByteArrayView part : parts) {
        if (file.write(part.data(), part.size()) != part.size()) {
            return file.errorString();
        }
    }
    if (!file.flush()) {
        return file.errorString();
    }
    file.close();
#ifdef Q_OS_WIN
    const bool renamed = ::MoveFileExW(reinterpret_cast<const wchar_t *>(file.fileName().utf16()),
                                       reinterpret_cast<const wchar_t *>(path.utf16()),
                                       MOVEFILE_REPLACE_EXISTING);
    const QString renameError = renamed ? QString() : QStringLiteral("the file cannot be replaced");
#else
    const bool renamed = ::rename(QFile::encodeName(file.fileName()).constData(),
                                  QFile::encodeName(path).constData())
        == 0;
    const QString renameError = renamed ? QString() : QString::fromLocal8Bit(std::strerror(errno));
#endif
    if (renamed) {
        file.setAutoRemove(false);
    }
    return renameError;
}

struct Record {
    QString path;
    QString modified;
    QString size;
};

// Reads one record element (any name): the texts of its first fn, d and s children.
Record readRecord(QXmlStreamReader &xml)
{
    Record record;
    bool havePath = false;
    bool haveModified = false;
    bool haveSize = false;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (!havePath && name == QLatin1String("fn")) {
            record.path = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            havePath = true;
        } else if (!haveModified && name == QLatin1String("d")) {
            record.modified = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            haveModified = true;
        } else if (!haveSize && name == QLatin1String("s")) {
            record.size = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            haveSize = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    return record;
}
}

QDomDocument FileCache::getDefaultProfile()
{
    QDomDocument document;
    document.appendChild(document.createElement(QStringLiteral("filecache")));
    return document;
}

QDomDocument FileCache::getFileCacheXML()
{
    return LocalProfile::readLocalProfile(fileName());
}

bool FileCache::load(RunMap *runMap)
{
    m_held = true;
    m_records.clear();
    m_count = 0;

    const QString path = LocalProfile::filePath(fileName());
    const QString shownPath = QDir::toNativeSeparators(path);
    Log::write(QStringLiteral("Reading data from '") + shownPath + QStringLiteral("'"));
    QFile file(path);
    if (!file.exists()) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("Cannot read '") + shownPath + QStringLiteral("': ")
                   + file.errorString());
        return false;
    }

    // Records are checked as they are read, but nothing is kept unless the whole file parses:
    // a damaged file is an empty cache.
    QXmlStreamReader xml(&file);
    QByteArray records;
    qsizetype count = 0;
    QSet<QString> keys;
    bool removed = false;
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name().compare(QLatin1String("saved"), Qt::CaseInsensitive) != 0) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                Record record = readRecord(xml);
                if (runMap) {
                    if (!recordFileExists(record.path)) {
                        removed = true;
                        continue;
                    }
                    keys.insert(lastComponent(record.path) + record.modified + record.size);
                }
                appendRecord(records, record.path, record.modified, record.size);
                ++count;
            }
        }
    }
    while (!xml.atEnd()) {
        xml.readNext();
    }
    if (xml.hasError() || file.error() != QFileDevice::NoError) {
        Log::write(QStringLiteral("Cannot parse '") + shownPath + QStringLiteral("': ")
                   + (xml.hasError() ? xml.errorString() : file.errorString())
                   + QStringLiteral(" at line ") + QString::number(xml.lineNumber())
                   + QStringLiteral(", column ") + QString::number(xml.columnNumber()));
        return false;
    }
    m_records = std::move(records);
    m_count = count;
    if (runMap) {
        runMap->insertAll(std::move(keys));
    }
    return removed;
}

void FileCache::readFileCache(RunMap &runMap)
{
    if (load(&runMap)) {
        writeFileCache();
    }
}

void FileCache::addToFileCache(const FileHandle &file)
{
    if (!m_held) {
        load(nullptr);
    }
    const QString path = file.nativePath();
    if (!isXmlText(path)) {
        // Such a record would make the whole file unreadable.
        Log::write(QStringLiteral("Cannot record '") + path
                   + QStringLiteral("' in the file cache: its name holds characters XML cannot carry."));
        return;
    }
    appendRecord(m_records, path, QString::number(file.modificationTime()),
                 QString::number(file.size()));
    ++m_count;
}

void FileCache::writeFileCache()
{
    if (!m_held) {
        return;
    }
    const QString path = LocalProfile::filePath(fileName());
    const QString error = m_count == 0
        ? replaceFile(path, {QByteArrayView(EMPTY)})
        : replaceFile(path, {QByteArrayView(OPENING), QByteArrayView(m_records),
                             QByteArrayView(CLOSING)});
    if (!error.isNull()) {
        Log::write(QStringLiteral("Cannot write '") + QDir::toNativeSeparators(path)
                   + QStringLiteral("': ") + error);
    }
}

void FileCache::reset()
{
    m_held = true;
    m_records.clear();
    m_count = 0;
}

void FileCache::release()
{
    m_held = false;
    m_records.clear();
    m_count = 0;
}
