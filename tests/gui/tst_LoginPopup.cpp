// The real login dialog offscreen: prefill from launch arguments, its own set-up after the
// prefill, the keys, the caption taps, Cancel and the fault messages.
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "TemporaryStorageHost.h"
#include "access/DataSource.h"
#include "security/PasswordProtection.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {
// An editable combo box can hand the focus to its inner line edit, so a focused direct child
// counts as the field too. focusWidget() is asked of the popup rather than of the application, so
// the answer does not depend on the popup being the active window.
bool focusedOn(const LoginPopup *popup, const QWidget *field)
{
    const QWidget *focused = popup->focusWidget();
    return focused && (focused == field || focused->parentWidget() == field);
}
} // namespace

// Each test function, and each data row, gets a fresh host, presenter and canvas from init(). Only
// the operator settings in m_config are shared, so a test that changes them must put them back.
class tst_LoginPopup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void prefillThenSetUp_data();
    void prefillThenSetUp();
    void rememberedLoginIdsFillTheList();
    void enterKeys();
    void captionTapDropsTheFocus();
    void cancelClosesAndChangesNothing();
    void cancelDuringALoginStopsItAndKeepsTheForm();
    void centredOverTheWindowAndFollowsIt();
    void faultMessages_data();
    void faultMessages();

private:
    LoginPopup *open(const QStringList &arguments);

    QTemporaryDir m_config;
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<RecordingPresenter> m_presenter;
    std::unique_ptr<MainCanvas> m_canvas;
};

void tst_LoginPopup::initTestCase()
{
    OperatorSettingsFixture::install(m_config.path());
}

void tst_LoginPopup::init()
{
    m_host = std::make_unique<TemporaryStorageHost>();
    m_presenter = std::make_unique<RecordingPresenter>();
    // ProfileOnly opens no login dialog by itself, so open() decides when the dialog appears and
    // which launch arguments it sees.
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
    m_canvas->resize(800, 600);
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
}

void tst_LoginPopup::cleanup()
{
    // The canvas goes first, while the presenter and the host it was created under still exist.
    m_canvas.reset();
    m_presenter.reset();
    m_host.reset();
}

// Opens the dialog with the given launch arguments, which must be in place before login() because
// the prefill reads them. The caller gets the popup as prefilled; its own set-up runs only when
// events are next processed, so most tests call processEvents() straight afterwards. The pointer
// must not be used once the dialog has closed.
LoginPopup *tst_LoginPopup::open(const QStringList &arguments)
{
    m_host->setLaunchArguments(arguments);
    m_canvas->login(false);
    return m_canvas->loginPopup();
}

void tst_LoginPopup::prefillThenSetUp_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("loginId");
    QTest::addColumn<QString>("password");
    // Columns without "After" describe the form right after the prefill, those with it the form
    // once the set-up has run. The login id and password have no second column because the set-up
    // must leave them alone.
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("serverAfter");
    QTest::addColumn<QString>("environmentAfter");
    QTest::addColumn<bool>("clearPasswordAllowed");

    // With no arguments the secure box starts unticked and the set-up ticks it, while the empty
    // server and environment receive their defaults.
    QTest::newRow("nothing known") << QStringList() << "" << "" << "" << "" << false
                                   << "imaging.example.com:443" << "Production" << false;
    // The protected password arrives in the field as its clear text. The given server and
    // environment survive the set-up, and FALSE in capitals still leaves the secure box unticked.
    QTest::newRow("everything given, protected password")
        << QStringList{"-loginId:bob", "-password:" + PasswordProtection::protectPassword("s3cret"),
                       "-server:host:81", "-environment:Trial", "-secure:FALSE"}
        << "bob" << "s3cret" << "host:81" << "Trial" << false << "host:81" << "Trial" << false;
    // Only a value meaning false unticks the box: "no" ticks it, just as the empty value in the
    // last row does. The unprotected password is dropped, leaving the field empty.
    QTest::newRow("clear password refused, -secure:no")
        << QStringList{"-password:plain", "-secure:no"} << "" << "" << "" << "" << true
        << "imaging.example.com:443" << "Production" << false;
    // The same password argument as in the row above, now kept because the operator setting
    // permits it.
    QTest::newRow("clear password allowed by the operator")
        << QStringList{"-password:plain"} << "" << "plain" << "" << "" << false
        << "imaging.example.com:443" << "Production" << true;
    QTest::newRow("empty -secure:") << QStringList{"-secure:"} << "" << "" << "" << "" << true
                                    << "imaging.example.com:443" << "Production" << false;
}

