/*
 * Finds the operator's settings file, creates it when there is none, and turns its lines into
 * typed values that stay in memory for the rest of the run. The first instance() call triggers
 * load(), which picks the path, parses or creates the file, logs required keys without a value and
 * replaces unusable numbers and words with defaults. No problem with the file stops the program:
 * it is logged at most, and the affected settings come back null or at their default. The path
 * override and the loaded object are process-wide, so a new path has to be set before the first
 * instance() call or be followed by reset().
 */
#include "platform/OperatorSettings.h"

#include "base/Log.h"
#include "security/GUID.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

// The file holds plain "key=value" lines: keys before any section or under "[General]" count,
// other sections are ignored; lines starting with '#' or ';' are comments; the value is the
// rest of the line after the first '=', trimmed, with one pair of enclosing double quotes
// removed. No escapes. An empty value counts as not set. Values are never logged.

namespace {

const QString FILE_NAME = QStringLiteral("vxbackup.conf");

// The values every installation shares with the server and the other parties that read its
// data. They are public interoperability values (the same ones vxbackup.conf.example ships),
// not secrets, and are only used to fill a settings file created on first start.
struct SharedDefault {
    // Both texts must be plain ASCII: createFile() writes their bytes unchanged into the file,
    // which parse() reads as UTF-8, and also converts them as Latin-1 for the current run. Only
    // ASCII gives the same text both ways.
    const char *key;
    const char *value;
};
constexpr SharedDefault SHARED_DEFAULTS[] = {
    {"defaultServerEntry", "imaging.example.com:443"},
    {"NETKEY", "6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84"},
    {"formatPassPhrase", "Fm7kQ2x"},
    {"storageNamespace", "http://storage.webservice.imaging.example.com"},
    {"generalNamespace", "http://general.webservice.imaging.example.com"},
    {"defaultServerHost", "localhost"},
    {"trustedCertificates", ""},
    {"acceptEmptyUploadAnswer", "false"},
    {"uploadAnswerTimeout", "300"},
    {"uploadConfirmation", "listing"},
    {"maxConcurrentCalls", "1"},
    {"allowClearPassword", "false"},
    {"outageGiveUp", "120"},
};

// Keys whose absence load() reports. They are only logged, not enforced, and the keys that are
// optional or have a built-in fallback, such as maxConcurrentCalls, are left out.
const QStringList REQUIRED_KEYS = {
    QStringLiteral("defaultServerEntry"), QStringLiteral("passwordInnerPassPhrase"),
    QStringLiteral("passwordOuterPassPhrase"), QStringLiteral("KEY"), QStringLiteral("NETKEY"),
    QStringLiteral("formatPassPhrase"), QStringLiteral("storageNamespace"),
    QStringLiteral("generalNamespace"), QStringLiteral("defaultServerHost")};

// A static inside a function is constructed on first use, so the override can be set at any point
// of the start-up.
QString &configPathOverride()
{
    static QString path;
    return path;
}

std::unique_ptr<OperatorSettings> &loadedSettings()
{
    static std::unique_ptr<OperatorSettings> settings;
    return settings;
}

using Values = QHash<QString, QString>;

// Lines that fit no rule are skipped without a message. For example, NETKEY = "a=b" gives the key
// NETKEY and the value a=b, because only the first '=' divides the line and the quotes go last.
Values parse(const QByteArray &content)
{
    Values values;
    bool topLevel = true;
    const QList<QByteArray> lines = content.split('\n');
    for (const QByteArray &rawLine : lines) {
        // Trimming also removes the carriage return that splitting at '\n' leaves on files with
        // Windows line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The comparison is case-sensitive, so "[general]" counts as another section and its
            // keys are ignored. A later "[General]" switches reading on again.
            topLevel = line.mid(1, line.size() - 2).trimmed() == QLatin1String("General");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // An index of -1 means there is no '=' and 0 means there is no key before it; neither line
        // can be stored.
        if (!topLevel || equals <= 0) {
            continue;
        }
        QString value = line.mid(equals + 1).trimmed();
        // The size check keeps a value that is one lone quote from matching as both the opening
        // and the closing one. Spaces inside the quotes survive, since trimming came before.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            value = value.mid(1, value.size() - 2);
        }
        // A key given twice keeps its last value, even when that one is empty and so makes the
        // setting count as not set.
        values.insert(line.left(equals).trimmed(), value);
    }
    return values;
}

QString randomPhrase(int length)
{
    static const QString ALPHABET =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString phrase;
    for (int i = 0; i < length; ++i) {
        // The system generator draws from the operating system's secure random source, as a pass
        // phrase needs. bounded(62) gives 0 to 61, which are exactly the valid indexes of the 62
        // characters.
        phrase += ALPHABET.at(QRandomGenerator::system()->bounded(int(ALPHABET.size())));
    }
    return phrase;
}

