/*
 * Checks how a setting is looked up in the launch arguments and the XML profile, and how a changed
 * setting reaches the profile file. The lookup tests hand ProfileParameters a parsed document and
 * the host a list of arguments, then ask by name. The setter tests parse the file on disk afresh,
 * so a change that stayed in memory is noticed. Each test creates its TemporaryStorageHost before
 * the ProfileParameters, and what is written under the host's path is what the parameters read.
 */
#include "TemporaryStorageHost.h"
#include "TestFiles.h"
#include "platform/LocalProfile.h"
#include "platform/ProfileParameters.h"

#include <QtTest>

#include <functional>

namespace {
// An empty string gives a null document, which is how the data rows express that there is no
// profile at all.
QDomDocument parse(const QString &xml)
{
    QDomDocument document;
    if (!xml.isEmpty()) {
        document.setContent(xml);
    }
    return document;
}

// The top-level elements of the document, as "name=text" in document order.
QStringList topLevel(const QDomDocument &document)
{
    // The text includes that of nested elements, so a list holding the values a and b appears as
    // "loginIds=ab", and an element without content as its name followed by "=".
    QStringList names;
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        names.append(e.tagName() + QLatin1Char('=') + e.text());
    }
    return names;
}

// The file is read on every call, so the result shows what is on disk at that moment. A missing or
// unparsable file ends up as an empty list in topLevel.
QDomDocument fileDocument()
{
    QDomDocument document;
    document.setContent(TestFiles::contentOf(LocalProfile::filePath(LocalProfile::mainProfileName())));
    return document;
}
}

class tst_ProfileParameters : public QObject
{
    Q_OBJECT

private slots:
    void getParameterValue_data();
    void getParameterValue();
    void getParameterValues_data();
    void getParameterValues();
    void namedAccessors_data();
    void namedAccessors();
    void setValueReplacesEveryElementOfThatName();
    void setValuesSkipsEmptyAndMissingItems();
    void setValueWithoutDocumentStartsFromFileOrDefault_data();
    void setValueWithoutDocumentStartsFromFileOrDefault();
    void unchangedSettingIsNotWrittenAgain_data();
    void unchangedSettingIsNotWrittenAgain();
    void valuesRoundTripThroughTheFile_data();
    void valuesRoundTripThroughTheFile();
};

void tst_ProfileParameters::getParameterValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "<null>" for nothing

    const QString null = QStringLiteral("<null>");
    const QString serverP = QStringLiteral("<p><server>p:1</server></p>");
    QTest::newRow("argument name ignores case, value keeps it")
        << QStringList{"-LOGINID:Bob"} << QString() << "-loginId" << "Bob";
    QTest::newRow("colon must follow the name directly")
        << QStringList{"-serverx:h"} << QString() << "-server" << null;
    QTest::newRow("first of two arguments wins, value keeps its colons")
        << QStringList{"-server:a:1", "-server:b:2"} << QString() << "-server" << "a:1";
    // An empty value after the colon still counts as given: it hides p:1 from the profile and
    // comes back empty, not null.
    QTest::newRow("empty argument value is returned; profile not consulted")
        << QStringList{"-server:"} << serverP << "-server" << "";
    QTest::newRow("argument before profile")
        << QStringList{"-server:a"} << serverP << "-server" << "a";
    // The first argument lacks the colon and the second the dash, so neither matches "-server" and
    // the profile's p:1 is used.
    QTest::newRow("argument without colon is ignored")
        << QStringList{"-server", "server:x"} << serverP << "-server" << "p:1";
    QTest::newRow("profile element name ignores case")
        << QStringList() << "<p><Server>h:80</Server></p>" << "-server" << "h:80";
    // The search stops at the first element of the name even if it is empty. Unlike an empty
    // argument, an empty element gives null.
    QTest::newRow("empty element first gives nothing, later one not consulted")
        << QStringList() << "<p><server/><server>h</server></p>" << "-server" << null;
    QTest::newRow("text inside child elements does not count")
        << QStringList() << "<p><server><value>h</value></server></p>" << "-server" << null;
    // Only the text nodes directly under the element are joined: "a" and "c" count, the "b" inside
    // the child does not.
    QTest::newRow("own text around a child element counts")
        << QStringList() << "<p><server>a<x>b</x>c</server></p>" << "-server" << "ac";
    QTest::newRow("nested element of that name is not top-level")
        << QStringList() << "<p><x><server>h</server></x></p>" << "-server" << null;
    QTest::newRow("no argument and no profile")
        << QStringList() << QString() << "-server" << null;
    // The argument ":x" is an empty name followed by a colon, so a plain prefix comparison would
    // return "x". An empty name has to give nothing.
    QTest::newRow("empty name") << QStringList{":x"} << serverP << "" << null;
}