void tst_LoginPopup::prefillThenSetUp()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, loginId);
    QFETCH(QString, password);
    QFETCH(QString, server);
    QFETCH(QString, environment);
    QFETCH(bool, secure);
    QFETCH(QString, serverAfter);
    QFETCH(QString, environmentAfter);
    QFETCH(bool, clearPasswordAllowed);
    // The setting has to be installed before open(), since the password is accepted or dropped
    // during the prefill.
    if (clearPasswordAllowed)
        OperatorSettingsFixture::install(m_config.path(), {{"allowClearPassword", "true"}});

    LoginPopup *popup = open(arguments);
    // Puts the plain settings back before the first check: a failing QVERIFY or QCOMPARE returns
    // at once and would leave clear passwords allowed for later rows.
    OperatorSettingsFixture::install(m_config.path());

    QVERIFY(popup->isVisible());
    QCOMPARE(popup->loginId()->currentText(), loginId);
    QCOMPARE(popup->password()->text(), password);
    QCOMPARE(popup->server()->currentText(), server);
    QCOMPARE(popup->environment()->currentText(), environment);
    QCOMPARE(popup->secure()->isChecked(), secure);
    // After the prefill the focus is on the first field still to be typed: the id when it is
    // empty, else the password, as for "bob". The cast gives both branches of the conditional a
    // common pointer type.
    QVERIFY(focusedOn(popup, loginId.isEmpty() ? static_cast<QWidget *>(popup->loginId())
                                               : popup->password()));
    QVERIFY(!popup->isLoggingIn());

    // The set-up follows the prefill: lists, defaults, the secure box ticked unless a launch
    // argument set it, focus on the id.
    QCoreApplication::processEvents();
    QCOMPARE(popup->server()->currentText(), serverAfter);
    // The list holds just the configured server. A prefilled "host:81" shows in the edit field but
    // is not added as an item.
    QCOMPARE(popup->server()->count(), 1);
    QCOMPARE(popup->server()->itemText(0), QStringLiteral("imaging.example.com:443"));
    QCOMPARE(popup->environment()->currentText(), environmentAfter);
    QCOMPARE(popup->environment()->count(), 2);
    // Without a -secure: argument the box must now be ticked, although it was not after the
    // prefill. With one, the prefilled state stays: "-secure:FALSE" remains unticked.
    QCOMPARE(popup->secure()->isChecked(),
             arguments.filter(QStringLiteral("-secure:")).isEmpty() || secure);
    QCOMPARE(popup->loginId()->currentText(), loginId);
    QCOMPARE(popup->password()->text(), password);
    // The set-up moves the focus to the id even when the prefill had put it on the password.
    QVERIFY(focusedOn(popup, popup->loginId()));
    QVERIFY(popup->loggingInProgress()->isHidden());
    QVERIFY(!popup->isLoggingIn());
}

void tst_LoginPopup::rememberedLoginIdsFillTheList()
{
    // The ids must be stored before the dialog opens, because its set-up fills the list from them.
    m_canvas->setLocalProfileValues(QStringLiteral("loginIds"), {"alice", "bob"});
    LoginPopup *popup = open({});
    QCoreApplication::processEvents();
    QCOMPARE(popup->loginId()->count(), 2);
    QCOMPARE(popup->loginId()->itemText(1), QStringLiteral("bob"));
    // A combo box normally selects the first item added to it; here the field must stay empty
    // rather than show "alice".
    QCOMPARE(popup->loginId()->currentText(), QString());
}