// A settings file for a new installation: random values for what only it uses, the shared
// defaults for the rest. Written owner-readable only, since it holds pass phrases.
Values createFile(const QString &path)
{
    Values values;
    values.insert(QStringLiteral("passwordInnerPassPhrase"), GUID::createRandom());
    values.insert(QStringLiteral("passwordOuterPassPhrase"), randomPhrase(8));
    values.insert(QStringLiteral("KEY"), GUID::createRandom());
    QByteArray content =
        "# vxbackup operator settings, created on first start (see vxbackup.conf.example).\n"
        "# passwordInnerPassPhrase, passwordOuterPassPhrase and KEY were drawn at random for this\n"
        "# installation; the other values must match the server.\n";
    // The values come from the map, so the file and this run agree, but the keys are listed here
    // because a QHash has no fixed order.
    for (const QString &key : {QStringLiteral("passwordInnerPassPhrase"),
                               QStringLiteral("passwordOuterPassPhrase"), QStringLiteral("KEY")}) {
        content += key.toUtf8() + '=' + values.value(key).toUtf8() + '\n';
    }
    for (const SharedDefault &shared : SHARED_DEFAULTS) {
        values.insert(QString::fromLatin1(shared.key), QString::fromLatin1(shared.value));
        content += QByteArray(shared.key) + '=' + shared.value + '\n';
    }

    // The result is not checked: if the folder cannot be made, opening the file below fails and is
    // logged.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The order matters: the permissions are narrowed before any pass phrase is written, and
    // commit() puts the file in place only after every byte was accepted. A failed step skips the
    // rest, and QSaveFile then discards its temporary file.
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(content) == content.size() && file.commit();
    Log::write(written ? QStringLiteral("Created the operator settings file '%1'.").arg(path)
                       : QStringLiteral("The operator settings file '%1' could not be written; "
                                        "its new values hold for this run only.")
                             .arg(path));
    // Returned even when writing failed, so the run can go on; the next start would then draw
    // different random values.
    return values;
}

// The file to use and whether it was named explicitly (--config or VXBACKUP_CONFIG).
QString chooseFile(bool &named)
{
    named = true;
    if (!configPathOverride().isEmpty()) {
        return configPathOverride();
    }
    const QString fromEnvironment = qEnvironmentVariable("VXBACKUP_CONFIG");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    named = false;
    // applicationDirPath() needs the application object, so without one the folder of the
    // executable is passed over.
    if (QCoreApplication::instance()) {
        const QString besideExecutable = QDir(QCoreApplication::applicationDirPath()).filePath(FILE_NAME);
        // isFile() keeps a folder of the same name from being taken for the settings.
        if (QFileInfo(besideExecutable).isFile()) {
            return besideExecutable;
        }
    }
    // The path is returned whether or not a file is there; load() creates a missing one.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(FILE_NAME);
}

} // namespace

// The reference stays valid until reset() destroys the object, so it must not be kept across one.
const OperatorSettings &OperatorSettings::instance()
{
    std::unique_ptr<OperatorSettings> &settings = loadedSettings();
    if (!settings) {
        // Stored before load() runs, so that an instance() call made during loading would get this
        // object instead of starting a second load.
        settings.reset(new OperatorSettings);
        settings->load();
    }
    return *settings;
}

void OperatorSettings::setConfigPath(const QString &path)
{
    // An empty path withdraws the override. A relative one is resolved when load() runs, against
    // the working directory of that moment.
    configPathOverride() = path;
}

void OperatorSettings::reset()
{
    loadedSettings().reset();
}

