#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// Whole-file reads and writes for test fixtures, and the private folders of a child process.
namespace TestFiles {
// The file's bytes; empty when it cannot be read.
QByteArray contentOf(const QString &path);
// Replaces the file's content; false when it cannot be written.
bool write(const QString &path, const QByteArray &content);
// Writes the file, making its folders first, and returns PATH; ends the test program when it
// cannot (for fixtures made where a failed check cannot stop the test).
QString make(const QString &path, const QByteArray &content);
// SIZE bytes of a pattern that depends on SEED: files whose contents differ.
QByteArray patterned(qint64 size, char seed);
// The environment of a child process whose home and XDG folders lie inside HOME.
QProcessEnvironment childEnvironment(const QString &home);
}