void tst_ProfileParameters::getParameterValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, profile);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    TemporaryStorageHost host;
    host.setLaunchArguments(arguments);
    ProfileParameters parameters;
    parameters.setDocument(parse(profile));

    const QString value = parameters.getParameterValue(name);
    // QString compares null and empty as equal, so QCOMPARE alone could not tell "not set" from
    // "set to nothing". Nullness is therefore checked on its own in both branches.
    if (expected == QLatin1String("<null>")) {
        QVERIFY2(value.isNull(), qPrintable(value));
    } else {
        QVERIFY(!value.isNull());
        QCOMPARE(value, expected);
    }
}

void tst_ProfileParameters::getParameterValues_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("expected");

    // Three rules in one row: the element name ignores case, the child's tag name does not matter,
    // so <other> gives "c", and the empty <value/> adds no item.
    QTest::newRow("items of every element of that name, in document order")
        << "<p><loginIds><value>a</value></loginIds><server>s</server>"
           "<LOGINIDS><value>b</value><other>c</other><value/></LOGINIDS></p>"
        << "loginIds" << QStringList{"a", "b", "c"};
    QTest::newRow("own text of the element is not an item")
        << "<p><loginIds>x<value>a</value></loginIds></p>" << "loginIds" << QStringList{"a"};
    QTest::newRow("no such element") << "<p><server>s</server></p>" << "loginIds" << QStringList();
    QTest::newRow("no profile") << QString() << "loginIds" << QStringList();
    QTest::newRow("empty key") << "<p><loginIds><value>a</value></loginIds></p>" << ""
                               << QStringList();
}

void tst_ProfileParameters::getParameterValues()
{
    QFETCH(QString, profile);
    QFETCH(QString, key);
    QFETCH(QStringList, expected);

    TemporaryStorageHost host;
    ProfileParameters parameters;
    parameters.setDocument(parse(profile));
    QCOMPARE(parameters.getParameterValues(key), expected);
}

void tst_ProfileParameters::namedAccessors_data()
{
    using Accessor = std::function<QString(const ProfileParameters &)>;
    // The accessors are held as std::function so that member functions can be passed as column
    // values; the test function has to fetch the column with the same type.
    QTest::addColumn<Accessor>("accessor");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("element");

    QTest::newRow("login id") << Accessor(&ProfileParameters::getLoginId) << "-loginId" << "loginId";
    QTest::newRow("server") << Accessor(&ProfileParameters::getServer) << "-server" << "server";
    QTest::newRow("secure") << Accessor(&ProfileParameters::getSecure) << "-secure" << "secure";
    QTest::newRow("environment")
        << Accessor(&ProfileParameters::getEnvironment) << "-environment" << "environment";
    QTest::newRow("backup all folders")
        << Accessor(&ProfileParameters::getBackupAllFolders) << "-backupAllFolders"
        << "backupAllFolders";
    QTest::newRow("process limit")
        << Accessor(&ProfileParameters::getSetProcessLimit) << "-processLimit" << "processLimit";
}

