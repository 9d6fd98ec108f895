/*
 * Runs a login as a chain of asynchronous steps that ends in a signal. start() keeps the values in
 * m_values and calls login(), which, when an environment is given, first requests the ports file
 * and is called again with the port found there. DataSource then logs in, loginCallback() stores
 * the values and asks for the permissions, and clientPermissionsHandler() announces success and
 * runs reload(). login() saves the connection values in use so that a failure or cancel() can put
 * them back, and m_attemptSerial tells callbacks whether their attempt still stands.
 */
#include "access/LoginFlow.h"

#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "base/StatusLineService.h"
#include "platform/ConnectionCheck.h"
#include "platform/OperatorSettings.h"
#include "platform/ProfileParameters.h"
#include "platform/ServerAddress.h"
#include "security/PasswordProtection.h"
#include "soap/Messaging.h"

#include <QDomDocument>

namespace {

const QString DEFAULT_PORT = QStringLiteral("80");
const QString TITLE_ERROR = QStringLiteral("Error");

} // namespace

LoginFlow::LoginFlow(ProfileParameters &profile, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_broadcastPoll(this)
{
}

LoginFlow::~LoginFlow()
{
    // Disconnects the reply before aborting it, so that its finished signal cannot reach a
    // half-destroyed flow.
    closePortsRequest();
}

// Wraps a handler for answers that may outlive the attempt or the flow. The serial is copied now
// and compared when the answer comes: a wrapper made at 3 does nothing once abandon() has moved
// the number to 4, and the QPointer is null once the flow is deleted.
template<typename Event>
std::function<void(const Event &)> LoginFlow::handlerOf(void (LoginFlow::*handler)(const Event &))
{
    QPointer<LoginFlow> self(this);
    const int attempt = m_attemptSerial;
    return [self, handler, attempt](const Event &event) {
        if (self && self->m_attemptSerial == attempt) {
            (self.data()->*handler)(event);
        }
    };
}

// ---- The values of a login ----

LoginFlow::HostAndPort LoginFlow::splitServer(const QString &serverText)
{
    // A colon in first place does not split: "host:8080" gives "host" and "8080", but ":8080"
    // stays whole as the host, with port 80.
    const qsizetype colon = serverText.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        return {serverText.left(colon), serverText.mid(colon + 1)};
    }
    return {serverText, serverText.isEmpty() ? QString() : DEFAULT_PORT};
}

LoginFlow::Values LoginFlow::startupValues(const ProfileParameters &profile)
{
    Values values;
    values.loginId = profile.getLoginId();
    values.password = passwordParameter(profile);
    values.serverText = profile.getServer();
    const QString secure = profile.getSecure();
    // A missing value or "false" in any case leaves secure off; any other text, even "0", turns it
    // on.
    values.secure =
        !secure.isNull() && secure.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    values.environment = profile.getEnvironment();
    return values;
}

QString LoginFlow::passwordParameter(const ProfileParameters &profile)
{
    // A refused argument ends the search here: the result is empty and no profile password takes
    // its place.
    if (!clearPasswordRefusal().isNull()) {
        return QString();
    }
    return PasswordProtection::decodePasswordParameter(
        profile.getParameterValue(QStringLiteral("-password")));
}

QString LoginFlow::clearPasswordRefusal()
{
    // Looks at the launch argument alone, so a password that comes from the profile is not refused
    // here.
    const QString argument = ProfileParameters::launchArgument(QStringLiteral("-password"));
    if (argument.isEmpty() || OperatorSettings::instance().allowClearPassword()
        || PasswordProtection::isProtected(argument)) {
        return QString();
    }
    return CLEAR_PASSWORD_REFUSED;
}

bool LoginFlow::canStartAutomatically(const Values &values)
{
    return !values.serverText.isEmpty() && !values.loginId.isEmpty() && !values.password.isEmpty();
}

// ---- An attempt ----

void LoginFlow::start(const Values &values)
{
    m_values = values;
    login(true);
}

bool LoginFlow::startFromProfile()
{
    // Tested before the values: a refused argument yields an empty password, and the user would
    // otherwise only be told that values are missing.
    const QString refused = clearPasswordRefusal();
    if (!refused.isNull()) {
        emit needsInput(refused);
        return false;
    }
    const Values values = startupValues(m_profile);
    if (!canStartAutomatically(values)) {
        emit needsInput(LOGIN_VALUES_NEEDED);
        return false;
    }
    start(values);
    return true;
}

void LoginFlow::abandon()
{
    // Raised so that answers still on their way are ignored. m_working is then cleared without
    // workingChanged.
    ++m_attemptSerial;
    closePortsRequest();
    m_working = false;
}

