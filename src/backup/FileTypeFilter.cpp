#include "backup/FileTypeFilter.h"

#include "platform/FileHandle.h"

#include <QFile>

namespace {
QSet<QString> loadAcceptedExtensions()
{
    QSet<QString> extensions;
    QFile file(QStringLiteral(":/backup/accepted_extensions.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("The accepted extension list is missing from the resources");
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        extensions.insert(line == QLatin1String("\"\"") ? QString(QLatin1String("")) : line);
    }
    return extensions;
}

bool equalsIgnoringCase(QStringView text, QLatin1String lowerText)
{
    return text.compare(lowerText, Qt::CaseInsensitive) == 0;
}

// Temporary files and the media scanner's and gallery's own files are never backed up.
bool isRejected(QStringView name, QStringView extension)
{
    return equalsIgnoringCase(extension, QLatin1String("tmp"))
        || equalsIgnoringCase(extension, QLatin1String("temp"))
        || equalsIgnoringCase(name, QLatin1String("photos.sqlite"))
        || equalsIgnoringCase(name, QLatin1String(".nomedia"))
        || equalsIgnoringCase(name, QLatin1String("snapshots.db"));
}
}

const QSet<QString> &FileTypeFilter::acceptedExtensions()
{
    // The resource lives in a static library: make sure its registration is linked in.
    static const QSet<QString> extensions = [] {
        Q_INIT_RESOURCE(FileTypeFilter);
        return loadAcceptedExtensions();
    }();
    return extensions;
}

bool FileTypeFilter::isSafeExtension(const QString &extension)
{
    return acceptedExtensions().contains(extension);
}

bool FileTypeFilter::accepts(const FileHandle &file)
{
    const QString name = file.name();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QStringView extension = QStringView(name).mid(dot + 1);
        if (isRejected(name, extension) || !isSafeExtension(extension.toString().toLower())) {
            return false;
        }
    }
    return file.size() > 0;
}
