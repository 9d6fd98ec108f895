#pragma once

#include <QByteArrayView>

#include <algorithm>

#include <charconv>
#include <iterator>
#include <string>

// A file as the run map looks it up, in UTF-8: its native path followed by its modification time
// and size as decimal texts. The path's last component with the numbers is the file's identity
// key. A walk sets the folder once and then each file of it; the text is kept, so that a file
// costs no allocation.
class FileLookupKey
{
public:
    // The folder's native path with the separator.
    void setFolder(QByteArrayView folderPrefix)
    {
        m_text.assign(folderPrefix.data(), size_t(folderPrefix.size()));
        m_nameStart = folderPrefix.size();
    }
    void setFile(QByteArrayView name, qint64 modified, qint64 size)
    {
        m_text.resize(size_t(m_nameStart));
        m_text.append(name.data(), size_t(name.size()));
        m_pathSize = qsizetype(m_text.size());
        appendNumber(modified);
        appendNumber(size);
    }
    // A record as stored: its path, and its numbers' texts as they are.
    void setRecord(QByteArrayView path, QByteArrayView modified, QByteArrayView size)
    {
        m_text.assign(path.data(), size_t(path.size()));
        m_text.append(modified.data(), size_t(modified.size()));
        m_text.append(size.data(), size_t(size.size()));
        m_pathSize = path.size();
        qsizetype separator = path.lastIndexOf('/');
#ifdef Q_OS_WIN
        separator = std::max(separator, path.lastIndexOf('\\'));
#endif
        m_nameStart = separator + 1;
    }

    QByteArrayView text() const { return QByteArrayView(m_text.data(), qsizetype(m_text.size())); }
    qsizetype pathSize() const { return m_pathSize; }
    QByteArrayView nativePath() const { return text().first(m_pathSize); }
    QByteArrayView name() const { return nativePath().sliced(m_nameStart); }
    QByteArrayView identityKey() const { return text().sliced(m_nameStart); }

private:
    void appendNumber(qint64 number)
    {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
        m_text.append(digits, end);
    }

    std::string m_text;
    qsizetype m_nameStart = 0;
    qsizetype m_pathSize = 0;
};
