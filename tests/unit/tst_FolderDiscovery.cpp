/*
 * Checks which folders a backup starts from and which ones it finds below them. Most tests build a
 * DeviceHost, create folders under its fs() and home() paths and compare the resulting lists,
 * order included. The host has to exist before FolderDiscovery is called, because the calls take
 * no host as an argument. candidateRoots() gives the starting folders, getSubFolders() walks below
 * one of them, and getFoldersToProcess() joins both into one listing. hasParentToIgnore() is
 * tested by itself on plain paths.
 */
#include "DeviceHost.h"
#include "base/Log.h"
#include "backup/FolderDiscovery.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
// Turns native separators into '/', so that on Windows too the results compare equal to the paths
// written in the tests.
QStringList pathsOf(const QList<FileHandle> &handles)
{
    QStringList paths;
    for (const FileHandle &handle : handles) {
        paths.append(QDir::fromNativeSeparators(handle.nativePath()));
    }
    return paths;
}

// The roots expected first on the Android and Windows hosts, whatever the setting says. The tests
// do not create most of them, so they are expected without regard to whether they exist.
QStringList fixedRoots(const DeviceHost &host)
{
    return {host.fs(QStringLiteral("/storage/external_SD")),
            host.fs(QStringLiteral("/storage/external_SD/DCIM")),
            host.fs(QStringLiteral("/storage/external_SD/DCIM/Camera")),
            host.fs(QStringLiteral("/storage/sdcard0"))};
}

// Device paths of the form "fs:/x" or "home:x", as a test table writes them.
QString resolve(const DeviceHost &host, const QString &spec)
{
    // Cutting 3 characters keeps the slash: "fs:/mnt" becomes "/mnt".
    if (spec.startsWith(QLatin1String("fs:"))) {
        return host.fs(spec.mid(3));
    }
    // Cutting 5 characters leaves the name: "home:Music" becomes "Music", and "home:" alone stands
    // for the home folder itself.
    return host.home(spec.mid(5));
}
}

class tst_FolderDiscovery : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so a message found in the log was
    // written by the row being tested.
    void init() { Log::clear(); }

    void candidateRoots_data();
    void candidateRoots();
    void homeFoldersAreTakenFromTheLastListedToTheFirst();
    void platformFailuresAreLoggedAndTheListGoesOn_data();
    void platformFailuresAreLoggedAndTheListGoesOn();
    void hasParentToIgnore_data();
    void hasParentToIgnore();
    void listingOrderAndExclusions();
    void listingKeepsVendorRootButNotItsSubfolders();
    void foldersWithEqualKeysAreListedOnce();
    void listingEndsOnALinkCycle();
    void linuxDesktopWalksOnlyTheUsersFolders_data();
    void linuxDesktopWalksOnlyTheUsersFolders();
};

void tst_FolderDiscovery::candidateRoots_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("backupAllFolders");
    QTest::addColumn<QStringList>("rootNames"); // empty: every folder of fs/
    QTest::addColumn<QStringList>("expected");  // after the four fixed roots

    // Of what the test body puts into the home folder, only "My Pictures" may appear. "Photos" is
    // no typical name, and "music" is a file.
    const QStringList typical = {"home:Documents", "home:Desktop", "home:My Pictures"};

    // Of the ten folders made in the test body, seven have ignored names and three remain. Their
    // expected order is the alphabetical one reversed: storage, mnt, data.
    QTest::newRow("android, all folders") << false << "true" << QStringList{}
                                          << QStringList{"fs:/storage", "fs:/mnt", "fs:/data"};
    QTest::newRow("android, all folders in another case")
        << false << "TrUe" << QStringList{} << QStringList{"fs:/storage", "fs:/mnt", "fs:/data"};
    // The root list names only data and proc. proc is dropped, data stays, and storage and mnt are
    // appended after it, because they must be candidates even when the platform does not list
    // them.
    QTest::newRow("storage and mnt added when not among the roots")
        << false << "true" << QStringList{"data", "proc"}
        << QStringList{"fs:/data", "fs:/storage", "fs:/mnt"};
    QTest::newRow("windows ignores all folders") << true << "true" << QStringList{} << typical;
    QTest::newRow("other value") << false << "yes" << QStringList{} << typical;
    QTest::newRow("no value") << false << QString() << QStringList{} << typical;
}

