/*
 * Checks the two rectangle rules, firstGeometry() and onScreen(), as plain arithmetic from data
 * tables, without a window. The last test then goes the whole way with real windows: one is placed
 * by manage(), moved and closed, which leaves window.ini behind, and a second one given to
 * manage() must take the same place.
 */
#include "TemporaryStorageHost.h"
#include "window/WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <QtTest>

// Where the main window opens: a first size that fits small and scaled screens, then the place
// the user left it, kept on screen.
class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void firstSizeFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("minimum");
        // Free areas in device-independent pixels: 1280x720 and 1600x1000 at 100 % and at
        // 200 %, a task bar taken off.
        QTest::newRow("1280x720") << QRect(0, 0, 1280, 680) << QSize(420, 400);
        QTest::newRow("1280x720 at 200 %") << QRect(0, 0, 640, 340) << QSize(420, 300);
        QTest::newRow("1600x1000") << QRect(0, 0, 1600, 960) << QSize(420, 400);
        QTest::newRow("1600x1000 at 200 %") << QRect(0, 0, 800, 480) << QSize(420, 400);
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1000) << QSize(420, 400);
        QTest::newRow("minimum larger than the screen") << QRect(0, 0, 400, 300) << QSize(600, 500);
    }

    // The result lies inside the free area, is centred, and is no smaller than the minimum unless
    // the area is. With 400x300 free and a minimum of 600x500, that leaves exactly 400x300.
    void firstSizeFitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, minimum);
        const QRect geometry = WindowPlacement::firstGeometry(available, minimum);
        QVERIFY2(available.contains(geometry), qPrintable(QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height())));
        QCOMPARE(geometry.center(), available.center());
        QVERIFY(geometry.width() >= qMin(minimum.width(), available.width()));
        QVERIFY(geometry.height() >= qMin(minimum.height(), available.height()));
        // The width passes the preferred one only where the minimum forces it to.
        QVERIFY(geometry.width() <= WindowPlacement::PREFERRED_WIDTH
                || geometry.width() == qMin(minimum.width(), available.width()));
    }

    void keptPlaceComesBackOnScreen_data()
    {
        QTest::addColumn<QRect>("kept");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1280, 680);
        QTest::newRow("on screen") << QRect(100, 50, 600, 500) << QRect(100, 50, 600, 500);
        // The size stays and the place moves just far enough: 1280 - 600 = 680. In the next row
        // -900 also rises to 0, and in the last one the size itself is cut to the screen.
        QTest::newRow("past the right edge") << QRect(1000, 50, 600, 500) << QRect(680, 50, 600, 500);
        QTest::newRow("on a screen that is gone") << QRect(2500, -900, 600, 500) << QRect(680, 0, 600, 500);
        QTest::newRow("larger than the screen") << QRect(0, 0, 2000, 1400) << screen;
    }

    void keptPlaceComesBackOnScreen()
    {
        QFETCH(QRect, kept);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::onScreen(kept, QRect(0, 0, 1280, 680)), expected);
    }

    // The size and place the user gave the window are where it opens the next time.
    void thePlaceIsKeptAcrossARestart()
    {
        // Declared first, so the storage it provides outlasts both windows.
        TemporaryStorageHost host;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Needs a free area of at least 530x460, or the second window could not take this place
        // unchanged.
        const QRect chosen(area.left() + 30, area.top() + 40, 500, 420);
        {
            // The first window is gone at the end of this block, as after a restart, before the
            // second is placed.
            QWidget window;
            WindowPlacement::manage(&window);
            QVERIFY(area.contains(window.geometry()));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(chosen);
            window.close();
        }
        QVERIFY(QFile::exists(host.filePath(QStringLiteral("window.ini"))));
        QWidget again;
        WindowPlacement::manage(&again);
        QCOMPARE(again.geometry(), chosen);
    }
};

QTEST_MAIN(tst_WindowPlacement)
#include "tst_WindowPlacement.moc"