void tst_ProfileParameters::namedAccessors()
{
    using Accessor = std::function<QString(const ProfileParameters &)>;
    QFETCH(Accessor, accessor);
    QFETCH(QString, argument);
    QFETCH(QString, element);

    TemporaryStorageHost host;
    ProfileParameters parameters;
    parameters.setDocument(parse(QStringLiteral("<p><%1>fromProfile</%1></p>").arg(element)));
    QCOMPARE(accessor(parameters), QStringLiteral("fromProfile"));
    // The arguments change after the object was built and already asked once, so an accessor has
    // to look them up on each call. The upper-case name shows again that case is ignored.
    host.setLaunchArguments({argument.toUpper() + QStringLiteral(":fromArgument")});
    QCOMPARE(accessor(parameters), QStringLiteral("fromArgument"));
}

void tst_ProfileParameters::setValueReplacesEveryElementOfThatName()
{
    TemporaryStorageHost host;
    ProfileParameters parameters;
    parameters.setDocument(parse(
        QStringLiteral("<vxbackupprofile><Server>a</Server><loginId>u</loginId>"
                       "<server>b</server></vxbackupprofile>")));

    // Both <Server> and <server> are removed and one new element is added at the end. That is why
    // loginId comes first in the expected list although it stood between them.
    parameters.setLocalProfileValue(QStringLiteral("server"), QStringLiteral("h:443"));

    const QStringList expected{"loginId=u", "server=h:443"};
    QCOMPARE(topLevel(parameters.document()), expected);
    QCOMPARE(topLevel(fileDocument()), expected);
}

void tst_ProfileParameters::setValuesSkipsEmptyAndMissingItems()
{
    TemporaryStorageHost host;
    ProfileParameters parameters;
    parameters.setDocument(ProfileParameters::getDefaultProfile());

    // The empty and the null item leave no <value> behind, so four items become two children.
    parameters.setLocalProfileValues(QStringLiteral("loginIds"),
                                     {QStringLiteral("a"), QStringLiteral(""), QString(),
                                      QStringLiteral("b")});

    const QDomElement element =
        fileDocument().documentElement().firstChildElement(QStringLiteral("loginIds"));
    QVERIFY(!element.isNull());
    QStringList children;
    for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        children.append(c.tagName() + QLatin1Char('=') + c.text());
    }
    QCOMPARE(children, (QStringList{"value=a", "value=b"}));

    // An empty list keeps the element but takes its children away. The "loginId=" before it comes
    // from the default profile the test started with.
    parameters.setLocalProfileValues(QStringLiteral("loginIds"), {});
    QCOMPARE(topLevel(fileDocument()), (QStringList{"loginId=", "loginIds="}));
}

void tst_ProfileParameters::setValueWithoutDocumentStartsFromFileOrDefault_data()
{
    QTest::addColumn<QByteArray>("fileContent"); // empty: no file
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no file: default document")
        << QByteArray() << QStringList{"loginId=", "secure=true"};
    // The setting is added to what the file already holds, so the server entry survives. Starting
    // from the default document here would lose the user's other settings.
    QTest::newRow("existing file is read first")
        << QByteArray("<vxbackupprofile><server>s</server></vxbackupprofile>")
        << QStringList{"server=s", "secure=true"};
    // The unclosed elements make the content unparsable, and the result is the same as with no
    // file.
    QTest::newRow("damaged file is replaced from the default document")
        << QByteArray("<vxbackupprofile><server>") << QStringList{"loginId=", "secure=true"};
}

void tst_ProfileParameters::setValueWithoutDocumentStartsFromFileOrDefault()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(QStringList, expected);

    TemporaryStorageHost host;
    if (!fileContent.isEmpty()) {
        QVERIFY(TestFiles::write(host.filePath(LocalProfile::mainProfileName()), fileContent));
    }
    ProfileParameters parameters;
    // The setter falls back to the file or the default only when no document was set, so the null
    // document is the precondition of this test.
    QVERIFY(parameters.document().isNull());

    parameters.setLocalProfileValue(QStringLiteral("secure"), QStringLiteral("true"));

    QCOMPARE(topLevel(parameters.document()), expected);
    QCOMPARE(topLevel(fileDocument()), expected);
}

