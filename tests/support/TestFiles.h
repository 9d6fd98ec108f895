#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for test fixtures.
namespace TestFiles {
// The file's bytes; empty when it cannot be read.
QByteArray contentOf(const QString &path);
// Replaces the file's content; false when it cannot be written.
bool write(const QString &path, const QByteArray &content);
}