void OperatorSettings::load()
{
    bool named = false;
    // Made absolute at once, because messages show it and a relative certificate path is resolved
    // against its folder.
    m_filePath = QFileInfo(chooseFile(named)).absoluteFilePath();
    Values values;
    if (QFileInfo::exists(m_filePath)) {
        QFile file(m_filePath);
        if (file.open(QIODevice::ReadOnly)) {
            values = parse(file.readAll());
        } else {
            // The existing file is left as it is. The values stay empty, so each required key is
            // reported below as well.
            Log::write(QStringLiteral("The operator settings file '%1' could not be read.").arg(m_filePath));
        }
    } else {
        values = createFile(m_filePath);
    }
    for (const QString &key : REQUIRED_KEYS) {
        if (values.value(key).isEmpty()) {
            Log::write(QStringLiteral("The operator settings file '%1' has no value for %2.")
                           .arg(m_filePath, key));
        }
    }
    // Empty values count as not set: a null text makes the ciphers refuse the missing key.
    const auto value = [&values](const char *key) {
        const QString text = values.value(QString::fromLatin1(key));
        return text.isEmpty() ? QString() : text;
    };
    m_defaultServerEntry = value("defaultServerEntry");
    m_passwordInnerPassPhrase = value("passwordInnerPassPhrase");
    m_passwordOuterPassPhrase = value("passwordOuterPassPhrase");
    m_key = value("KEY");
    m_netKey = value("NETKEY");
    m_formatPassPhrase = value("formatPassPhrase");
    m_storageNamespace = value("storageNamespace");
    m_generalNamespace = value("generalNamespace");
    m_defaultServerHost = value("defaultServerHost");
    // Kept as written, before "~" and relative paths are resolved, so that messages can quote the
    // operator's own text.
    m_trustedCertificatesSetting = value("trustedCertificates");
    QString certificates = m_trustedCertificatesSetting;
    // Only the user's own home folder is expanded: "~/ca.pem" becomes the home path followed by
    // "/ca.pem", while "~other/ca.pem" is treated as a relative path.
    if (certificates == QLatin1String("~") || certificates.startsWith(QLatin1String("~/"))) {
        certificates.replace(0, 1, QDir::homePath());
    }
    // An absolute path passes through unchanged. With the settings in /etc/vx/vxbackup.conf,
    // "certs/ca.pem" becomes /etc/vx/certs/ca.pem.
    m_trustedCertificatesFile = certificates.isEmpty()
        ? QString()
        : QDir(QFileInfo(m_filePath).absolutePath()).absoluteFilePath(certificates);
    static const QStringList YES = {QStringLiteral("true"), QStringLiteral("yes"),
                                    QStringLiteral("on"), QStringLiteral("1")};
    // Any other word, a misspelt one included, leaves the switch off.
    m_acceptEmptyUploadAnswer = YES.contains(value("acceptEmptyUploadAnswer").toLower());
    m_allowClearPassword = YES.contains(value("allowClearPassword").toLower());
    // Set anew by each toInt() below: false for a missing, non-numeric or overflowing text, which
    // then takes the default.
    bool number = false;
    const int answerTimeout = value("uploadAnswerTimeout").toInt(&number);
    // A value out of range gives the default and is not clamped: "0", "86401" and "5m" all give
    // 300.
    m_uploadAnswerTimeout =
        number && answerTimeout >= 1 && answerTimeout <= 86400 ? answerTimeout
                                                               : DEFAULT_UPLOAD_ANSWER_TIMEOUT;
    const QString confirmation = value("uploadConfirmation").toLower();
    // An unknown or missing word falls through to Listing without a message.
    m_uploadConfirmation = confirmation == QLatin1String("answer") ? UploadConfirmation::Answer
        : confirmation == QLatin1String("text")                    ? UploadConfirmation::Text
                                                                   : UploadConfirmation::Listing;
    const int calls = value("maxConcurrentCalls").toInt(&number);
    // "17" gives 1, not 16, since a value out of range is not clamped here either.
    m_maxConcurrentCalls = number && calls >= 1 && calls <= 16 ? calls : 1;
    const int giveUp = value("outageGiveUp").toInt(&number);
    m_outageGiveUp = number && giveUp >= 1 && giveUp <= 86400 ? giveUp : DEFAULT_OUTAGE_GIVE_UP;
}

// The accessors return what load() stored; a text setting that was absent or empty comes back as a
// null text.
QString OperatorSettings::filePath() const { return m_filePath; }
QString OperatorSettings::defaultServerEntry() const { return m_defaultServerEntry; }
QString OperatorSettings::passwordInnerPassPhrase() const { return m_passwordInnerPassPhrase; }
QString OperatorSettings::passwordOuterPassPhrase() const { return m_passwordOuterPassPhrase; }
QString OperatorSettings::key() const { return m_key; }
QString OperatorSettings::netKey() const { return m_netKey; }
QString OperatorSettings::formatPassPhrase() const { return m_formatPassPhrase; }
QString OperatorSettings::storageNamespace() const { return m_storageNamespace; }
QString OperatorSettings::generalNamespace() const { return m_generalNamespace; }
QString OperatorSettings::defaultServerHost() const { return m_defaultServerHost; }
QString OperatorSettings::trustedCertificatesFile() const { return m_trustedCertificatesFile; }
QString OperatorSettings::trustedCertificatesSetting() const { return m_trustedCertificatesSetting; }
bool OperatorSettings::acceptEmptyUploadAnswer() const { return m_acceptEmptyUploadAnswer; }
int OperatorSettings::uploadAnswerTimeout() const { return m_uploadAnswerTimeout; }
OperatorSettings::UploadConfirmation OperatorSettings::uploadConfirmation() const
{
    return m_uploadConfirmation;
}
int OperatorSettings::maxConcurrentCalls() const { return m_maxConcurrentCalls; }
bool OperatorSettings::allowClearPassword() const { return m_allowClearPassword; }
int OperatorSettings::outageGiveUp() const { return m_outageGiveUp; }
