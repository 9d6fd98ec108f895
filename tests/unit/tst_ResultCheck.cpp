/*
 * Feeds server answers to MainCanvas::checkResultForException and checks whether a
 * ServerResultError is raised and what text and kind a dialog then shows. check() takes its cases
 * from check_data() and runs each with dialogs on and off, with a fresh RecordingPresenter in
 * place of a window. The error carries the whole answer while the dialog may show a shortened one,
 * so the two are compared separately. The other tests cover showErrorDialog, the fault handler and
 * the case without a recording presenter, where the dialog's text goes to the log.
 */
#include <QTest>

#include "RecordingPresenter.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "base/ServerResultError.h"
#include "window/ErrorPopup.h"
#include "window/MainCanvas.h"
#include "soap/FaultEvent.h"

namespace {

// Byte answers count as errors by this exact beginning, case included, and need something behind
// it.
const QByteArray PREFIX("An error occurred on the server: ");

// The text an error raised for this result must carry: the whole result.
QString wholeText(const QVariant &result)
{
    // Bytes are read as UTF-8, so that the expected text matches the decoded text the error
    // carries.
    return result.typeId() == QMetaType::QByteArray ? QString::fromUtf8(result.toByteArray())
                                                    : result.toString();
}

} // namespace

class TestResultCheck : public QObject
{
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("kind");

        // The length of the probe, the leading part of a text in which keywords are looked for.
        const int max = 100000;
        const QString none;

        // Texts that pass.
        QTest::newRow("xml with error words") << QVariant(QStringLiteral("<r>Exception error fault throwable</r>")) << max << false << none << none;
        QTest::newRow("empty text") << QVariant(QString()) << max << false << none << none;
        QTest::newRow("plain answer") << QVariant(QStringLiteral("12345")) << max << false << none << none;
        QTest::newRow("id with no word") << QVariant(QStringLiteral("ok: folder created")) << max << false << none << none;
        // The word starts at index 100000, just behind the probe.
        QTest::newRow("keyword past the probe") << QVariant(QString(max, QLatin1Char('a')) + QStringLiteral("error")) << max << false << none << none;
        // A probe of three characters sees "ab " and misses the word.
        QTest::newRow("keyword past a short probe") << QVariant(QStringLiteral("ab error")) << 3 << false << none << none;

        // Text errors.
        QTest::newRow("keyword ending at the probe's end") << QVariant(QString(max - 5, QLatin1Char('a')) + QStringLiteral("ERROR"))
                                                           << max << true << QString(max - 5, QLatin1Char('a')) + QStringLiteral("ERROR") << none;
        QTest::newRow("friendly") << QVariant(QStringLiteral("Friendly error: Disk is full")) << max << true << QStringLiteral("Disk is full") << QStringLiteral("friendly");
        // What follows the friendly beginning is shown to its end; the marker of a nested
        // exception is not cut here.
        QTest::newRow("friendly, any case") << QVariant(QStringLiteral("FRIENDLY ERROR: Quota; nested exception is: x")) << max << true << QStringLiteral("Quota; nested exception is: x") << QStringLiteral("friendly");
        QTest::newRow("nested cut") << QVariant(QStringLiteral("Exception: bad id; nested exception is: x")) << max << true << QStringLiteral("Exception: bad id") << none;
        QTest::newRow("nested cut ignores case") << QVariant(QStringLiteral("Fault: a; NESTED Exception IS: b")) << max << true << QStringLiteral("Fault: a") << none;
        // A cut at index 0 would leave nothing to show, so the text stays whole. The type marker
        // behind it is not cut either, since the nested one takes precedence.
        QTest::newRow("nested at the start stays uncut") << QVariant(QStringLiteral("; nested exception is: x EXCEPTION TYPE: y")) << max << true << QStringLiteral("; nested exception is: x EXCEPTION TYPE: y") << none;
        // Two steps: the class name goes from the front, and the type marker with all that follows
        // goes from the end, which leaves "boom " with its space.
        QTest::newRow("type cut") << QVariant(QStringLiteral("java.lang.Throwable: boom exception type: Foo")) << max << true << QStringLiteral("boom ") << none;
        // The server's class names are taken off what the user reads (the error keeps them).
        QTest::newRow("java class name taken off") << QVariant(QStringLiteral("java.lang.Exception: Invalid login id or password."))
                                                   << max << true << QStringLiteral("Invalid login id or password.") << none;
        QTest::newRow("remote exception class taken off") << QVariant(QStringLiteral("java.rmi.RemoteException:  Folder 7 is locked"))
                                                          << max << true << QStringLiteral("Folder 7 is locked") << none;
        // Taking the class name off would leave the dialog without a text.
        QTest::newRow("class name with nothing after it stays") << QVariant(QStringLiteral("java.lang.IllegalStateException: "))
                                                                << max << true << QStringLiteral("java.lang.IllegalStateException: ") << none;
        QTest::newRow("a word and a colon is no class name") << QVariant(QStringLiteral("Error: disk full"))
                                                             << max << true << QStringLiteral("Error: disk full") << none;
        QTest::newRow("nested wins over type") << QVariant(QStringLiteral("Error EXCEPTION TYPE: a; nested exception is: b")) << max << true << QStringLiteral("Error EXCEPTION TYPE: a") << none;
        QTest::newRow("type at the start stays uncut") << QVariant(QStringLiteral("EXCEPTION TYPE: a")) << max << true << QStringLiteral("EXCEPTION TYPE: a") << none;
        // Bad padding is what a wrong key usually leads to on decryption, so the user reads about
        // the password instead.
        QTest::newRow("padding failure means a wrong password") << QVariant(QStringLiteral("javax.crypto.BadPaddingException: Given Final Block not properly PADDED"))
                                                                << max << true << ErrorPopup::INCORRECT_PASSWORD << none;

