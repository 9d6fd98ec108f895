/*
 * Asks for a trouble colour under four palettes and measures it against both backgrounds of each.
 * The measuring function is the one under test too, so a separate case pins it to pairs whose
 * ratio is known.
 */
#include "tabs/StateColours.h"

#include <QtTest>

// The colour of trouble reads well (4.5:1 at least) on the background of light and dark themes.
class tst_StateColours : public QObject
{
    Q_OBJECT

private slots:
    void troubleIsReadableOnLightAndDark_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("window");
        QTest::newRow("white") << QColor(Qt::white) << QColor(0xef, 0xef, 0xef);
        QTest::newRow("light grey") << QColor(0xf5, 0xf5, 0xf5) << QColor(0xe0, 0xe0, 0xe0);
        QTest::newRow("dark grey") << QColor(0x2b, 0x2b, 0x2b) << QColor(0x35, 0x35, 0x35);
        QTest::newRow("black") << QColor(Qt::black) << QColor(0x1e, 0x1e, 0x1e);
    }

    void troubleIsReadableOnLightAndDark()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, window);
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Window, window);
        const QColor red = StateColours::trouble(palette);
        QVERIFY2(StateColours::contrast(red, base) >= 4.5, qPrintable(red.name()));
        QVERIFY2(StateColours::contrast(red, window) >= 4.5, qPrintable(red.name()));
        // Contrast alone would let plain black or white pass, so the red channel must also exceed
        // both others.
        QVERIFY(red.red() > red.green() && red.red() > red.blue());
    }

    void contrastMatchesKnownPairs()
    {
        // Ratios are scaled by ten and rounded to compare as integers: 21:1 gives 210, two equal
        // colours 1:1 give 10.
        QCOMPARE(qRound(StateColours::contrast(Qt::black, Qt::white) * 10), 210);
        QCOMPARE(qRound(StateColours::contrast(Qt::white, Qt::white) * 10), 10);
    }
};

QTEST_MAIN(tst_StateColours)
#include "tst_StateColours.moc"
