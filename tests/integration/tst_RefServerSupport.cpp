// The test helper that runs refserver: start, listing, fault rules and recording round trips.
#include "RefServer.h"

#include <QJsonArray>
#include <QtTest>

// Each test starts servers of its own, so options and fault rules set in one cannot reach the
// other.
class tst_RefServerSupport : public QObject {
    Q_OBJECT

private slots:
    // Faults and recording are both switched on in the options before the start, since the test
    // uses both kinds of control call.
    void startsWithTheDemoData()
    {
        RefServer server;
        RefServer::Options options;
        options.faults = true;
        options.record = true;
        QVERIFY(server.start(options));
        QVERIFY(server.port() > 0);
        QCOMPARE(server.baseUrl(), QString("http://127.0.0.1:%1").arg(server.port()));
        QJsonArray folders = server.listing()["folders"].toArray();
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders[0].toObject()["name"].toString(), QString("Phone Backups"));
        QCOMPARE(folders[1].toObject()["name"].toString(), QString("Laptop Backups"));

        QVERIFY(server.fault({{"target", "loginTest"}, {"action", "delay"}, {"seconds", 1}}));
        // A rule with an unknown action is refused, so a misspelt rule fails in the test that sets
        // it instead of having no effect.
        QVERIFY(!server.fault({{"target", "loginTest"}, {"action", "explode"}}));
        QVERIFY(server.clearFaults());
        QVERIFY(server.recordedRequests().isEmpty()); // control calls are not recorded
        QVERIFY(server.setAlternativeAddresses({"http://127.0.0.1:1/axis/services/StorageWebService"}));
        server.stop();
        // A stopped server reports port 0, so its old address cannot be mistaken for a live one.
        QCOMPARE(server.port(), quint16(0));
    }

    void tlsAndSideBySide()
    {
        RefServer secure, plain;
        RefServer::Options options;
        options.tls = true;
        options.faults = true;
        QVERIFY(secure.start(options));
        // Started while the first still runs, with default options, which give plain HTTP.
        QVERIFY(plain.start());
        QVERIFY(secure.baseUrl().startsWith("https://127.0.0.1:"));
        QVERIFY(QFile::exists(secure.certificateFile()));
        QVERIFY(secure.fault({{"action", "refuse"}, {"seconds", 0}}));
        QVERIFY(secure.port() != plain.port());
    }
};

QTEST_GUILESS_MAIN(tst_RefServerSupport)
#include "tst_RefServerSupport.moc"
