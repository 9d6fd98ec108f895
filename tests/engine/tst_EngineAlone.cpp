// The layers from base to server access, linked whole without the views, the window or the
// front ends: a call from them into a layer above fails to link this suite. Without an
// application object their services fall back to what a program without a window does.
#include <QTest>

#include "base/Alert.h"
#include "base/Log.h"
#include "base/SourceMap.h"
#include "base/StatusLineService.h"
#include "soap/StorageWebServiceService.h"

class tst_EngineAlone : public QObject
{
    Q_OBJECT

private slots:
    void dialogsGoToTheClientLogWithoutAWindow()
    {
        Log::clear();
        bool answered = false;
        Alert::show(QStringLiteral("Switch servers?"), QString(), Alert::YES | Alert::NO, nullptr,
                    [&answered](unsigned) { answered = true; });
        QVERIFY(Log::read().contains(QStringLiteral("dialog: Switch servers?")));
        QCoreApplication::processEvents();
        QVERIFY(!answered);
    }

    void statusLineReachesTheInstalledDisplay()
    {
        StatusLineService::setBusyEffect(QStringLiteral("before any display")); // goes nowhere
        QStringList shown;
        StatusLineService::install([&shown](const QString &text) { shown.append(text); },
                                   [&shown] { shown.append(QStringLiteral("<normal>")); });
        StatusLineService::setBusyEffect(QStringLiteral("Uploading..."));
        StatusLineService::setNormalEffect();
        StatusLineService::install({}, {});
        QCOMPARE(shown, (QStringList{QStringLiteral("Uploading..."), QStringLiteral("<normal>")}));
    }

    void callMapFoundThroughItsWebServiceClient()
    {
        StorageWebServiceService service(QStringLiteral("http://127.0.0.1:1/axis/services/StorageWebService"));
        service.setNameValues({{QStringLiteral("id"), QStringLiteral("42")},
                               {QStringLiteral("name"), QStringLiteral("Photos")}});
        QCOMPARE(SourceMap::getSourceId(&service), QStringLiteral("42"));
        QCOMPARE(SourceMap::getSourceName(&service), QStringLiteral("Photos"));
        QVERIFY(SourceMap::getSourceFiles(&service).isEmpty());
        QObject other;
        QVERIFY(!SourceMap::getSourceObject(QStringLiteral("id"), &other).isValid());
    }
};

QTEST_GUILESS_MAIN(tst_EngineAlone)
#include "tst_EngineAlone.moc"
