/*
 * Builds the application object for window tests and takes it down again, with restart() and the
 * destructor sharing the shutdown in quiet().
 */
#include "ClientUnderTest.h"

#include "access/DataSource.h"

#include <QtTest>

namespace {
constexpr int CALLS_END_MS = 60000;
}

ClientUnderTest::ClientUnderTest()
{
    m_host.setRootNames({QStringLiteral("storage")});
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
}

ClientUnderTest::~ClientUnderTest()
{
    quiet();
}

void ClientUnderTest::restart()
{
    // Without this, make_unique would build the new canvas while the old one still existed.
    quiet();
    m_canvas = std::make_unique<MainCanvas>(MainCanvas::Start::ProfileOnly);
}

void ClientUnderTest::quiet()
{
    m_canvas.reset();
    DataSource *dataSource = DataSource::getInstance();
    dataSource->clearQueue();
    // The wait keeps the event loop running so calls can finish; a timeout only warns, and the
    // logout still follows.
    if (!QTest::qWaitFor([dataSource] { return dataSource->getActiveCallCount() == 0; },
                         CALLS_END_MS))
        qWarning("Calls were still in flight after %d ms.", CALLS_END_MS);
    dataSource->logout();
}
