// At 200 % scaling the screen is half as large in device-independent pixels: every kind of
// dialog must still fit on it with its buttons reachable.
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "TemporaryStorageHost.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "window/ErrorPopup.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

// Returns the first visible, unanswered ErrorPopup that Qt lists, or nullptr. topLevelWidgets()
// promises no order by age, so callers rely on at most one such popup being open at a time.
ErrorPopup *newestPopup()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *popup = qobject_cast<ErrorPopup *>(widget);
        // An answered popup may still be visible for a moment. Skipping it lets a wait for "no
        // popup" end on the answer.
        if (popup && popup->isVisible() && !popup->isAnswered())
            return popup;
    }
    return nullptr;
}

bool onScreen(const QWidget *widget)
{
    // Both rectangles are in device-independent pixels, so no scaling is needed: a 1920x1080
    // screen at ratio 2 counts as 960x540 here. The widget must lie wholly inside, and mapToGlobal
    // makes this work for child buttons as well as for windows.
    const QRect area = widget->screen()->availableGeometry();
    return area.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

} // namespace

class tst_DialogsAtDoubleScale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Guards the premise of every test below: if the scale factor had not taken effect, the
        // dialogs would be measured against a screen twice as large.
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        OperatorSettingsFixture::install(m_config.path());
        m_host = std::make_unique<TemporaryStorageHost>();
        m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
        m_canvas->resize(m_canvas->screen()->availableGeometry().size());
        m_canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
    }
    void cleanupTestCase()
    {
        // Torn down in the reverse order of initTestCase(), so the canvas never outlives the host
        // it was created under.
        m_canvas.reset();
        m_host.reset();
        OperatorSettingsFixture::uninstall();
    }

    void everyDialogKindFits_data()
    {
        QTest::addColumn<QString>("text");
        // Row values must have exactly the column's type, hence 0u in the rows: a plain 0 is an
        // int and fails Qt Test's type check.
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("lineBreak");
        QTest::newRow("message") << QStringLiteral("Backup complete. 999 files saved.") << 0u << QString();
        QTest::newRow("question") << QStringLiteral("Are you sure you want to flag all existing files on this device as already being backed up?  This will prevent them from being backed up unless they are modified.")
                                  << (Alert::YES | Alert::NO) << QString();
        QTest::newRow("three buttons") << QStringLiteral("Switch to the other server?") << (Alert::YES | Alert::NO | Alert::CANCEL) << QString();
        // 40 characters repeated 400 times give 16000 characters without a single newline, so only
        // wrapping can break this text. The next row is the opposite case, with 300 explicit line
        // ends.
        QTest::newRow("long error") << QStringLiteral("java.lang.Exception: the server failed. ").repeated(400) << 0u << QString();
        QTest::newRow("client log") << QStringLiteral("Reading data from '/storage/sdcard0/a/very/long/path/name.xml'\n").repeated(300) << 0u << QStringLiteral("explicit");
    }

    void everyDialogKindFits()
    {
        QFETCH(QString, text);
        QFETCH(unsigned, flags);
        QFETCH(QString, lineBreak);
        DialogPresenter::Dialog dialog;
        dialog.text = text;
        dialog.lineBreak = lineBreak;
        dialog.buttons = Alert::buttonsFor(flags);
        DialogPresenter::show(dialog);
        ErrorPopup *popup = newestPopup();
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(onScreen(popup));
        for (QPushButton *button : popup->buttonBar()->findChildren<QPushButton *>())
            QVERIFY2(onScreen(button), qPrintable(button->text()));
        // Escape must answer the popup before the row ends; otherwise newestPopup() could pick up
        // this one in the next row.
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!newestPopup());
    }

    void loginDialogFits()
    {
        m_canvas->login(false);
        LoginPopup *popup = m_canvas->loginPopup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(onScreen(popup));
        QVERIFY(onScreen(popup->loginButton()));
        QVERIFY(onScreen(popup->cancelButton()));
        QTest::keyClick(popup, Qt::Key_Escape);
        QTRY_VERIFY(!m_canvas->loginPopup());
    }

private:
    QTemporaryDir m_config;
    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<MainCanvas> m_canvas;
};

int main(int argc, char *argv[])
{
    // Qt reads this variable while the application object is constructed, so it has to be set
    // first. That is why the test has its own main() instead of QTEST_MAIN.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_DialogsAtDoubleScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DialogsAtDoubleScale.moc"
