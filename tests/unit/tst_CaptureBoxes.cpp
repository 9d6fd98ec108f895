// The upload step's boxes without a server: which entry each list selects, the batch name of a
// save, Enter in the batch-name box, and dropping the pending files.
#include "DeviceHost.h"
#include "MemoryDestination.h"
#include "RecordingPresenter.h"
#include "base/Alert.h"
#include "platform/ProfileParameters.h"
#include "backup/BackupRun.h"
#include "backup/BatchUpload.h"
#include "tabs/CaptureBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {
// Nothing selected and an entry with an empty label both come back as an empty string here, since
// QString comparison treats null and empty alike.
QString selectedLabel(const BatchUpload::Box &box)
{
    return box.selection() ? box.selection()->label : QString();
}
} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for each row of a
// data-driven one, so the objects below start fresh each time. listsArrive() is the shared way to
// fill both boxes, and tests that need widgets build a CaptureBoxes on top of m_batch.
class tst_CaptureBoxes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void selectionRules_data();
    void selectionRules();
    void namesAreListedUnchanged();
    void failedListKeepsItsEntriesAndIsShown();
    void batchName_data();
    void batchName();
    void enterAddsTheTypedBatchName();
    void dropAsksOnlyWhenFilesArePending();

private:
    // Both boxes get these labels from the destination (ids counting from 1).
    void listsArrive(const QStringList &labels, bool refresh = false);

    std::unique_ptr<MemoryDestination> m_destination;
    std::unique_ptr<DeviceHost> m_host;
    std::unique_ptr<RecordingPresenter> m_presenter;
    std::unique_ptr<ProfileParameters> m_profile;
    // Unlike its neighbours this is a plain member: init() does not renew it, so one object serves
    // all tests of the run.
    RunControl m_control;
    std::unique_ptr<BackupRun> m_run;
    std::unique_ptr<BatchUpload> m_batch;
};

void tst_CaptureBoxes::init()
{
    // The order matters: m_run is built from the profile and m_control, and m_batch from the run
    // and the destination, so those must exist first.
    m_host = std::make_unique<DeviceHost>();
    m_destination = std::make_unique<MemoryDestination>();
    m_presenter = std::make_unique<RecordingPresenter>();
    m_profile = std::make_unique<ProfileParameters>();
    m_run = std::make_unique<BackupRun>(*m_profile, m_control);
    m_batch = std::make_unique<BatchUpload>(*m_run, *m_destination);
}

// Replaces what the destination offers, then loads it through refresh() or loadLists() and waits
// until the batch reports the lists. The same labels serve as top-level folders, which become the
// capture queues, and as document types.
void tst_CaptureBoxes::listsArrive(const QStringList &labels, bool refresh)
{
    // Earlier folders go first, so that a second call within one test replaces the list instead of
    // adding to it.
    m_destination->clear();
    for (const QString &label : labels)
        m_destination->addFolder(QString(), label);
    m_destination->documentTypes = labels;
    // The spy has to exist before the load starts, or a signal sent early would be missed and the
    // wait below would time out.
    QSignalSpy loaded(m_batch.get(), &BatchUpload::listsLoaded);
    if (refresh)
        m_batch->refresh();
    else
        m_batch->loadLists();
    QVERIFY(loaded.wait(5000));
}

void tst_CaptureBoxes::cleanup()
{
    // The reverse of the dependencies: the batch goes before the destination and the run it was
    // given, and the run before its profile.
    m_batch.reset();
    m_destination.reset();
    m_run.reset();
    m_profile.reset();
    m_presenter.reset();
    m_host.reset();
}