void tst_ProfileParameters::unchangedSettingIsNotWrittenAgain_data()
{
    QTest::addColumn<bool>("fromFile"); // false: the document is given in memory
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("loginIds");
    QTest::addColumn<bool>("written");

    const QStringList sameIds{"a", "b"};
    QTest::newRow("read from the file, same values") << true << "s" << sameIds << false;
    QTest::newRow("read from the file, another server") << true << "t" << sameIds << true;
    QTest::newRow("read from the file, another login id") << true << "s" << QStringList{"a"} << true;
    // A document given in memory is not known to match the file, so even equal values are written.
    // The comparison that saves a write applies to a document read from the file.
    QTest::newRow("given in memory, same values") << false << "s" << sameIds << true;
}

void tst_ProfileParameters::unchangedSettingIsNotWrittenAgain()
{
    QFETCH(bool, fromFile);
    QFETCH(QString, server);
    QFETCH(QStringList, loginIds);
    QFETCH(bool, written);

    TemporaryStorageHost host;
    const QString profile = QStringLiteral("<vxbackupprofile><server>s</server><loginIds>"
                                           "<value>a</value><value>b</value></loginIds>"
                                           "</vxbackupprofile>");
    const QString path = host.filePath(LocalProfile::mainProfileName());
    QVERIFY(TestFiles::write(path, profile.toUtf8()));
    ProfileParameters parameters;
    // The profile is on disk in both cases; the rows differ only in whether the parameters learned
    // their values from it. The read must come before the marker replaces the file.
    if (fromFile) {
        parameters.readLocalProfile();
    } else {
        parameters.setDocument(parse(profile));
    }
    // A marker shows whether the file is written again.
    QVERIFY(TestFiles::write(path, "<vxbackupprofile><marker/></vxbackupprofile>"));

    // Both setters run, and a write by either one removes the marker. With another login id, for
    // example, the server is unchanged and it is the second call that writes.
    parameters.setLocalProfileValue(QStringLiteral("server"), server);
    parameters.setLocalProfileValues(QStringLiteral("loginIds"), loginIds);

    // The marker survives exactly when neither setter wrote, hence the negated flag.
    QCOMPARE(topLevel(fileDocument()).contains(QStringLiteral("marker=")), !written);
    if (written) {
        QCOMPARE(topLevel(fileDocument()), topLevel(parameters.document()));
    }
}

void tst_ProfileParameters::valuesRoundTripThroughTheFile_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("markup characters") << "a<b&'c\"" << "a<b&'c\"";
    // The ampersands have to be escaped on writing, or the reader would turn the text into "&<".
    QTest::newRow("entity-like text") << "&amp;&lt;" << "&amp;&lt;";
    // The sequence "]]>" may not stand literally in XML text and would end a CDATA section early,
    // so it has to be escaped.
    QTest::newRow("CDATA end") << "x]]>y" << "x]]>y";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zoë 日本 😀") << QString::fromUtf8("Zoë 日本 😀");
    // Leading and trailing spaces are part of a value and must not be trimmed by the writer or the
    // reader.
    QTest::newRow("surrounding spaces") << "  a b  " << "  a b  ";
    // XML 1.0 does not allow U+0001 or U+001F, not even as character references. Writing them
    // would make the whole profile unreadable, so only the three letters remain.
    QTest::newRow("characters XML cannot hold are dropped")
        << QStringLiteral("a\u0001b\u001Fc") << "abc";
}

void tst_ProfileParameters::valuesRoundTripThroughTheFile()
{
    QFETCH(QString, value);
    QFETCH(QString, readBack);

    TemporaryStorageHost host;
    {
        ProfileParameters writer;
        // No file exists in the new host yet, so the first setter below creates it.
        writer.readLocalProfile();
        writer.setLocalProfileValue(QStringLiteral("loginId"), value);
        writer.setLocalProfileValues(QStringLiteral("loginIds"), {value});
    }
    // A second object has nothing in memory from the writer, so what it returns can only come from
    // the file. The value passes through both forms, a single element and a list item.
    ProfileParameters reader;
    reader.readLocalProfile();
    QCOMPARE(reader.getLoginId(), readBack);
    QCOMPARE(reader.getParameterValues(QStringLiteral("loginIds")), QStringList{readBack});
}

QTEST_GUILESS_MAIN(tst_ProfileParameters)
#include "tst_ProfileParameters.moc"
