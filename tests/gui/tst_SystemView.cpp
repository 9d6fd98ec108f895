/*
 * Drives the menu of the System tab through its list and checks what each item does to the profile
 * file, the client log, the file cache, the dialogs and the program's end. A test sets up a
 * MenuHost with launch arguments or a profile, then a RecordingPresenter, and last the MainCanvas.
 * choose() then picks an item by its label, and the test reads the result from the recorded
 * dialogs, the menu labels or the files on disk. Items are carried out on a later turn of the
 * event loop, so events must be processed before a result is checked. The log and the DataSource
 * are shared by the whole process, which makes the order of tests and the clearing of the log
 * matter.
 */
#include "tree/Tree.h"
#include "tree/XMLLinearIList.h"
#include "DeviceHost.h"
#include "OperatorSettingsFixture.h"
#include "RecordingPresenter.h"
#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "platform/LocalProfile.h"
#include "security/MD5Sum.h"
#include "security/PasswordProtection.h"
#include "window/ErrorPopup.h"
#include "window/LoginPopup.h"
#include "window/MainCanvas.h"
#include "tabs/VXBackupSystemView.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QListView>
#include <QtTest>

#include <memory>

namespace {

const QString PROFILE = QStringLiteral("vxbackupprofile.xml");
const QString CACHE = QStringLiteral("backedupfiles.xml");

// A device whose "Logout" is recorded instead of ending the test.
class MenuHost : public DeviceHost
{
public:
    void terminate() override { ++terminated; }
    // A count and not a flag, so that a test can tell one request to end from several.
    int terminated = 0;
};

// Must run before the MainCanvas is built, so that the canvas finds the profile in place. The file
// is closed, and thereby flushed, when the function returns.
void writeProfile(const MenuHost &host, const QString &elements)
{
    QFile file(host.storageFile(PROFILE));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<vxbackupprofile><loginId/>%1</vxbackupprofile>").arg(elements).toUtf8());
}

// The text of the profile file's element, as stored on disk; null when it is absent.
QString storedValue(const QString &key)
{
    // An element that is present without text gives an empty string that is not null.
    // optionItemsWriteTheProfile() depends on the difference when the password has been cleared.
    const QDomElement element = LocalProfile::readLocalProfile().documentElement().firstChildElement(key);
    return element.isNull() ? QString() : element.text();
}

VXBackupSystemView *showSystemView(MainCanvas &canvas)
{
    canvas.tabs()->setCurrentIndex(1);
    return canvas.getSystemView();
}

// The menu's list, with the window on screen; null when the window did not appear.
QListView *shownMenuList(MainCanvas &canvas, VXBackupSystemView *view)
{
    // Only tests that need focus or pixel positions go through here. The others send keys to the
    // list without showing the window. Callers must check for null before they use the list.
    canvas.show();
    return QTest::qWaitForWindowExposed(&canvas) ? view->systemMenu()->internalTree() : nullptr;
}

// The row of the item with this label as the list shows it (the shown order puts Logout last).
QModelIndex rowOf(VXBackupSystemView *view, const QString &label)
{
    QAbstractItemModel *model = view->systemMenu()->internalTree()->model();
    // Searches from the first row for one exact hit, so "Login" cannot match "Logout" or a longer
    // label. Rows are found by text because their order differs from that of menuLabels(), where
    // Logout is second.
    const QModelIndexList found =
        model->match(model->index(0, 0), Qt::DisplayRole, label, 1, Qt::MatchExactly);
    return found.isEmpty() ? QModelIndex() : found.first();
}

// Chooses the item as a user does: moves to its row and presses Enter.
bool choose(VXBackupSystemView *view, const QString &label, Qt::Key key = Qt::Key_Return)
{
    // True means only that the row was found and the key sent, not that the item had an effect. A
    // label that is not in the list is reported as false instead of pressing Enter on whatever row
    // is current.
    const QModelIndex row = rowOf(view, label);
    if (!row.isValid())
        return false;
    QListView *list = view->systemMenu()->internalTree();
    list->setCurrentIndex(row);
    QTest::keyClick(list, key);
    QCoreApplication::processEvents(); // the item is carried out on the next turn
    return true;
}

} // namespace

