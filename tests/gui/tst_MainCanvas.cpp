/*
 * Exercises the main window's shell and its static helpers without a server. The window tests put
 * a temporary host and a recording presenter on the stack before the canvas, so the canvas is
 * destroyed first. They share the static MAIN_CANVAS pointer, which the canvas sets and its
 * destructor clears; setBusyEffect() and setNormalEffect() work with or without a canvas. The
 * remaining tests need no window: they check the XML escaping and how values attached to a remote
 * call are read back by name and type.
 */
#include "RecordingPresenter.h"
#include "TemporaryStorageHost.h"
#include "window/MainCanvas.h"
#include "tabs/StatusLine.h"
#include "tabs/VXBackupCaptureView.h"
#include "tabs/VXBackupSystemView.h"
#include "soap/StorageWebServiceService.h"

#include <QFile>
#include <QTabWidget>
#include <QtTest>

class tst_MainCanvas : public QObject
{
    Q_OBJECT

private slots:
    void firstStartBuildsTheShellAndCreatesTheProfile();
    void systemViewIsBuiltOnItsFirstShowing();
    void statusLineReachesBothViews();
    void xmlEncodedString_data();
    void xmlEncodedString();
    void sourceObjectOfARemoteCall();
};

void tst_MainCanvas::firstStartBuildsTheShellAndCreatesTheProfile()
{
    TemporaryStorageHost host;
    RecordingPresenter presenter;
    const QString profilePath = host.filePath(QStringLiteral("vxbackupprofile.xml"));
    QVERIFY(!QFile::exists(profilePath));
    // Holds only if no earlier test left a canvas behind.
    QVERIFY(!MainCanvas::MAIN_CANVAS);
    {
        MainCanvas canvas;

        QCOMPARE(MainCanvas::MAIN_CANVAS, &canvas);
        QTabWidget *tabs = canvas.tabs();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Backup"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("System"));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(canvas.getBackupView());
        QCOMPARE(tabs->widget(0), canvas.getBackupView());
        // The System tab exists from the start, but its view is not built until the tab is first
        // shown.
        QVERIFY(!canvas.getSystemView());

        // init(): the profile is read (and created), then the login dialog opens.
        QVERIFY(QFile::exists(profilePath));
        // Both documents are compared as serialised text, so the new profile must match the
        // default one in full.
        QCOMPARE(canvas.profile().document().toString(),
                 MainCanvas::getDefaultProfile().toString());
        QVERIFY(canvas.loginPopup());
        QVERIFY(canvas.getLoginId().isNull());
    }
    QVERIFY(!MainCanvas::MAIN_CANVAS);
}

void tst_MainCanvas::systemViewIsBuiltOnItsFirstShowing()
{
    TemporaryStorageHost host;
    RecordingPresenter presenter;
    // The headless jobs' start: the profile is read, no login dialog opens.
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    QVERIFY(!canvas.loginPopup());
    QVERIFY(!canvas.profile().document().isNull());
    VXBackupCaptureView *backupView = canvas.getBackupView();

    canvas.tabs()->setCurrentIndex(1);
    VXBackupSystemView *systemView = canvas.getSystemView();
    QVERIFY(systemView);
    // The view sits inside the tab's page and is not the page itself, since a widget is not its
    // own ancestor. The Backup view, by contrast, is directly the widget of its tab.
    QVERIFY(canvas.tabs()->currentWidget()->isAncestorOf(systemView));

    // Leaving the tab and coming back must reuse the first view; the pointers kept above reveal a
    // rebuild.
    canvas.tabs()->setCurrentIndex(0);
    canvas.tabs()->setCurrentIndex(1);
    QCOMPARE(canvas.getSystemView(), systemView);
    QCOMPARE(canvas.getBackupView(), backupView);
}

void tst_MainCanvas::statusLineReachesBothViews()
{
    TemporaryStorageHost host;
    RecordingPresenter presenter;
    {
        MainCanvas canvas;
        StatusLine *backup = canvas.getBackupView()->statusLine();

        // Before the System tab has been shown only the Backup view exists.
        MainCanvas::setBusyEffect(QStringLiteral("Searching for new files..."));
        QCOMPARE(backup->text(), QStringLiteral("Searching for new files..."));
        // The canvas is never shown here, so isVisible() would be false in any case. isHidden()
        // tells whether the line itself was hidden.
        QVERIFY(!backup->isHidden());

        canvas.tabs()->setCurrentIndex(1);
        // Can be fetched only now, because getSystemView() gives null until the tab has been
        // shown.
        StatusLine *system = canvas.getSystemView()->statusLine();
        // Without an argument the text falls back to "Processing...", and it replaces the earlier
        // text in both views.
        MainCanvas::setBusyEffect();
        QCOMPARE(backup->text(), QStringLiteral("Processing..."));
        QCOMPARE(system->text(), QStringLiteral("Processing..."));
        QVERIFY(!system->isHidden());

        MainCanvas::setNormalEffect();
        QVERIFY(backup->text().isEmpty() && backup->isHidden());
        QVERIFY(system->text().isEmpty() && system->isHidden());
    }
    // Without an application object the status line is a no-op, not a crash.
    MainCanvas::setBusyEffect(QStringLiteral("x"));
    MainCanvas::setNormalEffect();
}