// Each row gives the lists of the first login, those of a later one, and the labels expected after
// the first. An empty typeAtFirst means that no document type is selected at all.
void tst_CaptureBoxes::selectionRules_data()
{
    QTest::addColumn<QStringList>("firstList");
    QTest::addColumn<QStringList>("laterList");
    QTest::addColumn<QString>("queueAtFirst");
    QTest::addColumn<QString>("typeAtFirst");

    // A sole real entry is selected at once in both boxes.
    QTest::newRow("one entry each") << QStringList{"Phone"} << QStringList{"Phone", "Laptop"}
                                    << "Phone" << "Phone";
    // The boxes differ here: the queue box stays on its first entry, while the type box picks an
    // "Unknown". Two of them show which one wins.
    QTest::newRow("several, with Unknown")
        << QStringList{"Photos", "Unknown", "Unknown"} << QStringList{"Photos"} << "--SELECT--"
        << "Unknown";
    QTest::newRow("several, no Unknown")
        << QStringList{"Photos", "Documents"} << QStringList{"Photos"} << "--SELECT--" << QString();
    QTest::newRow("none") << QStringList{} << QStringList{"Photos"} << "--SELECT--" << QString();
}

void tst_CaptureBoxes::selectionRules()
{
    QFETCH(QStringList, firstList);
    QFETCH(QStringList, laterList);
    QFETCH(QString, queueAtFirst);
    QFETCH(QString, typeAtFirst);

    // The first login: nothing was selected before the lists arrived.
    listsArrive(firstList);
    // The extra entry is the "--SELECT--" line at index 0, so real entries count from 1; the row
    // without any labels leaves a list of one.
    QCOMPARE(m_batch->captureQueues().entries.size(), firstList.size() + 1);
    QCOMPARE(m_batch->captureQueues().entries.first(),
             (BatchUpload::Entry{BatchUpload::SELECT_LABEL, BatchUpload::NULL_DATA}));
    QCOMPARE(selectedLabel(m_batch->captureQueues()), queueAtFirst);
    QCOMPARE(selectedLabel(m_batch->documentTypes()), typeAtFirst);
    if (!typeAtFirst.isEmpty()) {
        // The last "Unknown" when there are several.
        QCOMPARE(m_batch->documentTypes().selected,
                 int(firstList.lastIndexOf(typeAtFirst)) + 1);
    }

    // Every later login: refresh() selects the first entry, which the new lists keep.
    listsArrive(laterList, true);
    // This holds even when the later list has a single real entry, which the first login would
    // have selected.
    QCOMPARE(selectedLabel(m_batch->captureQueues()), BatchUpload::SELECT_LABEL);
    QCOMPARE(selectedLabel(m_batch->documentTypes()), BatchUpload::SELECT_LABEL);

    // A chosen entry that the next list no longer holds: the first entry, and no type.
    m_batch->selectCaptureQueue(int(laterList.size()));
    // The size of the list is the index of its last real entry, because index 0 is taken: with
    // "Phone" and "Laptop", 2 selects "Laptop".
    m_batch->selectDocumentType(int(laterList.size()));
    // "Other" is the sole entry and still is not selected, because a selection existed before this
    // load. The two boxes then fall back differently, the queue to its first entry and the type to
    // none.
    listsArrive({"Other"});
    QCOMPARE(selectedLabel(m_batch->captureQueues()), BatchUpload::SELECT_LABEL);
    QCOMPARE(selectedLabel(m_batch->documentTypes()), QString());
}

// Qt can read "&" as a shortcut mark and "<" as markup, so the names use both and must appear in
// the combo box as they are.
void tst_CaptureBoxes::namesAreListedUnchanged()
{
    // Made before the lists arrive, so the widget has to take up entries that are loaded after its
    // construction.
    CaptureBoxes boxes(*m_batch);
    listsArrive({"Tom & Jerry", "a<b"});
    QCOMPARE(boxes.captureQueueComboBox()->itemText(1), QStringLiteral("Tom & Jerry"));
    QCOMPARE(boxes.captureQueueComboBox()->itemText(2), QStringLiteral("a<b"));
    // A choice in the widget reaches the box data.
    boxes.captureQueueComboBox()->setCurrentIndex(2);
    // The data is the folder's id as text; the second label has id 2.
    QCOMPARE(m_batch->captureQueues().selection()->data, QStringLiteral("2"));
}