class tst_SystemView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Checked first because the settings are installed into this folder.
        QVERIFY(m_settings.isValid());
        OperatorSettingsFixture::install(m_settings.path());
    }
    void cleanupTestCase() { OperatorSettingsFixture::uninstall(); }
    // The log is shared by all tests of the process. Emptying it here keeps lines of an earlier
    // test out of the comparisons with Log::read().
    void init() { Log::clear(); }

    void labelsFollowArgumentsThenProfile_data();
    void labelsFollowArgumentsThenProfile();
    void optionItemsWriteTheProfile_data();
    void optionItemsWriteTheProfile();
    void storeLocalPasswordKeepsOnlyTheProtectedText();
    void clientLogIsShownUnchanged();
    void loadFileCacheAsksFirst_data();
    void loadFileCacheAsksFirst();
    void aboutLoginLogoutAndFolderListing();
    void keyboardMovesWithoutActing_data();
    void keyboardMovesWithoutActing();
    void clickActsOnceAndADialogIsNeverOpenedTwice();
    void anOptionIsACheckBoxThatKeepsTheKeyboardInPlace();

private:
    QTemporaryDir m_settings;
};

void tst_SystemView::labelsFollowArgumentsThenProfile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("expected"); // items 6 to 8

    const QString store = QStringLiteral("Store Local Password");
    const QString clear = QStringLiteral("Clear Local Password");
    // The folder option changes its words and keeps "(true)" in both states, while the process
    // limit keeps its words and changes between "(true)" and "(false)".
    const QString all = QStringLiteral("Backup All Folders (true)");
    const QString typical = QStringLiteral("Backup Only Typical Folders (true)");
    const QString limitOn = QStringLiteral("Set Process Limit (true)");
    const QString limitOff = QStringLiteral("Set Process Limit (false)");
    // Produced by PasswordProtection itself, so the rows below hold a text in the form the program
    // stores.
    const QString protectedText = PasswordProtection::protectPassword(QStringLiteral("pw"));

    // The defaults: no stored password, typical folders only, no process limit.
    QTest::newRow("nothing") << QStringList() << QString() << QStringList{store, typical, limitOff};
    QTest::newRow("profile values, any case")
        << QStringList()
        << QStringLiteral("<backupAllFolders>TRUE</backupAllFolders><processLimit>True</processLimit>")
        << QStringList{store, all, limitOn};
    // Only the word "true" switches an option on. "yes" and "1" count as false, so both options
    // show the same labels as with an empty profile.
    QTest::newRow("other texts are false")
        << QStringList() << QStringLiteral("<backupAllFolders>yes</backupAllFolders><processLimit>1</processLimit>")
        << QStringList{store, typical, limitOff};
    // Each argument contradicts the profile, once in each direction: true over false for the
    // folders, false over true for the limit. A rule that merely joined the two values would fail
    // on one of them.
    QTest::newRow("arguments win over the profile")
        << QStringList{QStringLiteral("-backupAllFolders:true"), QStringLiteral("-processLimit:false")}
        << QStringLiteral("<backupAllFolders>false</backupAllFolders><processLimit>true</processLimit>")
        << QStringList{store, all, limitOff};
    QTest::newRow("stored password")
        << QStringList() << QStringLiteral("<password>%1</password>").arg(protectedText)
        << QStringList{clear, typical, limitOff};
    // The element alone is not enough: without text it counts as no password, so the item still
    // offers to store one.
    QTest::newRow("empty stored password") << QStringList() << QStringLiteral("<password></password>")
                                           << QStringList{store, typical, limitOff};
    // Here the argument supplies the password that the empty profile element lacks, so the item
    // offers to clear.
    QTest::newRow("password argument over an empty profile value")
        << QStringList{QStringLiteral("-password:") + protectedText}
        << QStringLiteral("<password></password>") << QStringList{clear, typical, limitOff};
}

