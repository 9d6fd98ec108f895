/*
 * Checks how a list of arguments becomes a run mode with its settings, and how dialogs are
 * answered when nobody is there to click. The first half passes argument lists to
 * CommandLine::parse() and compares the resulting mode, error text and fields. The second half
 * takes the Answer values such a line can carry and uses them as the policy of a
 * HeadlessPresenter. No test keeps state for another: each row parses its own line or builds its
 * own presenter.
 */
#include "base/Alert.h"
#include "headless/CommandLine.h"
#include "headless/HeadlessPresenter.h"

#include <QtTest>

// Lets the enum be stored in a QVariant, which is how Qt Test keeps the values of its data
// columns.
Q_DECLARE_METATYPE(CommandLine::Mode)
Q_DECLARE_METATYPE(CommandLine::Answer)

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void mode_data();
    void mode();
    void headlessOptionsAndLaunchArgumentsKeepTheirOrder();
    void presenterAnswersByPolicy_data();
    void presenterAnswersByPolicy();
};

// The lists hold the arguments without the program name. Rows come in valid and invalid pairs
// where a rule has two sides, such as restore with and without --to.
void tst_CommandLine::mode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");

    using Mode = CommandLine::Mode;
    QTest::newRow("nothing: the window") << QStringList() << Mode::Window;
    QTest::newRow("launch arguments only: the window")
        << QStringList{"-server:h:80", "-loginId:bob", "stray"} << Mode::Window;
    // --config is accepted without --headless, unlike --answer and --deep further down.
    QTest::newRow("--config is for the window too") << QStringList{"--config", "/x.conf"} << Mode::Window;
    QTest::newRow("headless job") << QStringList{"--headless", "--job", "list-folders"} << Mode::Headless;
    QTest::newRow("help wins over the rest") << QStringList{"--headless", "--help"} << Mode::Help;
    QTest::newRow("version") << QStringList{"--version"} << Mode::Version;
    QTest::newRow("protect password") << QStringList{"--protect-password"} << Mode::ProtectPassword;
    // --protect-password stands alone: combined with a job it is refused rather than one of the
    // two being chosen.
    QTest::newRow("protect password is not a headless job")
        << QStringList{"--protect-password", "--headless", "--job=list-folders"} << Mode::BadUsage;
    QTest::newRow("headless without a known job")
        << QStringList{"--headless", "--job", "format-disk"} << Mode::BadUsage;
    // "yes" is a valid answer, so the missing --headless is what makes this line wrong.
    QTest::newRow("headless option without --headless")
        << QStringList{"--answer", "yes"} << Mode::BadUsage;
    QTest::newRow("value missing at the end") << QStringList{"--config"} << Mode::BadUsage;
    // A value that is present but empty is refused just like one that is missing.
    QTest::newRow("empty config file name") << QStringList{"--config="} << Mode::BadUsage;
    QTest::newRow("unknown option") << QStringList{"--force"} << Mode::BadUsage;
    // A double dash marks an option. With a single dash even a known option name goes to the
    // launch arguments, so the window opens.
    QTest::newRow("single-dash option is a launch argument")
        << QStringList{"-headless"} << Mode::Window;
    // An option may take its value from the next argument or after "=", and --folder may be
    // repeated, here once in each form.
    QTest::newRow("restore into a folder, two device folders")
        << QStringList{"--headless", "--job", "restore", "--capture-queue", "Q", "--to", "/tmp/r",
                       "--folder", "/a", "--folder=/b"}
        << Mode::Headless;
    QTest::newRow("restore without --to") << QStringList{"--headless", "--job", "restore", "--capture-queue", "Q"}
                                          << Mode::BadUsage;
    QTest::newRow("verify without a backup folder") << QStringList{"--headless", "--job", "verify"} << Mode::BadUsage;
    QTest::newRow("verify, deep, repair")
        << QStringList{"--headless", "--job", "verify", "--capture-queue", "Q", "--deep", "--repair"} << Mode::Headless;
    // The rest of the line is complete, so --repair alone causes the refusal; the --to row below
    // works the same way.
    QTest::newRow("--repair is for verify alone")
        << QStringList{"--headless", "--job", "rebuild-cache", "--capture-queue", "Q", "--repair"} << Mode::BadUsage;
    QTest::newRow("--to is for restore alone")
        << QStringList{"--headless", "--job", "verify", "--capture-queue", "Q", "--to", "/tmp"} << Mode::BadUsage;
    QTest::newRow("--deep needs --headless") << QStringList{"--deep"} << Mode::BadUsage;
}