void tst_FolderDiscovery::candidateRoots()
{
    QFETCH(bool, windows);
    QFETCH(QString, backupAllFolders);
    QFETCH(QStringList, rootNames);
    QFETCH(QStringList, expected);

    DeviceHost host(windows ? DeviceHost::Platform::Windows : DeviceHost::Platform::Android);
    for (const char *name : {"android", "d", "data", "etc", "mnt", "proc", "storage", "sys",
                             "system", "vendor"}) {
        DeviceHost::makeFolder(host.fs(QLatin1Char('/') + QLatin1String(name)));
    }
    // Without this call the host lists what really lies in fs/, which is why an empty column means
    // every folder there.
    if (!rootNames.isEmpty()) {
        host.setRootNames(rootNames);
    }
    // Home: one typical folder in another case, one folder that is not typical and a file
    // with a typical name.
    DeviceHost::makeFolder(host.home(QStringLiteral("My Pictures")));
    DeviceHost::makeFolder(host.home(QStringLiteral("Photos")));
    DeviceHost::makeFile(host.home(QStringLiteral("music")));

    QStringList expectedPaths = fixedRoots(host);
    for (const QString &spec : std::as_const(expected)) {
        expectedPaths.append(resolve(host, spec));
    }
    QCOMPARE(pathsOf(FolderDiscovery::candidateRoots(backupAllFolders)), expectedPaths);
}

// The order in which a directory lists its entries is up to the platform, so the expected list is
// read from the same listing(), backwards, instead of being written out.
void tst_FolderDiscovery::homeFoldersAreTakenFromTheLastListedToTheFirst()
{
    DeviceHost host;
    for (const char *name : {"Music", "Downloads", "Movies", "Sites", "Public"}) {
        DeviceHost::makeFolder(host.home(QLatin1String(name)));
    }
    QStringList expected;
    const QList<FileHandle> listing = FileHandle(host.homeDirectory()).listing();
    for (auto it = listing.crbegin(); it != listing.crend(); ++it) {
        expected.append(it->info().filePath());
    }
    // The first six entries are the four fixed roots, Documents and Desktop; what follows comes
    // from the home folder's listing.
    QCOMPARE(pathsOf(FolderDiscovery::candidateRoots(QString())).mid(6), expected);
}

void tst_FolderDiscovery::platformFailuresAreLoggedAndTheListGoesOn_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("backupAllFolders");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("logged");

    // Only Desktop is missing from the expected list. Documents before it and Music after it show
    // that the failure does not end the search.
    QTest::newRow("desktop") << int(DeviceHost::Failure::Desktop) << QString()
                             << QStringList{"home:Documents", "home:Music"}
                             << "the desktop directory is not available";
    // Only the four fixed roots remain. Even /storage, which the test creates, is not added when
    // the root directories cannot be listed.
    QTest::newRow("root directories") << int(DeviceHost::Failure::RootDirectories) << "true"
                                      << QStringList{} << "the root directories cannot be listed";
}

void tst_FolderDiscovery::platformFailuresAreLoggedAndTheListGoesOn()
{
    QFETCH(int, failure);
    QFETCH(QString, backupAllFolders);
    QFETCH(QStringList, expected);
    QFETCH(QString, logged);

    DeviceHost host;
    DeviceHost::makeFolder(host.home(QStringLiteral("Music")));
    DeviceHost::makeFolder(host.fs(QStringLiteral("/storage")));
    // Set after the folders are made and before candidateRoots() runs, so that the failure is met
    // during the search.
    host.setFailure(DeviceHost::Failure(failure));

    QStringList expectedPaths = fixedRoots(host);
    for (const QString &spec : std::as_const(expected)) {
        expectedPaths.append(resolve(host, spec));
    }
    QCOMPARE(pathsOf(FolderDiscovery::candidateRoots(backupAllFolders)), expectedPaths);
    QVERIFY2(Log::read().contains(logged), qPrintable(Log::read()));
}