void tst_SystemView::labelsFollowArgumentsThenProfile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, profile);
    QFETCH(QStringList, expected);
    // The order of these objects matters. Arguments and profile are in place before the canvas is
    // built, and since locals are destroyed in reverse, the canvas goes while the presenter and
    // the host still exist.
    MenuHost host;
    host.setLaunchArguments(arguments);
    writeProfile(host, profile);
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);

    const QStringList labels = view->menuLabels();
    // Checked before the single positions, as at(8) below needs nine entries.
    QCOMPARE(labels.size(), 9);
    QCOMPARE(labels.mid(0, 5), (QStringList{QStringLiteral("About"), QStringLiteral("Logout"),
                                            QStringLiteral("Login"), QStringLiteral("Client Log"),
                                            QStringLiteral("Load File Cache")}));
    // Items 6 to 8 counted from one are the indexes 5, 6 and 7. They are the ones whose text
    // depends on arguments and profile.
    QCOMPARE(labels.mid(5, 3), expected);
    QCOMPARE(labels.at(8), QStringLiteral("Output Folders To Process"));
    // One flat list, nothing open.
    QCOMPARE(view->systemMenu()->dataProvider()->length(), 9);
}

void tst_SystemView::optionItemsWriteTheProfile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("labelAfter");

    QTest::newRow("typical to all")
        << QStringList() << QString() << QStringLiteral("Backup Only Typical Folders (true)")
        << QStringLiteral("backupAllFolders") << QStringLiteral("true")
        << QStringLiteral("Backup All Folders (true)");
    QTest::newRow("all to typical")
        << QStringList() << QStringLiteral("<backupAllFolders>true</backupAllFolders>")
        << QStringLiteral("Backup All Folders (true)") << QStringLiteral("backupAllFolders")
        << QStringLiteral("false") << QStringLiteral("Backup Only Typical Folders (true)");
    // The choice turns the value in force around: the argument says true, so false is written to
    // the profile. The label still reads "Backup All Folders (true)" afterwards, because the
    // argument goes on winning over what was stored.
    QTest::newRow("argument fixes the label")
        << QStringList{QStringLiteral("-backupAllFolders:true")} << QString()
        << QStringLiteral("Backup All Folders (true)") << QStringLiteral("backupAllFolders")
        << QStringLiteral("false") << QStringLiteral("Backup All Folders (true)");
    QTest::newRow("process limit on")
        << QStringList() << QString() << QStringLiteral("Set Process Limit (false)")
        << QStringLiteral("processLimit") << QStringLiteral("true")
        << QStringLiteral("Set Process Limit (true)");
    QTest::newRow("process limit off")
        << QStringList() << QStringLiteral("<processLimit>true</processLimit>")
        << QStringLiteral("Set Process Limit (true)") << QStringLiteral("processLimit")
        << QStringLiteral("false") << QStringLiteral("Set Process Limit (false)");
    // Clearing leaves the password element in the profile with no text, so the expected value is
    // an empty string and not a missing element.
    QTest::newRow("clear password")
        << QStringList()
        << QStringLiteral("<password>%1</password>").arg(PasswordProtection::protectPassword(QStringLiteral("pw")))
        << QStringLiteral("Clear Local Password") << QStringLiteral("password") << QString(QStringLiteral(""))
        << QStringLiteral("Store Local Password");
}

void tst_SystemView::optionItemsWriteTheProfile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, profile);
    QFETCH(QString, chosen);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, labelAfter);
    MenuHost host;
    host.setLaunchArguments(arguments);
    writeProfile(host, profile);
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);

    QVERIFY(choose(view, chosen));
    const QString value = storedValue(key);
    // Needed besides the comparison below, because a null QString equals an empty one. Without it
    // the "clear password" row would pass even if the element were gone.
    QVERIFY(!value.isNull());
    QCOMPARE(value, stored);
    QCOMPARE(view->menuLabels().size(), 9);
    // On failure the labels are printed joined by a bar, which shows what the item reads instead.
    QVERIFY2(view->menuLabels().contains(labelAfter), qPrintable(view->menuLabels().join(u'|')));
    // The selection is cleared, so the same item can be chosen again.
    QCOMPARE(view->systemMenu()->selectedIndex(), -1);
    // The option items work without asking: no dialog may have been presented.
    QCOMPARE(presenter.count(), 0);
}