void tst_CommandLine::mode()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    const CommandLine line = CommandLine::parse(arguments);
    QCOMPARE(line.mode, mode);
    // The error text is set exactly when the usage is bad, so a caller can go by either one.
    QCOMPARE(line.error.isEmpty(), mode != CommandLine::Mode::BadUsage);
}

// Mixes launch arguments with options on purpose. Three single-dash texts stand before, between
// and after the options and must come out in that order, with both -server entries kept.
void tst_CommandLine::headlessOptionsAndLaunchArgumentsKeepTheirOrder()
{
    const CommandLine line = CommandLine::parse(
        {"-server:a:1", "--headless", "--job=list-folders", "--capture-queue", "Phone Backups",
         "-server:b:2", "--document-type=Photos", "--batch-name", "--odd name", "--answer", "YES",
         "--verbose", "--config", "/etc/vx.conf", "-password:"});

    QCOMPARE(line.mode, CommandLine::Mode::Headless);
    QCOMPARE(line.job, QStringLiteral("list-folders"));
    QCOMPARE(line.launchArguments, (QStringList{"-server:a:1", "-server:b:2", "-password:"}));
    QCOMPARE(line.captureQueue, QStringLiteral("Phone Backups"));
    QCOMPARE(line.documentType, QStringLiteral("Photos"));
    // The text after an option that takes a value is its value, even when it looks like an option.
    QCOMPARE(line.batchName, QStringLiteral("--odd name"));
    // The line says "YES", so the answer is matched regardless of case.
    QCOMPARE(line.answer, CommandLine::Answer::Yes);
    QVERIFY(line.verbose);
    QCOMPARE(line.configFile, QStringLiteral("/etc/vx.conf"));
}

// A policy names the wished answer, and the dialog may not offer that button. The rows cover both
// the direct match and the button taken instead.
void tst_CommandLine::presenterAnswersByPolicy_data()
{
    QTest::addColumn<CommandLine::Answer>("policy");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("expected");

    using Answer = CommandLine::Answer;
    // With no flags the dialog has just OK, so even a refusing policy ends there. The literal is
    // 0u because a row's value must have exactly the column's type.
    QTest::newRow("message, policy no: its one button") << Answer::No << 0u << Alert::OK;
    QTest::newRow("yes/no, policy yes") << Answer::Yes << (Alert::YES | Alert::NO) << Alert::YES;
    QTest::newRow("yes/no, policy no") << Answer::No << (Alert::YES | Alert::NO) << Alert::NO;
    // There is no Cancel button here, so NO is the nearest refusal; two rows below, a policy of No
    // ends at CANCEL for the same reason.
    QTest::newRow("yes/no, policy cancel: no") << Answer::Cancel << (Alert::YES | Alert::NO) << Alert::NO;
    QTest::newRow("ok/cancel, policy yes: ok") << Answer::Yes << (Alert::OK | Alert::CANCEL) << Alert::OK;
    QTest::newRow("ok/cancel, policy no: cancel") << Answer::No << (Alert::OK | Alert::CANCEL) << Alert::CANCEL;
    // With both NO and CANCEL on offer, the policy takes its own button and not the substitute.
    QTest::newRow("yes/no/cancel, policy cancel")
        << Answer::Cancel << (Alert::YES | Alert::NO | Alert::CANCEL) << Alert::CANCEL;
}

void tst_CommandLine::presenterAnswersByPolicy()
{
    QFETCH(CommandLine::Answer, policy);
    QFETCH(unsigned, flags);
    QFETCH(unsigned, expected);

    DialogPresenter::Dialog dialog;
    dialog.text = QStringLiteral("Are you sure?");
    dialog.buttons = Alert::buttonsFor(flags);
    // First the choice as a plain function, then the same choice through present(), which must
    // agree with it.
    QCOMPARE(HeadlessPresenter::answerFor(policy, dialog), expected);

    // The dialog is printed for the person reading the output, and answered at once.
    QString printed;
    QTextStream err(&printed);
    HeadlessPresenter presenter(policy, err);
    unsigned answered = 0;
    // The answer is read right after this call, so the callback has to run before present()
    // returns.
    presenter.present(dialog, [&answered](unsigned answer) { answered = answer; });
    QCOMPARE(answered, expected);
    QVERIFY2(printed.startsWith(QStringLiteral("dialog: Are you sure?\n")), qPrintable(printed));
}

// No display is needed: the presenter writes to a text stream.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