void LoginFlow::cancel()
{
    abandon();
    restorePreviousConnection();
    StatusLineService::setNormalEffect();
    Log::write(QStringLiteral("Login cancelled."));
    // abandon() has cleared the flag silently; this call is what tells the listeners.
    setWorking(false);
}

void LoginFlow::logout()
{
    DataSource::getInstance()->logout();
}

void LoginFlow::setWorking(bool working)
{
    m_working = working;
    emit workingChanged(working);
}

void LoginFlow::setServer(const QString &serverText, bool secure)
{
    m_values.serverText = serverText;
    m_values.secure = secure;
    // Lets views follow a server the flow chose itself, such as port 443 on the retry.
    emit valuesChanged(m_values);
}

void LoginFlow::login(bool resolveEnvironment)
{
    // Cleared on each pass, so that an earlier unreachable server does not turn this attempt's
    // refusal into unreachable().
    m_failedUnreachable = false;
    setWorking(true);
    DataSource *dataSource = DataSource::getInstance();
    // Must be taken before DataSource gets the new values. The pass after the ports file takes it
    // again, which loses nothing because the ports step leaves DataSource alone.
    m_previous = {dataSource->getLoginId(),    dataSource->getPassword(),
                  dataSource->getPort(),       dataSource->getServerName(),
                  dataSource->getProtocol(),   dataSource->getEnvironment(),
                  dataSource->getProtectedPassword()};

    const HostAndPort server = splitServer(m_values.serverText);
    const QString protocol = m_values.secure ? QStringLiteral("https") : QStringLiteral("http");
    // The server text may come from a launch argument, the profile or the ports file: nothing
    // but a host and a port number goes on.
    const QString problem =
        server.host.isEmpty() ? QString() : ServerAddress::problemOf(server.host, server.port);
    if (!problem.isEmpty()) {
        fail(QStringLiteral("The server '") + m_values.serverText
             + QStringLiteral("' cannot be used: ") + problem + QLatin1Char('.'));
        return;
    }

    // readPortsFile() passes false once it has the port; otherwise the file would be requested
    // again and again.
    if (!m_values.environment.isEmpty() && resolveEnvironment) {
        const QUrl address = portsFileAddress(m_values.serverText, m_values.secure);
        // The retry keeps the first server: after "host:8080" fails, m_values holds "host:443"
        // while m_typed still names "host:8080" in messages. The scheme comes from the address
        // because portsFileAddress() picks HTTPS for port 443 even with secure off.
        if (!m_retryingOnSecurePort) {
            m_typed = m_values;
            m_typed.secure = address.scheme() == QLatin1String("https");
        }
        // Holds for one pass, so that the next attempt is recorded as typed again.
        m_retryingOnSecurePort = false;
        requestPortsFile(address);
        return;
    }

    dataSource->login(m_values.loginId, m_values.password, server.host, server.port, protocol,
                      handlerOf(&LoginFlow::faultHandler), handlerOf(&LoginFlow::loginCallback),
                      NameValues());
}

void LoginFlow::restorePreviousConnection()
{
    DataSource *dataSource = DataSource::getInstance();
    dataSource->setLoginIdAndPassword(m_previous.loginId, m_previous.password);
    dataSource->setServerNameAndProtocol(m_previous.port, m_previous.serverName,
                                         m_previous.protocol);
    dataSource->setEnvironment(m_previous.environment);
    // Without this the failed attempt's password would stay behind the earlier login's id, and
    // "Store Local Password" would store it.
    dataSource->setProtectedPassword(m_previous.protectedPassword);
}