void tst_SystemView::storeLocalPasswordKeepsOnlyTheProtectedText()
{
    MenuHost host;
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);
    // One instance serves the whole process, so the check for a null password just below holds
    // only while no earlier test has attempted a login. A test that logs in must not be placed
    // before this one.
    DataSource *dataSource = DataSource::getInstance();

    // No login attempted in this run: nothing is stored, the label stays.
    QVERIFY(dataSource->getClearPassword().isNull());
    QVERIFY(choose(view, QStringLiteral("Store Local Password")));
    // Null means that the element was not even created. An empty password element would fail here.
    QVERIFY(storedValue(QStringLiteral("password")).isNull());
    QVERIFY(view->menuLabels().contains(QStringLiteral("Store Local Password")));

    // A login attempt (to a port nobody listens on) holds the password.
    const QString clear = QStringLiteral("Sekr3t-pass");
    // Both handlers are empty because the outcome does not matter. The password is held as soon as
    // the attempt is made, so the item is chosen right after without waiting for an answer.
    dataSource->login(QStringLiteral("demo"), clear, QStringLiteral("127.0.0.1"),
                      QStringLiteral("1"), QStringLiteral("http"), [](const FaultEvent &) {},
                      [](const ResultEvent &) {});
    QVERIFY(choose(view, QStringLiteral("Store Local Password")));
    const QString stored = storedValue(QStringLiteral("password"));
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(clear));
    // The stored text can be turned back into the password, so it is protected text and not a
    // digest.
    QCOMPARE(PasswordProtection::unprotectPassword(stored), clear);
    QVERIFY(view->menuLabels().contains(QStringLiteral("Clear Local Password")));
    // The parameter comes back in clear although the profile holds only the protected text.
    QCOMPARE(canvas.getPasswordParameter(), clear);
    // Reads the raw file as well, since storedValue() looks at a single element and would not show
    // the password elsewhere in the profile.
    QFile profile(host.storageFile(PROFILE));
    QVERIFY(profile.open(QIODevice::ReadOnly));
    QVERIFY(!profile.readAll().contains(clear.toUtf8()));

    // Neither the password, its digest nor the protected text reach the client log.
    QTRY_VERIFY(dataSource->getActiveCallCount() == 0);
    // Opened only after the login call has ended, so that whatever the call logged is part of the
    // text checked below.
    QVERIFY(choose(view, QStringLiteral("Client Log")));
    const QString shown = presenter.last().text;
    QCOMPARE(shown, Log::read());
    QVERIFY(!shown.contains(clear));
    // Compared without regard to case, because hexadecimal digits may be written in either.
    QVERIFY(!shown.contains(MD5Sum::calcMD5(clear), Qt::CaseInsensitive));
    QVERIFY(!shown.contains(stored));
}