        // Byte answers.
        QTest::newRow("bytes: prefix only") << QVariant(PREFIX) << max << false << none << none;
        QTest::newRow("bytes: short") << QVariant(QByteArray("error")) << max << false << none << none;
        QTest::newRow("bytes: empty") << QVariant(QByteArray()) << max << false << none << none;
        QTest::newRow("bytes: no prefix") << QVariant(QByteArray("java.lang.Exception: this is long enough to be checked")) << max << false << none << none;
        QTest::newRow("bytes: prefix in another case") << QVariant(PREFIX.toLower() + "Timeout") << max << false << none << none;
        QTest::newRow("bytes: xml behind the prefix") << QVariant(PREFIX + "<html>error</html>") << max << false << none << none;
        // Behind the prefix no keyword is needed; the dialog leaves the prefix out.
        QTest::newRow("bytes: any answer is an error") << QVariant(PREFIX + "Timeout") << max << true << QStringLiteral("Timeout") << none;
        QTest::newRow("bytes: friendly, no kind") << QVariant(PREFIX + "friendly error: Quota reached") << max << true << QStringLiteral("Quota reached") << none;
        // The prefix stays in this case, while the class name behind it and the nested part go.
        QTest::newRow("bytes: nested cut keeps the prefix") << QVariant(PREFIX + "java.lang.Exception: x; nested exception is: y")
                                                            << max << true << QString::fromUtf8(PREFIX) + QStringLiteral("x") << none;
        QTest::newRow("bytes: no type cut") << QVariant(PREFIX + "Exception EXCEPTION TYPE: z") << max << true << QString::fromUtf8(PREFIX) + QStringLiteral("Exception EXCEPTION TYPE: z") << none;
        // The bytes C3 A4 are one character in UTF-8, so the answer has to be decoded before it is
        // shown.
        QTest::newRow("bytes: utf-8 text") << QVariant(PREFIX + "Zugriff verweigert: \xc3\xa4") << max << true << QStringLiteral("Zugriff verweigert: \u00e4") << none;

        // Anything else passes.
        QTest::newRow("nothing") << QVariant() << max << false << none << none;
        QTest::newRow("number") << QVariant(42) << max << false << none << none;
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("error"), QStringLiteral("exception")}}) << max << false << none << none;
    }

    void check()
    {
        QFETCH(QVariant, result);
        QFETCH(int, maxLength);
        QFETCH(bool, isError);
        QFETCH(QString, shown);
        QFETCH(QString, kind);

        // Raising must not depend on showing: with dialogs off the error is thrown all the same
        // and the presenter stays empty.
        for (bool showDialog : {true, false}) {
            RecordingPresenter presenter;
            bool raised = false;
            try {
                MainCanvas::checkResultForException(nullptr, result, showDialog, maxLength);
            } catch (const ServerResultError &error) {
                raised = true;
                // The error keeps the uncut answer, prefix and class names included.
                QCOMPARE(error.text(), wholeText(result));
            }
            QCOMPARE(raised, isError);
            QCOMPARE(presenter.count(), isError && showDialog ? 1 : 0);
            if (presenter.count() == 1) {
                QCOMPARE(presenter.last().text, shown);
                QCOMPARE(presenter.last().kind, kind);
                QCOMPARE(presenter.last().buttonLabels(), QStringList{Alert::closeLabel()});
            }
        }
    }

    void showErrorDialogPassesKindAndLineBreak()
    {
        RecordingPresenter presenter;
        MainCanvas::showErrorDialog(nullptr, QStringLiteral("line 1\nline 2"), QStringLiteral("information"), QStringLiteral("explicit"));
        MainCanvas::showErrorDialog(nullptr, QStringLiteral("second"));
        QCOMPARE(presenter.count(), 2);
        QCOMPARE(presenter.dialog(0).text, QStringLiteral("line 1\nline 2"));
        QCOMPARE(presenter.dialog(0).kind, QStringLiteral("information"));
        QCOMPARE(presenter.dialog(0).lineBreak, QStringLiteral("explicit"));
        QCOMPARE(presenter.dialog(1).lineBreak, QString());
        // Both dialogs are open together, because showErrorDialog does not wait for an answer;
        // answering the second must leave the first open.
        QVERIFY(presenter.answer(1, Alert::OK));
        QVERIFY(presenter.isOpen(0));
    }

    void faultHandlerShowsTheTextAndLogsTheDetail()
    {
        RecordingPresenter presenter;
        // The log is shared by the tests, so it is emptied before its content is compared as a
        // whole.
        Log::clear();
        FaultEvent fault;
        fault.faultCode = QStringLiteral("Server.Connect");
        fault.faultString = QStringLiteral("Connection refused");
        fault.faultDetail = QStringLiteral("java.net.ConnectException at line 12");
        MainCanvas::faultHandler(fault);
        QCOMPARE(presenter.texts(), QStringList{QStringLiteral("Connection refused")});
        QCOMPARE(presenter.last().kind, QString());
        // The user reads the fault string; the detail goes to the log, with a line end added.
        QCOMPARE(Log::read(), QStringLiteral("java.net.ConnectException at line 12\n"));
    }

    void windowPresenterWithoutWidgetsOnlyLogs()
    {
        Log::clear();
        // No RecordingPresenter exists here, so the default one takes the call. Without a GUI
        // application it has no window to open, and the text is logged behind "dialog: ".
        MainCanvas::showErrorDialog(nullptr, QStringLiteral("no window here"));
        QCOMPARE(Log::read(), QStringLiteral("dialog: no window here\n"));
    }
};

QTEST_GUILESS_MAIN(TestResultCheck)
#include "tst_ResultCheck.moc"