void tst_LoginPopup::enterKeys()
{
    LoginPopup *popup = open({});
    QCoreApplication::processEvents();
    // Created before the login starts so that no signal can be missed.
    QSignalSpy failed(popup, &LoginPopup::loginFailed);
    popup->loginId()->setEditText(QStringLiteral("demo"));
    popup->password()->setText(QStringLiteral("demo"));
    // Nothing listens on port 1 of the loopback address.
    popup->server()->setEditText(QStringLiteral("127.0.0.1:1"));
    // Clears the default environment that the set-up has just filled in.
    popup->environment()->setEditText(QString());

    // Return in the id field only moves on to the password; it must not start a login.
    QTest::keyClick(popup->loginId()->lineEdit(), Qt::Key_Return);
    QVERIFY(focusedOn(popup, popup->password()));
    QVERIFY(!popup->isLoggingIn());

    // Enter in the password field starts the login. The form is locked before keyClick() returns,
    // so the checks below need no waiting.
    QTest::keyClick(popup->password(), Qt::Key_Enter);
    QVERIFY(popup->isLoggingIn());
    QVERIFY(!popup->loginButton()->isEnabled());
    QVERIFY(!popup->password()->isEnabled());
    QVERIFY(popup->cancelButton()->isEnabled());
    QVERIFY(!popup->loggingInProgress()->isHidden());
    QCOMPARE(popup->connectingText()->text(), QStringLiteral("Connecting to 127.0.0.1:1..."));

    // wait() counts only signals that arrive after it is called. That holds here because the
    // checks since the key press do not run the event loop.
    QVERIFY(failed.wait(15000));
    // The general sentence comes first, then the concrete reason on its own line. The signal and
    // the presented dialog must carry the same text.
    const QString message =
        LoginFlow::CONNECTION_FAILED + "\nnothing answers on 127.0.0.1:1 (connection refused)";
    QCOMPARE(failed.first().first().toString(), message);
    QVERIFY(popup->loginButton()->isEnabled());
    QVERIFY(popup->loggingInProgress()->isHidden());
    QVERIFY(popup->connectingText()->isHidden());
    QCOMPARE(m_presenter->last().text, message);
}

void tst_LoginPopup::captionTapDropsTheFocus()
{
    LoginPopup *popup = open({});
    QCoreApplication::processEvents();
    popup->activateWindow();
    popup->password()->setFocus();
    QList<QLabel *> captions = popup->findChildren<QLabel *>();
    // Hidden labels, such as the connecting text while no login runs, cannot be tapped by a user,
    // so they are left out before the first one is taken.
    captions.removeIf([](const QLabel *label) { return label->isHidden(); });
    QVERIFY(!captions.isEmpty());
    QTest::mouseClick(captions.first(), Qt::LeftButton);
    QVERIFY(!focusedOn(popup, popup->password()));
}

void tst_LoginPopup::cancelClosesAndChangesNothing()
{
    DataSource *dataSource = DataSource::getInstance();
    // Read before the dialog opens, so that the comparison at the end would notice prefilled
    // values reaching the DataSource without a login.
    const QString loginId = dataSource->getLoginId();
    const QString server = dataSource->getServerName();
    LoginPopup *popup = open({"-loginId:demo", "-password:" + PasswordProtection::protectPassword("demo"),
                              "-server:127.0.0.1:1"});
    QCoreApplication::processEvents();

    QTest::mouseClick(popup->cancelButton(), Qt::LeftButton);

    // The canvas may let go of the popup only after events have run, hence the retrying check.
    QTRY_VERIFY(!m_canvas->loginPopup());
    QCOMPARE(dataSource->getLoginId(), loginId);
    QCOMPARE(dataSource->getServerName(), server);
    QCOMPARE(m_presenter->count(), 0);
}