void tst_SystemView::clientLogIsShownUnchanged()
{
    MenuHost host;
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);
    // Long enough that wrapping or cutting it anywhere would break the contains() check below,
    // which looks for the line in one piece, with its tail.
    const QString longLine = QString(500, u'x') + QStringLiteral(" end of a long line");
    Log::write(longLine);
    // A line that reads like an error message. It has to reach the dialog as logged, not replaced
    // by a friendlier text.
    Log::write(QStringLiteral("javax.crypto.BadPaddingException: Given final block not properly padded"));

    QVERIFY(choose(view, QStringLiteral("Client Log")));
    QCOMPARE(presenter.count(), 1);
    const DialogPresenter::Dialog &dialog = presenter.last();
    QCOMPARE(dialog.text, Log::read());
    QVERIFY(dialog.text.contains(longLine));
    QCOMPARE(dialog.kind, QStringLiteral("information"));
    QCOMPARE(dialog.lineBreak, QStringLiteral("explicit"));

    // The window's dialog shows it as it stands: no heading, no wrapping, no replacement.
    ErrorPopup popup;
    // The presenter only records a dialog, so the recorded text, kind and line break are handed to
    // a real ErrorPopup to see how the window would show them.
    popup.setShownText(dialog.text);
    popup.setErrorType(dialog.kind);
    popup.setLineBreak(dialog.lineBreak);
    QCOMPARE(popup.text(), Log::read());
    QVERIFY(popup.errorCountLabel()->text().isEmpty());
    // Follows from the line break "explicit": lines end only where the log has a line end.
    QCOMPARE(popup.textArea()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

void tst_SystemView::loadFileCacheAsksFirst_data()
{
    QTest::addColumn<unsigned>("answer");
    QTest::newRow("no") << Alert::NO;
    QTest::newRow("yes") << Alert::YES;
}

void tst_SystemView::loadFileCacheAsksFirst()
{
    QFETCH(unsigned, answer);
    MenuHost host;
    // The photo has to be on the device before the question is answered, since it is the name
    // looked for in the cache after Yes.
    DeviceHost::makeFile(host.fs(QStringLiteral("/storage/sdcard0/DCIM/photo.jpg")));
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);
    const QByteArray before("<filecache></filecache>");
    {
        // The inner block closes the file, so its text is on disk before the item is chosen.
        QFile cache(host.storageFile(CACHE));
        QVERIFY(cache.open(QIODevice::WriteOnly));
        cache.write(before);
    }
    // Opens the file anew on each call, so it sees what the program has written since. A file that
    // cannot be opened reads as empty, which lets the wait below simply try again.
    const auto cacheText = [&host] {
        QFile cache(host.storageFile(CACHE));
        return cache.open(QIODevice::ReadOnly) ? cache.readAll() : QByteArray();
    };

    QVERIFY(choose(view, QStringLiteral("Load File Cache")));
    QCOMPARE(presenter.count(), 1);
    QCOMPARE(presenter.last().text, VXBackupSystemView::LOAD_FILE_CACHE_QUESTION);
    // The button says what it does, and Enter presses the safe one.
    QCOMPARE(presenter.last().buttonLabels(),
             (QStringList{QStringLiteral("Mark All as Backed Up"), QStringLiteral("Cancel")}));
    QCOMPARE(presenter.last().defaultAnswer, Alert::NO);
    QCOMPARE(cacheText(), before); // nothing before the answer
    // The recorded dialog stays open until it is answered here. The answer is what starts the
    // load, or leaves the cache alone.
    QVERIFY(presenter.answerLast(answer));

    if (answer == Alert::YES) {
        // The load runs after the answer has returned, so its result is polled for up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(cacheText().contains("photo.jpg"), 10000);
    } else {
        // The load would write within a few timer ticks; after No nothing is scheduled.
        QTest::qWait(50);
        QCOMPARE(cacheText(), before);
    }
}