// No host and no folder is made for these rows, so the answers have to come from the names in the
// path alone.
void tst_FolderDiscovery::hasParentToIgnore_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ignored");

    QTest::newRow("android data") << "/storage/sdcard0/Android/data/x/files/a.jpg" << true;
    QTest::newRow("thumbnails") << "/storage/sdcard0/DCIM/.thumbnails/a.jpg" << true;
    // "cache" and "thumbnail" match anywhere in a folder's name and in either case, so
    // "ImageCache" is ignored.
    QTest::newRow("name containing cache") << "/storage/sdcard0/ImageCache/a.jpg" << true;
    QTest::newRow("name containing thumbnail") << "/storage/sdcard0/MyThumbnails2/a.jpg" << true;
    QTest::newRow("gallery package") << "/storage/sdcard0/com.android.gallery3d/a.jpg" << true;
    // The ignored name is four levels above the file, past deep, photos and media, so the test has
    // to climb on to the top of the path.
    QTest::newRow("high ancestor") << "/system/media/photos/deep/a.jpg" << true;
    QTest::newRow("camera") << "/storage/sdcard0/DCIM/Camera/a.jpg" << false;
    // Only the names above the path count: here storage and sdcard0. The next row goes one level
    // deeper, and the same folder becomes an ignored parent.
    QTest::newRow("folder named cache itself") << "/storage/sdcard0/cache" << false;
    QTest::newRow("inside the folder named cache") << "/storage/sdcard0/cache/a.jpg" << true;
    QTest::newRow("own name is not tested") << "/storage/sdcard0/proc" << false;
    // Names other than the two substrings must match as a whole: "androids" is not "android" and
    // "dd" is not "d".
    QTest::newRow("similar names") << "/storage/sdcard0/androids/dd/a.jpg" << false;
    QTest::newRow("root") << "/" << false;

    // Every ignored name and both substrings of the folder-discovery rules, each as the parent
    // of a file and as a folder higher up (in capitals there: names compare in lower case).
    const QStringList ignoredNames{".thumbnails", ".plugins", ".metadata", "com.android.gallery3d",
                                   "com.android.browser", "proc", "sys", "system", "android", "d",
                                   "tasks", "vendor", "etc", "xthumbnailx", "xcachex"};
    // 15 names give 30 rows. The last two names wrap a substring in x, so a comparison of whole
    // names would miss them.
    for (const QString &name : ignoredNames) {
        QTest::addRow("%s as the parent", qPrintable(name))
            << "/storage/sdcard0/" + name + "/a.jpg" << true;
        QTest::addRow("%s as an ancestor", qPrintable(name))
            << "/storage/sdcard0/" + name.toUpper() + "/sub/deeper/a.jpg" << true;
    }
}

void tst_FolderDiscovery::hasParentToIgnore()
{
    QFETCH(QString, path);
    QFETCH(bool, ignored);
    QCOMPARE(FolderDiscovery::hasParentToIgnore(FileHandle(path)), ignored);
    // A handle without a path has no parent, and the answer is false.
    QVERIFY(!FolderDiscovery::hasParentToIgnore(FileHandle()));
}