void tst_CaptureBoxes::failedListKeepsItsEntriesAndIsShown()
{
    listsArrive({"Phone", "Laptop"});
    m_presenter->clear();
    // The empty string is the parent under which listsArrive() adds its folders, so the listing of
    // the capture queues is what fails.
    m_destination->failingListings.insert(QString());
    QSignalSpy loaded(m_batch.get(), &BatchUpload::listsLoaded);
    m_batch->loadLists();
    QVERIFY(loaded.wait(5000));
    QVERIFY(m_batch->listsFailed());
    // "--SELECT--", "Phone" and "Laptop" from the first load are still there.
    QCOMPARE(m_batch->captureQueues().entries.size(), 3);
    QVERIFY2(m_presenter->texts().join(QLatin1Char('\n')).contains(QStringLiteral("listing refused")),
             qPrintable(m_presenter->texts().join(QLatin1Char('\n'))));
}

// A selected value of -1 stands for no list entry, so that the typed text counts; 0 is the
// "%datetime%" entry of the list.
void tst_CaptureBoxes::batchName_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    const QString now = QStringLiteral("2026-03-04 05:06:07");
    QTest::newRow("%datetime% selected") << 0 << QString() << now;
    QTest::newRow("typed, any case") << -1 << "%DateTime%" << now;
    QTest::newRow("typed, empty") << -1 << "" << now;
    QTest::newRow("typed name") << -1 << "Trip & Co" << "Trip & Co";
}

void tst_CaptureBoxes::batchName()
{
    QFETCH(int, selected);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    m_batch->selectBatchName(selected);
    // The text is set after the selection is cleared, and not at all for the row that selects an
    // entry.
    if (selected < 0) {
        m_batch->setBatchNameText(typed);
    }
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    QCOMPARE(m_batch->batchName(at), expected);
    // Single digits gain a leading zero, as in 05:06:07 above, and hours run to 23; seconds are
    // written even when they are zero.
    QCOMPARE(BatchUpload::dateTimeName(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 0))),
             QStringLiteral("2026-12-31 23:59:00"));
}

void tst_CaptureBoxes::enterAddsTheTypedBatchName()
{
    CaptureBoxes boxes(*m_batch);
    QComboBox *box = boxes.batchNameComboBox();
    for (int i = 0; i < 2; ++i) {
        // Without this the second round would type behind the first name and give "TripTrip".
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("Trip"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
    // The same name is added twice on purpose: a QComboBox by default refuses a duplicate on
    // Enter, and here both the batch's list and the widget must hold it.
    QCOMPARE(m_batch->batchNames(), QStringList({"%datetime%", "Trip", "Trip"}));
    QCOMPARE(box->count(), 3);
    QCOMPARE(m_batch->batchName(), QStringLiteral("Trip"));
}

void tst_CaptureBoxes::dropAsksOnlyWhenFilesArePending()
{
    DeviceHost::makeFile(m_host->fs(QStringLiteral("/storage/sdcard0/a.jpg")));
    m_run->importAllFiles();
    QTRY_COMPARE_WITH_TIMEOUT(m_run->files().size(), qsizetype(1), 10000);
    // A listed file does not yet mean that its examination is over, so the test waits for both
    // before it drops anything.
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isExamining(), 10000);
    // Discards dialogs the import may have shown, so that the count below is that of the drop
    // alone.
    m_presenter->clear();

    m_batch->dropAll(true);
    QCOMPARE(m_presenter->count(), 1);
    QCOMPARE(m_presenter->last().text, BatchUpload::DROP_QUESTION);
    QVERIFY(m_presenter->answerLast(Alert::NO));
    // The first question must be closed before the next dropAll(), so that answerLast() reaches
    // the new one.
    QTRY_COMPARE(m_presenter->openCount(), 0);
    QCOMPARE(m_run->files().size(), 1);

    m_batch->dropAll(true);
    QVERIFY(m_presenter->answerLast(Alert::YES));
    QTRY_VERIFY(m_run->files().isEmpty());
    // The tree of pending files has to be emptied along with the list.
    QCOMPARE(m_run->pendingTree().root().childNodes().size(), 0);

    // Nothing pending: dropped at once, without a question.
    m_presenter->clear();
    m_batch->dropAll(true);
    QCOMPARE(m_presenter->count(), 0);
}

// The combo boxes need a GUI application object, which the guiless variant of this macro would not
// create.
QTEST_MAIN(tst_CaptureBoxes)
#include "tst_CaptureBoxes.moc"