void tst_SystemView::aboutLoginLogoutAndFolderListing()
{
    MenuHost host;
    // Gives the device a folder to list, as the listing must not be empty below.
    DeviceHost::makeFolder(host.fs(QStringLiteral("/storage/sdcard0/DCIM")));
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);

    QVERIFY(choose(view, QStringLiteral("About")));
    QCOMPARE(presenter.last().text,
             QStringLiteral("VI Veruvo Redeva version ") + Host::instance().versionNumber());
    QVERIFY(!Host::instance().versionNumber().isEmpty());

    QVERIFY(!canvas.loginPopup());
    QVERIFY(choose(view, QStringLiteral("Login")));
    QVERIFY(canvas.loginPopup());

    // The expected lines come from the same function and the same setting as the menu item uses,
    // so the check is that the item logs the listing completely, in order and with nothing added.
    const QStringList folders = VXBackupSystemView::foldersToProcessListing(canvas.getBackupAllFolders());
    QVERIFY(!folders.isEmpty());
    // Emptied just before the choice, since the log is compared as a whole and the earlier steps
    // may have written to it.
    Log::clear();
    QVERIFY(choose(view, QStringLiteral("Output Folders To Process")));
    // Empty parts are skipped because the line end after the last folder would otherwise add an
    // empty entry.
    QCOMPARE(Log::read().split(u'\n', Qt::SkipEmptyParts), folders);

    // Logout ends the program, so it asks first, and Enter keeps the program open.
    QCOMPARE(host.terminated, 0);
    QVERIFY(choose(view, QStringLiteral("Logout")));
    QCOMPARE(presenter.last().text, VXBackupSystemView::LOGOUT_QUESTION);
    QCOMPARE(presenter.last().buttonLabels(),
             (QStringList{QStringLiteral("Log Out"), QStringLiteral("Cancel")}));
    QCOMPARE(presenter.last().defaultAnswer, Alert::NO);
    QVERIFY(presenter.answerLast(Alert::NO));
    // Gives an end that was wrongly scheduled a turn to happen. Without it the count could still
    // be 0 merely because nothing had run yet.
    QCoreApplication::processEvents();
    QCOMPARE(host.terminated, 0);
    QVERIFY(choose(view, QStringLiteral("Logout")));
    QVERIFY(presenter.answerLast(Alert::YES));
    QTRY_COMPARE(host.terminated, 1);
}

void tst_SystemView::keyboardMovesWithoutActing_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    // The shown order puts Logout last, so the row above "Output Folders To Process" is the
    // process limit, an option that would change the profile if moving onto it acted.
    QTest::newRow("Up onto Set Process Limit") << QStringLiteral("Output Folders To Process") << int(Qt::Key_Up);
    // An empty start leaves the list without a chosen row, the state in which the first arrow key
    // has to find a row by itself.
    QTest::newRow("Down onto About") << QString() << int(Qt::Key_Down);
    QTest::newRow("End") << QStringLiteral("About") << int(Qt::Key_End);
    QTest::newRow("Home") << QStringLiteral("Logout") << int(Qt::Key_Home);
    QTest::newRow("Page Down") << QStringLiteral("About") << int(Qt::Key_PageDown);
}

// Moving through the list with the keyboard carries nothing out.
void tst_SystemView::keyboardMovesWithoutActing()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    MenuHost host;
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);
    QListView *list = nullptr;
    // The assignment sits inside QVERIFY, so a window that did not appear ends the test before the
    // null list is used.
    QVERIFY((list = shownMenuList(canvas, view)));
    list->setFocus();
    // Sets the row directly. choose() would also press a key and carry the item out.
    if (!from.isEmpty())
        list->setCurrentIndex(rowOf(view, from));
    // Kept to compare with afterwards: an option toggled by mistake would show as a changed label.
    const QStringList labels = view->menuLabels();
    QTest::keyClick(list, Qt::Key(key));
    QCoreApplication::processEvents();
    // Makes sure that the list has a current row after the key. Otherwise the checks below would
    // also pass if the list had ignored it.
    QVERIFY(list->currentIndex().isValid());
    QCOMPARE(presenter.count(), 0);
    QCOMPARE(view->menuLabels(), labels);
    QVERIFY(!canvas.loginPopup());
    QCOMPARE(host.terminated, 0);
}