void tst_FolderDiscovery::listingOrderAndExclusions()
{
    DeviceHost host;
    const QString card = host.fs(QStringLiteral("/storage/sdcard0"));
    // makeFolder() creates the folders on the way too, so A exists without a call of its own and
    // has to be listed.
    DeviceHost::makeFolder(card + QStringLiteral("/A/B"));
    DeviceHost::makeFolder(card + QStringLiteral("/Android/data/x"));
    DeviceHost::makeFolder(card + QStringLiteral("/A/B/etc/deeper"));

    // Roots from the last to the first, each followed by its subfolders from the last found to
    // the first; roots that do not exist are listed too. Android and etc are left out with
    // everything below them.
    const QStringList expected = {
        host.home(QStringLiteral("Desktop")),
        host.home(QStringLiteral("Documents")),
        card,
        card + QStringLiteral("/A/B"),
        card + QStringLiteral("/A"),
        host.fs(QStringLiteral("/storage/external_SD/DCIM/Camera")),
        host.fs(QStringLiteral("/storage/external_SD/DCIM")),
        host.fs(QStringLiteral("/storage/external_SD")),
    };
    // With no setting the roots are the four fixed ones, then Documents and Desktop, so Desktop
    // comes first here. Below the card the walk finds A and then A/B, which end up as A/B, A after
    // the card.
    QCOMPARE(pathsOf(FolderDiscovery::getFoldersToProcess(QString())), expected);
}

// With all folders chosen, getFoldersToProcess() lists /vendor although candidateRoots() does not
// return it. The exception therefore belongs to the listing and must not move into the roots.
// /proc gets no such exception.
void tst_FolderDiscovery::listingKeepsVendorRootButNotItsSubfolders()
{
    DeviceHost host;
    host.setRootNames({QStringLiteral("vendor"), QStringLiteral("proc")});
    DeviceHost::makeFolder(host.fs(QStringLiteral("/vendor/lib")));
    DeviceHost::makeFolder(host.fs(QStringLiteral("/proc/1")));

    const QStringList listing = pathsOf(FolderDiscovery::getFoldersToProcess(QStringLiteral("true")));
    QVERIFY(listing.contains(host.fs(QStringLiteral("/vendor"))));
    QVERIFY(!listing.contains(host.fs(QStringLiteral("/vendor/lib"))));
    QVERIFY(!listing.contains(host.fs(QStringLiteral("/proc"))));
    QVERIFY(!pathsOf(FolderDiscovery::candidateRoots(QStringLiteral("true")))
                 .contains(host.fs(QStringLiteral("/vendor"))));
}

void tst_FolderDiscovery::foldersWithEqualKeysAreListedOnce()
{
    DeviceHost host;
    const QString card = host.fs(QStringLiteral("/storage/sdcard0"));
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1600000000);
    // The time is set explicitly, since two folders made one after the other could differ in it
    // and then have different keys.
    DeviceHost::setModified(DeviceHost::makeFolder(card + QStringLiteral("/one/Trip")), time);
    DeviceHost::setModified(DeviceHost::makeFolder(card + QStringLiteral("/two/Trip")), time);
    // The precondition of the test: with different keys both folders would rightly be listed, and
    // the counts below would say nothing about duplicates.
    QCOMPARE(FileHandle(card + QStringLiteral("/one/Trip")).identityKey(),
             FileHandle(card + QStringLiteral("/two/Trip")).identityKey());

    // The caller owns this map and the walk fills it. It ends with one entry for each folder
    // returned, and the starting folder is not among them.
    QHash<QString, FileHandle> listed;
    const QStringList below = pathsOf(FolderDiscovery::getSubFolders(FileHandle(card), listed));
    // Which of the two stays depends on the order of the directory listing, so only the count is
    // tested.
    QCOMPARE(below.filter(QStringLiteral("/Trip")).size(), 1);
    // one, two and a single Trip.
    QCOMPARE(below.size(), 3);
    QCOMPARE(listed.size(), 3);
}

