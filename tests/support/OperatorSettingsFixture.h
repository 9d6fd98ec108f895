#pragma once

#include <QMap>
#include <QString>

// Operator settings with fixed, known values for tests: writes a vxbackup.conf into a folder the
// test owns and makes OperatorSettings load it.
class OperatorSettingsFixture
{
public:
    static const QString INNER_PASS_PHRASE;
    static const QString OUTER_PASS_PHRASE;
    static const QString KEY;
    static const QString NETKEY;
    static const QString FORMAT_PASS_PHRASE;

    // Writes the file (overrides replace or add keys; an empty value writes "key="), points
    // OperatorSettings at it and forgets the loaded settings. Returns the file's path.
    static QString install(const QString &folder, const QMap<QString, QString> &overrides = {});
    // Back to the normal lookup.
    static void uninstall();
};
