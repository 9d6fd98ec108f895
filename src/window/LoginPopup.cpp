#include "window/LoginPopup.h"

#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "base/ServerResultError.h"
#include "platform/ConnectionCheck.h"
#include "platform/NetworkAccess.h"
#include "platform/OperatorSettings.h"
#include "platform/ServerAddress.h"
#include "window/MainCanvas.h"
#include "soap/Messaging.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString DEFAULT_PORT = QStringLiteral("80");
const QString SECURE_PORT = QStringLiteral("443");
const QString TITLE_ERROR = QStringLiteral("Error");
constexpr int MAX_WIDTH = 520;

QComboBox *typeAheadBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// Replaces a type-ahead box's list and keeps the text typed or prefilled in it (filling an
// editable box would otherwise select the first entry); an empty box selects `fallback`.
void setList(QComboBox *box, const QStringList &items, int fallback)
{
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    if (text.isEmpty() && fallback >= 0) {
        box->setCurrentIndex(fallback);
    } else {
        box->setCurrentIndex(-1);
        box->setEditText(text);
    }
}

bool isEnterKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Runs the work in the handler guard (which logs what it raises); false when it raised.
bool guarded(const std::function<void()> &work)
{
    bool completed = false;
    runGuarded([&] {
        work();
        completed = true;
    });
    return completed;
}

// A handler that reaches the dialog only while it exists and the attempt it belongs to has
// not been cancelled.
template<typename Event>
std::function<void(const Event &)> handlerOf(LoginPopup *popup,
                                             void (LoginPopup::*handler)(const Event &))
{
    QPointer<LoginPopup> self(popup);
    const int attempt = popup->attemptSerial();
    return [self, handler, attempt](const Event &event) {
        if (self && self->attemptSerial() == attempt) {
            (self.data()->*handler)(event);
        }
    };
}

} // namespace