void tst_SystemView::clickActsOnceAndADialogIsNeverOpenedTwice()
{
    MenuHost host;
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);
    QListView *list = nullptr;
    QVERIFY((list = shownMenuList(canvas, view)));
    // Works the position out again on each call, since the rows may have changed in between.
    // visualRect() is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the list.
    const auto rowCentre = [&](const QString &label) {
        return list->visualRect(rowOf(view, label)).center();
    };

    // A double click on an option toggles it once.
    const QString limitOff = QStringLiteral("Set Process Limit (false)");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(limitOff));
    // Comes before events are processed, so the row is still found under its old label. The double
    // click and this click must add up to a single toggle.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(limitOff));
    QCoreApplication::processEvents();
    QTRY_VERIFY(view->menuLabels().contains(QStringLiteral("Set Process Limit (true)")));
    QCOMPARE(storedValue(QStringLiteral("processLimit")), QStringLiteral("true"));

    // About, activated again and again while its dialog is open, shows one dialog.
    for (int i = 0; i < 3; ++i) {
        // Each pass activates About twice, by mouse and by the space bar. Six activations in three
        // passes must leave one dialog.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(QStringLiteral("About")));
        QVERIFY(choose(view, QStringLiteral("About"), Qt::Key_Space));
    }
    QCOMPARE(presenter.count(), 1);
    QVERIFY(presenter.answerLast(Alert::OK));
    QCoreApplication::processEvents();
    // Once the dialog has been answered the item works again, so the guard lasts only as long as
    // the dialog is open.
    QVERIFY(choose(view, QStringLiteral("About")));
    QCOMPARE(presenter.count(), 2);

    // The same for the question of Load File Cache and the login dialog.
    QVERIFY(choose(view, QStringLiteral("Load File Cache")));
    QVERIFY(choose(view, QStringLiteral("Load File Cache")));
    // Counts by text because the presenter has also recorded the two About dialogs.
    QCOMPARE(presenter.countStartingWith(VXBackupSystemView::LOAD_FILE_CACHE_QUESTION), 1);
    QVERIFY(choose(view, QStringLiteral("Login")));
    QTRY_VERIFY(canvas.loginPopup() && canvas.loginPopup()->isVisible());
    // Kept to compare pointers: the second Login must leave the same popup in place and not build
    // another.
    const LoginPopup *first = canvas.loginPopup();
    QVERIFY(choose(view, QStringLiteral("Login")));
    QCOMPARE(canvas.loginPopup(), first);
}


// An option reads as a check box whose state assistive tools can read, and choosing it with
// Enter rebuilds the list without moving the keyboard: a second Enter toggles it back instead
// of acting on another item.
void tst_SystemView::anOptionIsACheckBoxThatKeepsTheKeyboardInPlace()
{
    MenuHost host;
    RecordingPresenter presenter;
    MainCanvas canvas(MainCanvas::Start::ProfileOnly);
    VXBackupSystemView *view = showSystemView(canvas);
    QListView *list = nullptr;
    QVERIFY((list = shownMenuList(canvas, view)));
    list->setFocus();

    const QString typical = QStringLiteral("Backup Only Typical Folders (true)");
    QModelIndex row = rowOf(view, typical);
    QVERIFY(row.isValid());
    // The check box stands for "all folders", the opposite of what the label names. "Backup Only
    // Typical Folders (true)" is therefore unchecked, and "Backup All Folders (true)" is checked.
    QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(row.data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("Back up all folders, not only the usual ones"));
    QVERIFY(!row.data(Qt::AccessibleDescriptionRole).toString().isEmpty());

    QVERIFY(choose(view, typical));
    QTRY_COMPARE(storedValue(QStringLiteral("backupAllFolders")), QStringLiteral("true"));
    // Looked up again because the list was rebuilt, and a QModelIndex must not be kept across such
    // a change.
    row = rowOf(view, QStringLiteral("Backup All Folders (true)"));
    QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(list->currentIndex(), row);

    // Sent to the list directly and not through choose(), which would set the current row itself
    // and so hide a position lost in the rebuild.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(storedValue(QStringLiteral("backupAllFolders")), QStringLiteral("false"));
    // After the second toggle the old label is back, and the keyboard must still be on its row.
    QCOMPARE(list->currentIndex(), rowOf(view, typical));
    QCOMPARE(presenter.count(), 0);
    QCOMPARE(host.terminated, 0);
}

QTEST_MAIN(tst_SystemView)
#include "tst_SystemView.moc"
