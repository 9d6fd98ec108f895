#pragma once

#include <QString>

// The operator's settings, kept apart from the user profile in the INI file "vxbackup.conf":
// the values that must match the server or other parties (defaultServerEntry, NETKEY,
// formatPassPhrase, the two namespaces, defaultServerHost) and those only this installation
// uses (passwordInnerPassPhrase, passwordOuterPassPhrase, KEY), plus trustedCertificates.
//
// The file is found, in this order: the path given with setConfigPath (--config FILE), the
// VXBACKUP_CONFIG environment variable when non-empty, "vxbackup.conf" beside the executable,
// "vxbackup.conf" in the user's configuration folder. An explicitly named file (the first two)
// that does not exist is created there; otherwise a missing file is created in the user's
// configuration folder. A created file gets random installation-only values.
class OperatorSettings
{
public:
    static const OperatorSettings &instance(); // loaded on first use
    // --config FILE; takes effect at the next instance() after reset().
    static void setConfigPath(const QString &path);
    static void reset(); // forget the loaded settings (tests)

    QString filePath() const;
    QString defaultServerEntry() const;
    QString passwordInnerPassPhrase() const;
    QString passwordOuterPassPhrase() const;
    QString key() const;
    QString netKey() const;
    QString formatPassPhrase() const;
    QString storageNamespace() const;
    QString generalNamespace() const;
    QString defaultServerHost() const;
    // PEM file of extra trusted CA certificates, empty for none; "~" at its start is the home
    // folder, and a relative path in the file is taken relative to the file's folder.
    QString trustedCertificatesFile() const;
    // The value as the file writes it, for messages about it.
    QString trustedCertificatesSetting() const;
    // Whether an empty answer of the upload servlet confirms the upload, for a server known to
    // answer nothing when it has stored a file. Off unless the file says "true", "yes", "on" or
    // "1": otherwise an empty answer leaves the file pending.
    bool acceptEmptyUploadAnswer() const;
    // How long, in seconds, the client waits for the upload servlet's answer once a file has
    // been sent whole (a server may take minutes to store a large file): a whole number from 1
    // to 86400, else the default.
    static constexpr int DEFAULT_UPLOAD_ANSWER_TIMEOUT = 300;
    int uploadAnswerTimeout() const;
    // What lets the client record an upload as backed up: the server's listing of the folder
    // holding the file after an answer that confirms it (the default), that answer alone, or
    // any answer that is not an error text (for a server that answers "OK").
    enum class UploadConfirmation { Listing, Answer, Text };
    UploadConfirmation uploadConfirmation() const;
    // How many web-service calls may be under way at once to one server: a whole number from 1
    // to 16, else 1. Some SOAP engines fail simultaneous requests.
    int maxConcurrentCalls() const;
    // Whether "-password" may carry a clear password (old scripts) instead of its protected
    // text. Off unless the file says "true", "yes", "on" or "1".
    bool allowClearPassword() const;
    // Seconds an upload queue that cannot reach the server keeps trying before the save gives
    // up, its unsent files pending: a whole number from 1 to 86400, else the default.
    static constexpr int DEFAULT_OUTAGE_GIVE_UP = 120;
    int outageGiveUp() const;

private:
    OperatorSettings() = default;
    void load();

    QString m_filePath;
    QString m_defaultServerEntry;
    QString m_passwordInnerPassPhrase;
    QString m_passwordOuterPassPhrase;
    QString m_key;
    QString m_netKey;
    QString m_formatPassPhrase;
    QString m_storageNamespace;
    QString m_generalNamespace;
    QString m_defaultServerHost;
    QString m_trustedCertificatesFile;
    QString m_trustedCertificatesSetting;
    bool m_acceptEmptyUploadAnswer = false;
    int m_uploadAnswerTimeout = DEFAULT_UPLOAD_ANSWER_TIMEOUT;
    UploadConfirmation m_uploadConfirmation = UploadConfirmation::Listing;
    int m_maxConcurrentCalls = 1;
    bool m_allowClearPassword = false;
    int m_outageGiveUp = DEFAULT_OUTAGE_GIVE_UP;
};