void LoginFlow::loginCallback(const ResultEvent &event)
{
    QString reason;
    const bool stored = runGuarded([&] {
        try {
            // Checked before the first write, so that a refused login leaves the profile as it
            // was.
            ResultCheck::checkResultForException(this, event.result);
        } catch (const ServerResultError &error) {
            // Kept for the refused() signal, then thrown on so that the guard still sees the
            // failure.
            reason = error.message();
            throw;
        }
        // The values of the attempt that succeeded: a view's fields may have changed since.
        HostAndPort server = splitServer(m_values.serverText);
        if (server.port.isNull()) {
            server.port = DEFAULT_PORT;
        }
        m_profile.setLocalProfileValue(QStringLiteral("loginId"), m_values.loginId);
        // "host" is stored as "host:80"; after a ports file the port is the environment's.
        m_profile.setLocalProfileValue(QStringLiteral("server"),
                                       server.host + QLatin1Char(':') + server.port);
        m_profile.setLocalProfileValue(QStringLiteral("secure"), m_values.secure
                                           ? QStringLiteral("true")
                                           : QStringLiteral("false"));
        m_profile.setLocalProfileValue(QStringLiteral("environment"), m_values.environment);

        QStringList loginIds = m_profile.getParameterValues(QStringLiteral("loginIds"));
        // With "admin" in the list, "ADMIN" is not added and the earlier spelling stays.
        if (!loginIds.contains(m_values.loginId, Qt::CaseInsensitive)) {
            loginIds.append(m_values.loginId);
        }
        m_profile.setLocalProfileValues(QStringLiteral("loginIds"), loginIds);

        DataSource *dataSource = DataSource::getInstance();
        // The server just logged in to is the home server from now on, even before its list of
        // alternative addresses arrives (or when that request fails): otherwise every save would
        // be refused as if it were sent to a failover server.
        dataSource->setRemoteStorageEngineURLs({});
        dataSource->isSystemAdministratorResult(event);
        // The flow still counts as working until this request is answered.
        dataSource->getImplicitUserInterfacePermissions(
            handlerOf(&LoginFlow::clientPermissionsHandler), NameValues(),
            handlerOf(&LoginFlow::faultHandler));
    });
    if (!stored) {
        restorePreviousConnection();
        // The error dialog of the result check has already told the user; the reason goes
        // with the signal (the headless front end prints it).
        setWorking(false);
        emit refused(reason.isEmpty() ? LOGIN_FAILED_REASON : reason);
    }
}

void LoginFlow::clientPermissionsHandler(const ResultEvent &event)
{
    const bool passed = runGuarded([&] {
        setWorking(false);
        // An answer without a result counts as passed.
        if (event.result.isValid()) {
            ResultCheck::checkResultForException(this, event.result, false);
        }
    });
    if (!passed) {
        fail(LOGIN_FAILED_CREDENTIALS, TITLE_ERROR);
        return;
    }
    emit accepted();
    // accepted() is already out here, so a listener must cope with refused() following it when the
    // set-up throws.
    if (!runGuarded([this] { reload(); })) {
        Alert::show(LOGIN_FAILED_CREDENTIALS, TITLE_ERROR, 0, this);
        emit refused(LOGIN_FAILED_CREDENTIALS);
    }
}

// Serves both the login and the permissions request.
void LoginFlow::faultHandler(const FaultEvent &fault)
{
    runGuarded([&] {
        setWorking(false);
        StatusLineService::setNormalEffect();
        restorePreviousConnection();
        const QString text = fault.faultString;
        // Connection faults are recognised by their text: should the wording change where it is
        // made, they would get the settings message and no search for the cause.
        const bool connection = text.compare(QLatin1String("HTTP request error"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("Request timed out"), Qt::CaseInsensitive) == 0;
        // An answer that could not be read says so itself: the settings may be right.
        const bool unreadable =
            fault.faultCode == QLatin1String(Messaging::UNREADABLE_ANSWER_CODE);
        const bool security = fault.faultCode == QLatin1String(Messaging::SECURITY_ERROR_CODE);
        DataSource::getInstance()->faultHandler(fault);
        // A lost connection comes first, then an unreadable answer's own text; a security error
        // gets the settings message, with its cause looked up below.
        const QString message =
            connection ? CONNECTION_FAILED : unreadable ? fault.faultString : LOGIN_FAILED_SETTINGS;
        if (connection || security) {
            failWithCause(message, m_values.secure, m_values.serverText, TITLE_ERROR);
        } else {
            fail(message, TITLE_ERROR);
        }
    });
}

void LoginFlow::fail(const QString &message, const QString &title)
{
    setWorking(false);
    // Without a message no dialog opens, but the signal below still reports the end.
    if (!message.isEmpty()) {
        Alert::show(message, title, 0, this);
    }
    if (m_failedUnreachable) {
        emit unreachable(message);
    } else {
        emit refused(message);
    }
}

void LoginFlow::failWithCause(const QString &message, bool secure, const QString &serverText,
                              const QString &title)
{
    // Set before any return, since fail() reads it to choose unreachable() over refused().
    m_failedUnreachable = true;
    HostAndPort server = splitServer(serverText);
    const int port = ServerAddress::portOf(server.port.isNull() ? DEFAULT_PORT : server.port);
    // A port of 0 means the text was no usable port number, so there is nothing to connect to.
    if (server.host.isEmpty() || port == 0) {
        fail(message, title);
        return;
    }
    // A dropped attempt is told nothing more.
    const int attempt = m_attemptSerial;
    ConnectionCheck::run(this, secure, server.host, quint16(port),
                         [this, attempt, message, title](const QString &cause) {
                             if (attempt != m_attemptSerial) {
                                 return;
                             }
                             fail(cause.isEmpty() ? message : message + QLatin1Char('\n') + cause,
                                  title);
                         });
}
