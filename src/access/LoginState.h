#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

class ResultEvent;

// Who is logged in where: the login id and the password digest every request carries, the
// protected copy of the clear password, the server's name, port, protocol and environment with
// the two addresses built from them, and what the server said of the user (administrator flag,
// net encryption, user-interface permissions, default-security allowances). It sends nothing:
// the login calls go through the dispatch, which reads the credentials from here.
class LoginState
{
public:
    static inline const QString NOT_LOGGED_IN = QStringLiteral("You are not currently logged in.");
    static inline const QString WEBSERVICE_PATH = QStringLiteral("/axis/services/StorageWebService");
    static inline const QString UPLOAD_SERVLET_PATH = QStringLiteral("/axis/StorageServlet");

    LoginState();

    // The key of the protected password copy: a GUID made once per run, kept in memory only.
    static const QString &KEY();
    static QString encrypt(const QString &text);
    static QString decrypt(const QString &text);

    QString getLoginId() const { return m_loginId; }
    // The password digest.
    QString getPassword() const { return m_password; }
    QString getProtocol() const { return m_protocol; }
    QString getEnvironment() const { return m_environment; }
    QString getServerName() const { return m_serverName; }
    QString getPort() const { return m_port; }
    void setLoginIdAndPassword(const QString &loginId, const QString &passwordDigest);
    void setLoginId(const QString &loginId) { m_loginId = loginId; }
    void setPassword(const QString &passwordDigest) { m_password = passwordDigest; }
    void setEnvironment(const QString &name) { m_environment = name; }
    // Port first. A protocol other than "http"/"https" (any case) is ignored; without a server
    // name nothing else changes, not even the addresses.
    void setServerNameAndProtocol(const QString &port, const QString &serverName,
                                  const QString &protocol);
    // True while a login id is set (an empty one counts).
    bool isLoggedIn() const { return !m_loginId.isNull(); }
    // Forgets the login id and digest; everything else stays.
    void logout();
    // The clear password from the protected copy; null before any login.
    QString getClearPassword() const;
    QString getProtectedPassword() const { return m_cp; }
    void setProtectedPassword(const QString &protectedCopy) { m_cp = protectedCopy; }

    // The start of a login: the login id, the protected copy and the digest are stored, the
    // addresses point at the server and the administrator flag is down.
    void startLogin(const QString &loginId, const QString &clearPassword,
                    const QString &serverName, const QString &port, const QString &protocol);
    // The login test's reply: "true" (any case) turns net encryption on; a server that fails
    // the test (or does not know it) has none, and the digest is made again from the clear
    // password.
    void noteLoginTest(const ResultEvent &event);
    // Sets the administrator flag when the reply is "true" (any case).
    void isSystemAdministratorResult(const ResultEvent &event);
    bool loggedInAsSystemAdministrator() const { return m_systemAdministrator; }
    bool isNetEncryptionEnabled() const { return m_netEncryptionEnabled; }
    void setNetEncryptionEnabled(bool enabled) { m_netEncryptionEnabled = enabled; }
    // A file's pass phrase as it travels: scrambled while net encryption is on.
    QString netPassPhrase(const QString &passPhrase) const;

    void setClientPermissions(const QMap<QString, QString> &permissions);
    bool hasClientPermission(const QString &name) const;
    void getDefaultSecurityAllowResult(const ResultEvent &event);
    bool getDefaultSecurityAllow(const QString &name) const;

    // The web-service address built from the default login state.
    static QString defaultWebServiceAddress();

    // The server's addresses as the login state holds them; the failover moves them along its
    // list of alternatives.
    QString UPLOAD_SERVLET;
    QString WEBSERVICE;

private:
    void rebuildAddresses();

    QString m_serverName;
    QString m_port = QStringLiteral("80");
    QString m_protocol = QStringLiteral("http");
    QString m_environment = QStringLiteral("Production");
    QString m_loginId;
    QString m_password;
    QString m_cp;
    bool m_systemAdministrator = false;
    bool m_netEncryptionEnabled = false;
    QMap<QString, QString> m_clientPermissions;
    QMap<QString, QString> m_defaultSecurityAllow;
};