// A login to a server that never answers: "Connecting to..." with Cancel working; Cancel stops
// the attempt and gives the form back; Enter in the Server field presses Login.
void tst_LoginPopup::cancelDuringALoginStopsItAndKeepsTheForm()
{
    // The system completes connections to a listening socket by itself, and nothing here ever
    // reads or replies. The login therefore stays pending until it is cancelled.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    LoginPopup *popup = open({});
    QCoreApplication::processEvents();
    QSignalSpy failed(popup, &LoginPopup::loginFailed);
    // A form of fixed size, without a maximise button.
    QCOMPARE(popup->minimumSize(), popup->maximumSize());
    QVERIFY(!popup->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(popup->loginButton()->isDefault());

    popup->loginId()->setEditText(QStringLiteral("demo"));
    popup->password()->setText(QStringLiteral("demo"));
    // The set-up has ticked this box, since no launch argument was given.
    popup->secure()->setChecked(false);
    popup->environment()->setEditText(QString());
    const QString server = QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort());
    popup->server()->setEditText(server);
    popup->activateWindow();
    popup->server()->setFocus();
    QTest::keyClick(popup->server()->lineEdit(), Qt::Key_Return);
    QVERIFY(popup->isLoggingIn());
    QCOMPARE(popup->connectingText()->text(), QStringLiteral("Connecting to ") + server + QStringLiteral("..."));
    // Waits until the connection has really reached the server, so that Cancel meets an attempt
    // under way and not one still waiting to start.
    QTRY_VERIFY(silent.hasPendingConnections());

    // During a login Cancel ends only the attempt: the popup stays open, the form is enabled again
    // and no loginFailed is emitted. With no login running, the same button closes the dialog.
    QTest::mouseClick(popup->cancelButton(), Qt::LeftButton);
    QVERIFY(!popup->isLoggingIn());
    QVERIFY(m_canvas->loginPopup());
    QVERIFY(popup->loginButton()->isEnabled());
    QVERIFY(popup->connectingText()->isHidden());
    QVERIFY(focusedOn(popup, popup->password()));
    QCOMPARE(failed.count(), 0);

    // The answer of the dropped attempt, whenever it comes, changes nothing.
    silent.close();
    // The call count falls to zero once the dropped call is finished. Only then do the last two
    // checks show that its late result was ignored.
    QTRY_COMPARE(DataSource::getInstance()->getActiveCallCount(), 0);
    QVERIFY(!popup->isLoggingIn());
    QCOMPARE(m_presenter->count(), 0);
}

void tst_LoginPopup::centredOverTheWindowAndFollowsIt()
{
    LoginPopup *popup = open({});
    QTRY_VERIFY(popup->isVisible());
    // Horizontally the centres may differ by one pixel, because QRect::center() rounds to whole
    // pixels. Vertically the popup's centre only has to lie somewhere within the window.
    const auto centredOver = [popup](const QWidget *window) {
        return qAbs(popup->frameGeometry().center().x() - window->frameGeometry().center().x()) <= 1
            && window->frameGeometry().contains(popup->frameGeometry().center());
    };
    QVERIFY(centredOver(m_canvas.get()));
    // The window manager places the window after the dialog opened: the dialog goes with it.
    m_canvas->move(m_canvas->x() + 37, m_canvas->y() + 11);
    // A dialog that stayed put would now be about 37 pixels off centre, far beyond the one pixel
    // allowed.
    QTRY_VERIFY(centredOver(m_canvas.get()));
    // Escape is Cancel.
    QTest::keyClick(popup, Qt::Key_Escape);
    QTRY_VERIFY(!m_canvas->loginPopup());
}

void tst_LoginPopup::faultMessages_data()
{
    QTest::addColumn<QString>("faultString");
    QTest::addColumn<QString>("message");

    QTest::newRow("timed out") << "Request timed out" << LoginFlow::CONNECTION_FAILED;
    // The text is matched without regard to case: "REQUEST error" counts as a connection failure
    // just like a timeout. A fault that matches neither gives the message about the login
    // settings.
    QTest::newRow("request error, any case") << "http REQUEST error" << LoginFlow::CONNECTION_FAILED;
    QTest::newRow("anything else") << "Server.userException" << LoginFlow::LOGIN_FAILED_SETTINGS;
}

void tst_LoginPopup::faultMessages()
{
    QFETCH(QString, faultString);
    QFETCH(QString, message);
    LoginPopup *popup = open({});
    QSignalSpy failed(popup, &LoginPopup::loginFailed);
    FaultEvent fault;
    fault.faultString = faultString;
    fault.faultDetail = QStringLiteral("detail");

    QCoreApplication::processEvents();
    popup->activateWindow();
    // The focus starts on the id so that the last check proves the handler itself moved it to the
    // password.
    popup->loginId()->setFocus();
    // The handler is called directly, so no server or running login is needed.
    popup->faultHandler(fault);

    // Comparing the whole list shows that exactly one message was presented and that the fault
    // detail is not part of it.
    QCOMPARE(m_presenter->texts(), QStringList{message});
    QCOMPARE(failed.count(), 1);
    QVERIFY(popup->isEnabled());
    // Ready for the password to be typed again.
    QVERIFY(focusedOn(popup, popup->password()));
}

QTEST_MAIN(tst_LoginPopup)
#include "tst_LoginPopup.moc"
