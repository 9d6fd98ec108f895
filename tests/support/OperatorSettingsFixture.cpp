/*
 * Gives tests a settings file with known values and switches OperatorSettings over to it.
 * install() merges the caller's overrides into the defaults, writes the result and makes the
 * settings load afresh; uninstall() undoes the switch. The path is state of the whole process, so
 * an installed file affects all code that reads the settings until uninstall() is called.
 */
#include "OperatorSettingsFixture.h"

#include "platform/OperatorSettings.h"

#include <QDir>
#include <QFile>

// Public constants, so that a test can compute with the same values that install() writes.
const QString OperatorSettingsFixture::INNER_PASS_PHRASE =
    QStringLiteral("A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90");
const QString OperatorSettingsFixture::OUTER_PASS_PHRASE = QStringLiteral("Qw3rTy9Z");
const QString OperatorSettingsFixture::KEY = QStringLiteral("0f9e8d7c-6b5a-4938-2716-05f4e3d2c1b0");
const QString OperatorSettingsFixture::NETKEY = QStringLiteral("6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84");
const QString OperatorSettingsFixture::FORMAT_PASS_PHRASE = QStringLiteral("Fm7kQ2x");

QString OperatorSettingsFixture::install(const QString &folder, const QMap<QString, QString> &overrides)
{
    QMap<QString, QString> values = {
        {QStringLiteral("defaultServerEntry"), QStringLiteral("imaging.example.com:443")},
        {QStringLiteral("passwordInnerPassPhrase"), INNER_PASS_PHRASE},
        {QStringLiteral("passwordOuterPassPhrase"), OUTER_PASS_PHRASE},
        {QStringLiteral("KEY"), KEY},
        {QStringLiteral("NETKEY"), NETKEY},
        {QStringLiteral("formatPassPhrase"), FORMAT_PASS_PHRASE},
        {QStringLiteral("storageNamespace"), QStringLiteral("http://storage.webservice.imaging.example.com")},
        {QStringLiteral("generalNamespace"), QStringLiteral("http://general.webservice.imaging.example.com")},
        {QStringLiteral("defaultServerHost"), QStringLiteral("localhost")},
        {QStringLiteral("trustedCertificates"), QString()},
    };
    // Applied after the defaults, so an override wins: KEY with an empty value replaces the
    // default and writes "KEY=".
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        values.insert(it.key(), it.value());
    }
    QByteArray content;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Values are written without escaping, so a line break in one would start a new line of
        // the file.
        content += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    }
    const QString path = QDir(folder).filePath(QStringLiteral("vxbackup.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        // qFatal() ends the process, so no test goes on with a missing or partial file.
        qFatal("cannot write %s", qPrintable(path));
    }
    // Closing flushes the content to disk before the settings are pointed at it.
    file.close();
    OperatorSettings::setConfigPath(path);
    OperatorSettings::reset();
    return path;
}

void OperatorSettingsFixture::uninstall()
{
    // The written file stays in its folder, whose owner cleans it up.
    OperatorSettings::setConfigPath(QString());
    OperatorSettings::reset();
}