LoginPopup::LoginPopup(MainCanvas *mainCanvas)
    : QDialog(mainCanvas)
    , m_mainCanvas(mainCanvas)
    , m_loginId(typeAheadBox(this))
    , m_password(new QLineEdit(this))
    , m_server(typeAheadBox(this))
    , m_secure(new QCheckBox(QStringLiteral("Secure (HTTPS)"), this))
    , m_environment(typeAheadBox(this))
    , m_loginButton(new QPushButton(QStringLiteral("Login"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
    , m_loggingInProgress(new QProgressBar(this))
    , m_connecting(new QLabel(this))
{
    setObjectName(QStringLiteral("LoginPopup"));
    setWindowTitle(QStringLiteral("Login"));
    setWindowModality(Qt::WindowModal);
    // A form of fixed fields: nothing to gain from resizing or maximising it.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setSizeGripEnabled(false);

    m_password->setEchoMode(QLineEdit::Password);
    if (m_mainCanvas) {
        m_loginId->addItems(m_mainCanvas->getParameterValues(QStringLiteral("loginIds")));
        m_loginId->setCurrentIndex(-1);
    }
    m_loggingInProgress->setRange(0, 0);
    m_loggingInProgress->setTextVisible(false);
    m_loggingInProgress->hide();
    m_loggingInProgress->setAccessibleName(QStringLiteral("Logging in"));
    m_connecting->setObjectName(QStringLiteral("connectingText"));
    m_connecting->hide();
    // Enter in the Login Id moves on to the password and Enter in the password logs in (see
    // eventFilter); anywhere else it presses Login, the default button.
    m_cancelButton->setAutoDefault(false);
    m_loginButton->setAutoDefault(false);
    m_loginButton->setDefault(true);
    m_loginButton->setText(QStringLiteral("&Login"));
    m_cancelButton->setText(QStringLiteral("&Cancel"));

    auto *form = new QFormLayout;
    form->addRow(caption(QStringLiteral("Login Id")), m_loginId);
    form->addRow(caption(QStringLiteral("Password")), m_password);
    form->addRow(caption(QStringLiteral("Server")), m_server);
    form->addRow(QString(), m_secure);
    form->addRow(caption(QStringLiteral("Environment")), m_environment);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_loggingInProgress, 1);
    buttons->addWidget(m_connecting);
    buttons->addStretch();
    buttons->addWidget(m_loginButton);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    m_loginId->installEventFilter(this);
    m_loginId->lineEdit()->installEventFilter(this);
    m_password->installEventFilter(this);
    connect(m_loginButton, &QPushButton::clicked, this, [this] { runGuarded([this] { loginButtonClicked(); }); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelClicked(); });
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    // The set-up runs once the opener has prefilled the fields.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { setUp(); }); });
}

LoginPopup::~LoginPopup()
{
    closePortsRequest();
}

QLabel *LoginPopup::caption(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->installEventFilter(this);
    m_captions.append(label);
    return label;
}

void LoginPopup::setUp()
{
    setList(m_server, {OperatorSettings::instance().defaultServerEntry()}, 0);
    setList(m_environment, {ENVIRONMENT_PRODUCTION, ENVIRONMENT_TRIAL}, 0);
    // A secure setting given by a launch argument or the profile stands.
    if (!m_securePrefilled) {
        m_secure->setChecked(true);
    }
    m_loginId->setFocus();
    showOverApplication();
}

void LoginPopup::prefillSecure(bool secure)
{
    m_secure->setChecked(secure);
    m_securePrefilled = true;
}

void LoginPopup::showOverApplication()
{
    QWidget *application = m_mainCanvas ? m_mainCanvas->window() : nullptr;
    if (!application || !application->isVisible() || isVisible()) {
        return;
    }
    // About seven tenths of the window's width (within a readable bound) and the height its
    // fields need: a tall dialog would only add empty space.
    const QRect view = application->geometry();
    const QRect area = application->screen() ? application->screen()->availableGeometry() : QRect();
    QSize size(qMax(qMin(view.width() * 7 / 10, MAX_WIDTH), minimumSizeHint().width()),
               sizeHint().height());
    if (!area.isEmpty())
        size = size.boundedTo(area.size());
    // A fixed form: the window manager offers neither resizing nor maximising.
    setFixedSize(size);
    // The window manager may place the application window only after this: the dialog follows
    // the window until it is closed.
    application->installEventFilter(this);
    placeOverApplication();
    show();
    // Again now that the frame is known.
    placeOverApplication();
    activateWindow();
}

void LoginPopup::placeOverApplication()
{
    QWidget *application = m_mainCanvas ? m_mainCanvas->window() : nullptr;
    if (!application) {
        return;
    }
    const QScreen *screen = application->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (!area.isEmpty()) {
        resize(qMin(width(), area.width()), qMin(height(), area.height()));
    }
    // Centred over the window's frame, slightly above the middle, and never off the screen.
    const QRect over = application->frameGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(QPoint(over.center().x(), over.center().y() - over.height() / 20));
    if (!area.isEmpty()) {
        frame.moveLeft(qBound(area.left(), frame.left(),
                              qMax(area.left(), area.right() - frame.width() + 1)));
        frame.moveTop(qBound(area.top(), frame.top(),
                             qMax(area.top(), area.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
}

bool LoginPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (m_mainCanvas && watched == m_mainCanvas->window()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeOverApplication();
        return false;
    }
    if (isEnterKey(event)) {
        if (watched == m_loginId || watched == m_loginId->lineEdit()) {
            m_password->setFocus();
            return true;
        }
        if (watched == m_password) {
            runGuarded([this] { loginButtonClicked(); });
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress
        && m_captions.contains(qobject_cast<QLabel *>(watched))) {
        // Tapping a caption closes an on-screen keyboard.
        if (QWidget *focused = focusWidget()) {
            focused->clearFocus();
        }
    }
    return QDialog::eventFilter(watched, event);
}

LoginPopup::HostAndPort LoginPopup::splitServer(const QString &serverText)
{
    const qsizetype colon = serverText.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        return {serverText.left(colon), serverText.mid(colon + 1)};
    }
    return {serverText, serverText.isEmpty() ? QString() : DEFAULT_PORT};
}

void LoginPopup::setWorking(bool working)
{
    m_loggingIn = working;
    // Everything but Cancel waits for the attempt.
    for (QWidget *field : std::initializer_list<QWidget *>{m_loginId, m_password, m_server, m_secure,
                                                           m_environment, m_loginButton})
        field->setEnabled(!working);
    m_loggingInProgress->setVisible(working);
    m_connecting->setVisible(working);
    if (working)
        m_cancelButton->setFocus(Qt::OtherFocusReason);
}

void LoginPopup::readyForPassword()
{
    // The usual cause of a failed login is a mistyped password: it is ready to be typed again.
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}

void LoginPopup::cancelClicked()
{
    if (!m_loggingIn) {
        reject();
        return;
    }
    ++m_attemptSerial;
    closePortsRequest();
    restorePreviousConnection();
    MainCanvas::setNormalEffect();
    Log::write(QStringLiteral("Login cancelled."));
    setWorking(false);
    m_password->setFocus(Qt::OtherFocusReason);
}

void LoginPopup::fail(const QString &message, const QString &title)
{
    setWorking(false);
    readyForPassword();
    if (!message.isEmpty()) {
        Alert::show(message, title, 0, this);
    }
    emit loginFailed(message);
}

void LoginPopup::failWithCause(const QString &message, bool secure, const QString &serverText,
                               const QString &title)
{
    m_failedUnreachable = true;
    HostAndPort server = splitServer(serverText);
    const int port = ServerAddress::portOf(server.port.isNull() ? DEFAULT_PORT : server.port);
    if (server.host.isEmpty() || port == 0) {
        fail(message, title);
        return;
    }
    // A cancelled attempt is told nothing more.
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

void LoginPopup::loginButtonClicked()
{
    const int count = DataSource::getInstance()->getActiveCallCount();
    if (count <= 0) {
        login();
        return;
    }
    QPointer<LoginPopup> self(this);
    Alert::show(QStringLiteral("There are currently ") + QString::number(count)
                    + QStringLiteral(" pending actions.  Are you sure you want to logout?"),
                QString(), Alert::OK | Alert::CANCEL, this, [self](unsigned answer) {
                    if (self && answer == Alert::OK) {
                        self->login();
                    }
                });
}

void LoginPopup::login(bool resolveEnvironment)
{
    setWorking(true);
    m_failedUnreachable = false;
    DataSource *dataSource = DataSource::getInstance();
    m_previous = {dataSource->getLoginId(),    dataSource->getPassword(),
                  dataSource->getPort(),       dataSource->getServerName(),
                  dataSource->getProtocol(),   dataSource->getEnvironment(),
                  dataSource->getProtectedPassword()};

    m_attempt = {m_loginId->currentText(), m_server->currentText(), m_secure->isChecked(),
                 m_environment->currentText()};
    const HostAndPort server = splitServer(m_attempt.serverText);
    const QString protocol = m_attempt.secure ? QStringLiteral("https") : QStringLiteral("http");
    m_connecting->setText(QStringLiteral("Connecting to ") + server.host + QLatin1Char(':')
                          + (server.port.isEmpty() ? DEFAULT_PORT : server.port) + QStringLiteral("..."));
    // The server text may come from a launch argument, the profile or the ports file: nothing
    // but a host and a port number goes on.
    const QString problem =
        server.host.isEmpty() ? QString() : ServerAddress::problemOf(server.host, server.port);
    if (!problem.isEmpty()) {
        fail(QStringLiteral("The server '") + m_attempt.serverText
             + QStringLiteral("' cannot be used: ") + problem + QLatin1Char('.'));
        return;
    }

    if (!m_attempt.environment.isEmpty() && resolveEnvironment) {
        const QUrl address = portsFileAddress(m_attempt.serverText, m_attempt.secure);
        if (!m_retryingOnSecurePort) {
            m_typed = m_attempt;
            m_typed.secure = address.scheme() == QLatin1String("https");
        }
        m_retryingOnSecurePort = false;
        requestPortsFile(address);
        return;
    }

    dataSource->login(m_attempt.loginId, m_password->text(), server.host, server.port, protocol,
                      handlerOf(this, &LoginPopup::faultHandler),
                      handlerOf(this, &LoginPopup::loginCallback), NameValues());
}

void LoginPopup::restorePreviousConnection()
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

void LoginPopup::loginCallback(const ResultEvent &event)
{
    QString reason;
    const bool stored = guarded([&] {
        try {
            MainCanvas::checkResultForException(this, event.result);
        } catch (const ServerResultError &error) {
            reason = error.message();
            throw;
        }
        // The values of the attempt that succeeded: the fields hold them too, except while an
        // automatic login races the dialog's set-up, which ticks the secure box and selects an
        // environment after the attempt has started.
        HostAndPort server = splitServer(m_attempt.serverText);
        if (server.port.isNull()) {
            server.port = DEFAULT_PORT;
        }
        m_mainCanvas->setLocalProfileValue(QStringLiteral("loginId"), m_attempt.loginId);
        m_mainCanvas->setLocalProfileValue(QStringLiteral("server"),
                                           server.host + QLatin1Char(':') + server.port);
        m_mainCanvas->setLocalProfileValue(QStringLiteral("secure"),
                                           m_attempt.secure ? QStringLiteral("true")
                                                            : QStringLiteral("false"));
        m_mainCanvas->setLocalProfileValue(QStringLiteral("environment"), m_attempt.environment);

        QStringList loginIds = m_mainCanvas->getParameterValues(QStringLiteral("loginIds"));
        if (!loginIds.contains(m_attempt.loginId, Qt::CaseInsensitive)) {
            loginIds.append(m_attempt.loginId);
        }
        m_mainCanvas->setLocalProfileValues(QStringLiteral("loginIds"), loginIds);

        DataSource *dataSource = DataSource::getInstance();
        // The server just logged in to is the home server from now on, even before its list of
        // alternative addresses arrives (or when that request fails): otherwise every save would
        // be refused as if it were sent to a failover server.
        dataSource->setRemoteStorageEngineURLs({});
        dataSource->isSystemAdministratorResult(event);
        dataSource->getImplicitUserInterfacePermissions(
            handlerOf(this, &LoginPopup::clientPermissionsHandler), NameValues(),
            handlerOf(this, &LoginPopup::faultHandler));
    });
    if (!stored) {
        restorePreviousConnection();
        // The error dialog of the result check has already told the user; the reason goes
        // with the signal (the headless front end prints it).
        setWorking(false);
        readyForPassword();
        emit loginFailed(reason.isEmpty() ? LOGIN_FAILED_REASON : reason);
    }
}

void LoginPopup::clientPermissionsHandler(const ResultEvent &event)
{
    const bool passed = guarded([&] {
        setWorking(false);
        if (event.result.isValid()) {
            MainCanvas::checkResultForException(this, event.result, false);
        }
    });
    if (!passed) {
        fail(LOGIN_FAILED_CREDENTIALS, TITLE_ERROR);
        return;
    }
    MainCanvas *canvas = m_mainCanvas;
    accept();
    if (!guarded([&] { canvas->reload(event.result); })) {
        Alert::show(LOGIN_FAILED_CREDENTIALS, TITLE_ERROR, 0, canvas);
        emit loginFailed(LOGIN_FAILED_CREDENTIALS);
    }
}

void LoginPopup::faultHandler(const FaultEvent &fault)
{
    runGuarded([&] {
        setWorking(false);
        MainCanvas::setNormalEffect();
        restorePreviousConnection();
        const QString text = fault.faultString;
        const bool connection = text.compare(QLatin1String("HTTP request error"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("Request timed out"), Qt::CaseInsensitive) == 0;
        // An answer that could not be read says so itself: the settings may be right.
        const bool unreadable =
            fault.faultCode == QLatin1String(Messaging::UNREADABLE_ANSWER_CODE);
        const bool security = fault.faultCode == QLatin1String(Messaging::SECURITY_ERROR_CODE);
        DataSource::getInstance()->faultHandler(fault);
        const QString message =
            connection ? CONNECTION_FAILED : unreadable ? fault.faultString : LOGIN_FAILED_SETTINGS;
        if (connection || security) {
            failWithCause(message, m_attempt.secure, m_attempt.serverText, TITLE_ERROR);
        } else {
            fail(message, TITLE_ERROR);
        }
    });
}

// ---- The environment ports file ----

QUrl LoginPopup::portsFileAddress(const QString &serverText, bool secure)
{
    const HostAndPort server = splitServer(serverText);
    const bool portGiven = serverText.indexOf(QLatin1Char(':')) > 0;
    // The ports file can stop a login with a message of its own: with HTTPS asked for, only the
    // server itself may answer it, so it never travels over plain HTTP, whatever the port.
    if (secure) {
        return ServerAddress::build(QStringLiteral("https"), server.host,
                                    ServerAddress::portOf(portGiven ? server.port : SECURE_PORT),
                                    PORTS_PATH);
    }
    return ServerAddress::build(server.port == SECURE_PORT ? QStringLiteral("https")
                                                           : QStringLiteral("http"),
                                server.host, ServerAddress::portOf(server.port), PORTS_PATH);
}

void LoginPopup::requestPortsFile(const QUrl &address)
{
    closePortsRequest();
    m_portsAnswer.clear();
    QNetworkRequest request(address);
    // An idle time-out: it runs again whenever data arrives.
    request.setTransferTimeout(PORTS_TIMEOUT_MS);
    request.setSslConfiguration(NetworkAccess::sslConfiguration());
    QNetworkReply *reply = NetworkAccess::manager().get(request);
    NetworkAccess::limitReadBuffer(reply);
    reply->setParent(this);
    m_portsRequest = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { portsFileFinished(reply); });
    // Read as it arrives, so that an answer over the limit is stopped there.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_portsRequest) {
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (m_portsAnswer.size() + reply->bytesAvailable() > MAX_PORTS_FILE_BYTES
            || (length.isValid() && length.toLongLong() > MAX_PORTS_FILE_BYTES)) {
            closePortsRequest();
            fail(QStringLiteral("The environments of '") + m_server->currentText()
                 + QStringLiteral("' could not be read: the file is larger than 64 KiB."));
            return;
        }
        m_portsAnswer += reply->readAll();
    });
}

void LoginPopup::closePortsRequest()
{
    if (QNetworkReply *reply = m_portsRequest) {
        m_portsRequest = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void LoginPopup::portsFileFinished(QNetworkReply *reply)
{
    if (reply != m_portsRequest) {
        return;
    }
    const bool failed = reply->error() != QNetworkReply::NoError;
    if (failed) {
        Log::write(QStringLiteral("The environment ports file could not be read: ")
                   + reply->errorString());
        if (m_attempt.serverText == m_typed.serverText) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            m_typedAnswer = status.isValid()
                ? m_typed.serverText + QStringLiteral(" answered HTTP ") + status.toString()
                    + QStringLiteral(" for ") + PORTS_PATH
                : QString();
        }
        closePortsRequest();
        portsFileFailed();
        return;
    }
    if (m_portsAnswer.size() + reply->bytesAvailable() > MAX_PORTS_FILE_BYTES) {
        closePortsRequest();
        fail(QStringLiteral("The environments of '") + m_server->currentText()
             + QStringLiteral("' could not be read: the file is larger than 64 KiB."));
        return;
    }
    const QByteArray answer = m_portsAnswer + reply->readAll();
    m_portsAnswer.clear();
    readPortsFile(answer);
}

void LoginPopup::readPortsFile(const QByteArray &answer)
{
    const bool read = guarded([&] {
        setWorking(false);
        const QString serverText = m_server->currentText();
        if (answer.isEmpty()) {
            closePortsRequest();
            fail(QStringLiteral("The environments could not be found for '") + serverText
                 + QStringLiteral("'.  Please use a different server/port or clear the "
                                  "'Environment' value."));
            return;
        }
        QString text = QString::fromUtf8(answer);
        text.remove(QLatin1Char('\r'));
        const QString environment = m_environment->currentText();
        const QString wanted = environment.toLower();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char(':'));
            if (fields.size() < 2) {
                continue;
            }
            if (fields.size() > 2) {
                Alert::show(fields.at(2), QString(), 0, this);
                if (fields.size() > 3
                    && fields.at(3).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                    closePortsRequest();
                    emit loginFailed(fields.at(2));
                    return;
                }
            }
            if (fields.at(0).toLower() != wanted) {
                continue;
            }
            // All the ports file may change is the port number.
            if (ServerAddress::portOf(fields.at(1)) == 0) {
                closePortsRequest();
                fail(QStringLiteral("The environment '") + environment
                     + QStringLiteral("' has no valid port in the environments of '") + serverText
                     + QStringLiteral("': the port must be a number from 1 to 65535."));
                return;
            }
            if (!serverText.isEmpty()) {
                m_server->setEditText(splitServer(serverText).host + QLatin1Char(':')
                                      + fields.at(1));
            }
            closePortsRequest();
            login(false);
            return;
        }
        fail(QStringLiteral("The environment '") + environment
             + QStringLiteral("' could not be found for '") + serverText
             + QStringLiteral("'.  Please use a different server/port or a different "
                              "'Environment' value."));
    });
    closePortsRequest();
    if (!read) {
        fail(QString());
    }
}

void LoginPopup::portsFileFailed()
{
    const bool handled = guarded([&] {
        MainCanvas::setNormalEffect();
        HostAndPort server = splitServer(m_server->currentText());
        if (server.port.isNull()) {
            server.port = DEFAULT_PORT;
        }
        if (server.port != DEFAULT_PORT && server.port != SECURE_PORT) {
            // An unusual port: try the secure port of the same host at once.
            m_secure->setChecked(true);
            m_server->setEditText(server.host + QLatin1Char(':') + SECURE_PORT);
            m_retryingOnSecurePort = true;
            login(true);
            return;
        }
        if (server.port == DEFAULT_PORT) {
            // The host the user typed stays, on the secure port; the connection of an earlier
            // login (or the built-in defaults) has nothing to do with it.
            m_secure->setChecked(true);
            m_server->setEditText(server.host + QLatin1Char(':') + SECURE_PORT);
        }
        // The message names the server as the user gave it, not the secure port tried after it,
        // and the cause found there.
        const QString message = QStringLiteral("The environments could not be accessed for '")
            + m_typed.serverText
            + QStringLiteral("'.  Please verify the supplied server/port.  If the problem "
                             "persists, contact the system administrator.");
        if (!m_typedAnswer.isEmpty()) {
            fail(message + QLatin1Char('\n') + m_typedAnswer);
        } else {
            failWithCause(message, m_typed.secure, m_typed.serverText);
        }
    });
    if (!handled) {
        fail(QString());
    }
}