void tst_MainCanvas::xmlEncodedString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("percent and markup") << "5% <b>" << "5&#37; &lt;b&gt;";
    // An ampersand must be escaped before, or apart from, the other characters: replaced last, the
    // "&lt;" made from "<" would turn into "&amp;lt;". The control characters become decimal
    // references, so "\n" gives "&#10;".
    QTest::newRow("all nine, ampersand not escaped twice")
        << "&<>'\"%\n\r\f" << "&amp;&lt;&gt;&apos;&quot;&#37;&#10;&#13;&#12;";
    // Existing entities are not recognised: the "&" is escaped like any other, so decoding gives
    // back the original text.
    QTest::newRow("an entity in the text is escaped as text") << "&lt;" << "&amp;lt;";
    QTest::newRow("plain and non-ASCII text unchanged") << QString::fromUtf8("Zoë\tx") << QString::fromUtf8("Zoë\tx");
    QTest::newRow("empty") << "" << "";
    // A null text must stay null, whereas the row above expects an empty text that is not null.
    QTest::newRow("nothing") << QString() << QString();
}

void tst_MainCanvas::xmlEncodedString()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString encoded = MainCanvas::getXMLEncodedString(text);
    QCOMPARE(encoded, expected);
    // QCOMPARE treats null and empty strings as equal, so the difference needs a check of its own.
    QCOMPARE(encoded.isNull(), expected.isNull());
}

void tst_MainCanvas::sourceObjectOfARemoteCall()
{
    QDomDocument document;
    const QDomElement element = document.createElement(QStringLiteral("n"));
    const FileHandle file(QStringLiteral("/tmp/a.jpg"));
    StorageWebServiceService service;
    // The typed getters below each look up a fixed key in this map. Two values deliberately have
    // the wrong type for their getter.
    service.setNameValues({
        {QStringLiteral("id"), QStringLiteral("42")},
        {QStringLiteral("name"), 7}, // not a text
        {QStringLiteral("files"), QVariantList{QVariant::fromValue(file)}},
        {QStringLiteral("file"), QVariant::fromValue(file)},
        {QStringLiteral("xml"), QVariant::fromValue(element)},
        {QStringLiteral("treexml"), QStringLiteral("<n/>")}, // not an element
    });

    // The general getter returns whatever is stored, here the number, and an invalid QVariant for
    // an unknown name.
    QCOMPARE(MainCanvas::getSourceObject(QStringLiteral("name"), &service), QVariant(7));
    QVERIFY(!MainCanvas::getSourceObject(QStringLiteral("missing"), &service).isValid());
    QCOMPARE(MainCanvas::getSourceId(&service), QStringLiteral("42"));
    // A QVariant holding 7 could be converted to "7", but the getter gives null for a value that
    // is not a text.
    QVERIFY(MainCanvas::getSourceName(&service).isNull());
    QCOMPARE(MainCanvas::getSourceFiles(&service).size(), 1);
    QCOMPARE(MainCanvas::getSourceFile(&service), file);
    QCOMPARE(MainCanvas::getSourceXML(&service).tagName(), QStringLiteral("n"));
    // Text that looks like XML is not parsed; only a stored QDomElement counts.
    QVERIFY(MainCanvas::getSourceTreeXML(&service).isNull());

    // Any other source gives nothing.
    QObject other;
    // "id" exists on the service, but a plain QObject carries no such values. A null source is
    // accepted too and gives the same invalid result.
    QVERIFY(!MainCanvas::getSourceObject(QStringLiteral("id"), &other).isValid());
    QVERIFY(!MainCanvas::getSourceObject(QStringLiteral("id"), nullptr).isValid());
    QVERIFY(MainCanvas::getSourceFile(&other).isNull());
}

QTEST_MAIN(tst_MainCanvas)
#include "tst_MainCanvas.moc"
