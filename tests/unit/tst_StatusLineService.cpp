/*
 * Replays scripted status changes without a pause between them and compares what reached the two
 * installed handlers with the expected list. The handlers append to one list, so the order of
 * texts and clearings is checked along with their content. The service is reached through static
 * calls and keeps its handlers and interval between rows, which is why each row installs its own
 * and the cleanup puts them back.
 */
#include "base/StatusLineService.h"

#include <QtTest>

// What the status line shows for a quick succession of changes: each step is "frequent TEXT",
// "frequent clear", "busy TEXT" or "clear", given one right after the other.
class tst_StatusLineService : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void quickChangesEndOnTheLatest_data();
    void quickChangesEndOnTheLatest();
};

namespace {
// Stands in the list for a call of the clearing handler; no step uses it as a text.
const QString CLEARED = QStringLiteral("<cleared>");
constexpr int INTERVAL_MS = 40;
}

void tst_StatusLineService::cleanup()
{
    // The handlers capture a local list of the test by reference, so they must not stay installed
    // once the row is over.
    StatusLineService::install({}, {});
    StatusLineService::setFrequentInterval(StatusLineService::FREQUENT_INTERVAL_MS);
}

void tst_StatusLineService::quickChangesEndOnTheLatest_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("a burst shows its first text at once and its last one after the interval")
        << INTERVAL_MS << QStringList{"frequent 1/3", "frequent 2/3", "frequent 3/3"}
        << QStringList{"1/3", "3/3"};
    QTest::newRow("a burst that ends in a clearing ends cleared")
        << INTERVAL_MS << QStringList{"frequent 1/3", "frequent 2/3", "frequent clear"}
        << QStringList{"1/3", CLEARED};
    QTest::newRow("a text given at once drops the frequent one not yet shown")
        << INTERVAL_MS << QStringList{"frequent 1/3", "frequent 2/3", "busy Uploading..."}
        << QStringList{"1/3", "Uploading..."};
    QTest::newRow("a clearing given at once drops the frequent one not yet shown")
        << INTERVAL_MS << QStringList{"frequent 1/3", "frequent 2/3", "clear"}
        << QStringList{"1/3", CLEARED};
    // Here 2/3 is held back, not shown, although the text before it was an immediate one; 3/3 then
    // takes its place.
    QTest::newRow("a frequent text after one given at once still waits for the interval")
        << INTERVAL_MS << QStringList{"frequent 1/3", "busy Uploading...", "frequent 2/3", "frequent 3/3"}
        << QStringList{"1/3", "Uploading...", "3/3"};
    QTest::newRow("without an interval every change is shown")
        << 0 << QStringList{"frequent 1/3", "frequent 2/3", "frequent clear"}
        << QStringList{"1/3", "2/3", CLEARED};
}

void tst_StatusLineService::quickChangesEndOnTheLatest()
{
    QFETCH(int, interval);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);

    QStringList texts;
    int built = 0;
    StatusLineService::install([&texts](const QString &text) { texts.append(text); },
                               [&texts] { texts.append(CLEARED); });
    StatusLineService::setFrequentInterval(interval);
    for (const QString &step : std::as_const(steps)) {
        // Everything after the first space: "frequent 1/3" gives "1/3", while "clear" gives an
        // empty text that its branch doesn't use.
        const QString text = step.section(QLatin1Char(' '), 1);
        // Has to come before the prefix test, which would match this step too and show "clear" as
        // a text.
        if (step == QLatin1String("frequent clear")) {
            StatusLineService::setFrequentNormalEffect();
        } else if (step.startsWith(QLatin1String("frequent "))) {
            // The text is captured by value because the service may call the builder after this
            // turn of the loop has ended.
            StatusLineService::setFrequentBusyEffect([text, &built] {
                ++built;
                return text;
            });
        } else if (step.startsWith(QLatin1String("busy "))) {
            StatusLineService::setBusyEffect(text);
        } else {
            StatusLineService::setNormalEffect();
        }
    }
    // Well after the interval has ended: a change held back has been shown by then, or dropped.
    bool later = false;
    QTimer::singleShot(3 * INTERVAL_MS, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(texts, shown);
    // A frequent text is built only to be shown.
    const qsizetype frequentShown = std::count_if(shown.cbegin(), shown.cend(), [&steps](const QString &text) {
        // Only texts that came from a frequent step count: "3/3" matches "frequent 3/3", but
        // "Uploading..." and the clearing mark match no step. In the first row two builds are
        // expected for three steps.
        return steps.contains(QStringLiteral("frequent ") + text);
    });
    QCOMPARE(built, int(frequentShown));
}

QTEST_GUILESS_MAIN(tst_StatusLineService)
#include "tst_StatusLineService.moc"