void tst_FolderDiscovery::listingEndsOnALinkCycle()
{
    DeviceHost host;
    const QString card = host.fs(QStringLiteral("/storage/sdcard0"));
    DeviceHost::makeFolder(card + QStringLiteral("/A/B"));
    // "up" leads back to the card and "side" to A, so a walk that followed them without a check
    // would go round through A/B/up/A/B/up without end. Neither link may appear in the result.
    QVERIFY(QFile::link(card, card + QStringLiteral("/A/B/up")));
    QVERIFY(QFile::link(card + QStringLiteral("/A"), card + QStringLiteral("/A/B/side")));

    QHash<QString, FileHandle> listed;
    const QStringList below = pathsOf(FolderDiscovery::getSubFolders(FileHandle(card), listed));
    QCOMPARE(below, (QStringList{card + QStringLiteral("/A"), card + QStringLiteral("/A/B")}));
}

void tst_FolderDiscovery::linuxDesktopWalksOnlyTheUsersFolders_data()
{
    QTest::addColumn<QString>("backupAllFolders");
    QTest::addColumn<QStringList>("media"); // removable media folders that exist
    QTest::addColumn<QStringList>("expected");

    // Unlike on the other platforms, no fixed roots come first: these six are the whole list.
    const QStringList xdg = {"home:Desktop", "home:Documents", "home:Downloads",
                             "home:Music", "home:Pictures", "home:Videos"};
    QTest::newRow("typical folders are the XDG folders") << "false" << QStringList{} << xdg;
    // Home is now walked as a whole instead of by its typical folders, and media folders are added
    // only where they exist, as the next row shows.
    QTest::newRow("all folders: home and the mounted media")
        << "true" << QStringList{"/media/user", "/run/media/user", "/mnt"}
        << QStringList{"home:", "fs:/media/user", "fs:/run/media/user", "fs:/mnt"};
    QTest::newRow("all folders without media") << "true" << QStringList{} << QStringList{"home:"};
}

void tst_FolderDiscovery::linuxDesktopWalksOnlyTheUsersFolders()
{
    QFETCH(QString, backupAllFolders);
    QFETCH(QStringList, media);
    QFETCH(QStringList, expected);
    DeviceHost host(DeviceHost::Platform::Linux);
    // Folders that a walk from the root of the file system would find, another user's home among
    // them. /storage/sdcard0 is a fixed root on Android and must not be one here.
    for (const char *system : {"/usr/lib", "/proc/1", "/dev", "/tmp", "/storage/sdcard0", "/home/other"}) {
        DeviceHost::makeFolder(host.fs(QLatin1String(system)));
    }
    for (const QString &folder : std::as_const(media)) {
        DeviceHost::makeFolder(host.fs(folder) + QStringLiteral("/stick"));
    }
    DeviceHost::makeFolder(host.home(QStringLiteral("Pictures/Trip")));
    // A link out of the user's folders is not followed, as in a run's walk.
    QVERIFY(QFile::link(host.fs(QStringLiteral("/")), host.home(QStringLiteral("Pictures/root"))));
    QStringList resolved;
    for (const QString &spec : std::as_const(expected)) {
        resolved.append(resolve(host, spec));
    }

    QCOMPARE(pathsOf(FolderDiscovery::candidateRoots(backupAllFolders)), resolved);
    // The diagnostic listing shows the same folders and what lies below them, nothing else.
    const QStringList listed = pathsOf(FolderDiscovery::getFoldersToProcess(backupAllFolders));
    // Comes before the loop because an empty listing would pass each check in it.
    QVERIFY(listed.contains(host.home(QStringLiteral("Pictures/Trip"))));
    for (const QString &path : listed) {
        // The user's home lies outside fs(), so without media no listed path may begin there. The
        // link in Pictures points exactly there, and following it would fail this check.
        QVERIFY2(!path.startsWith(host.fs(QStringLiteral("/"))) || !media.isEmpty(), qPrintable(path));
        QVERIFY2(!path.contains(QLatin1String("/usr")) && !path.contains(QLatin1String("/proc"))
                     && !path.contains(QLatin1String("/storage")),
                 qPrintable(path));
    }
}

QTEST_GUILESS_MAIN(tst_FolderDiscovery)
#include "tst_FolderDiscovery.moc"
