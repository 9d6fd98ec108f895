#include "window/LoginPopup.h"

#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/Guard.h"
#include "platform/OperatorSettings.h"
#include "window/MainCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString DEFAULT_PORT = QStringLiteral("80");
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

} // namespace

LoginPopup::LoginPopup(MainCanvas *mainCanvas)
    : QDialog(mainCanvas)
    , m_mainCanvas(mainCanvas)
    , m_flow(mainCanvas->loginFlow())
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
    m_loginId->addItems(m_mainCanvas->getParameterValues(QStringLiteral("loginIds")));
    m_loginId->setCurrentIndex(-1);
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

    connect(&m_flow, &LoginFlow::workingChanged, this, &LoginPopup::setWorking);
    connect(&m_flow, &LoginFlow::valuesChanged, this, &LoginPopup::showValues);
    connect(&m_flow, &LoginFlow::accepted, this, &QDialog::accept);
    connect(&m_flow, &LoginFlow::refused, this, &LoginPopup::failed);
    connect(&m_flow, &LoginFlow::unreachable, this, &LoginPopup::failed);

    // The set-up runs once the opener has prefilled the fields.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { setUp(); }); });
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


void LoginPopup::setWorking(bool working)
{
    // Everything but Cancel waits for the attempt.
    for (QWidget *field : std::initializer_list<QWidget *>{m_loginId, m_password, m_server, m_secure,
                                                           m_environment, m_loginButton})
        field->setEnabled(!working);
    m_loggingInProgress->setVisible(working);
    m_connecting->setVisible(working);
    if (working) {
        const LoginFlow::HostAndPort server = LoginFlow::splitServer(m_flow.values().serverText);
        m_connecting->setText(QStringLiteral("Connecting to ") + server.host + QLatin1Char(':')
                              + (server.port.isEmpty() ? DEFAULT_PORT : server.port)
                              + QStringLiteral("..."));
        m_cancelButton->setFocus(Qt::OtherFocusReason);
    }
}

void LoginPopup::showValues(const LoginFlow::Values &values)
{
    m_server->setEditText(values.serverText);
    m_secure->setChecked(values.secure);
}

void LoginPopup::failed(const QString &message)
{
    readyForPassword();
    emit loginFailed(message);
}

void LoginPopup::readyForPassword()
{
    // The usual cause of a failed login is a mistyped password: it is ready to be typed again.
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}

void LoginPopup::cancelClicked()
{
    if (!m_flow.isWorking()) {
        reject();
        return;
    }
    m_flow.cancel();
    m_password->setFocus(Qt::OtherFocusReason);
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

void LoginPopup::login()
{
    LoginFlow::Values values;
    values.loginId = m_loginId->currentText();
    values.password = m_password->text();
    values.serverText = m_server->currentText();
    values.secure = m_secure->isChecked();
    values.environment = m_environment->currentText();
    m_flow.start(values);
}
