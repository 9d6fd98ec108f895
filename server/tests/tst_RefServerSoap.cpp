// The SOAP web service over real HTTP: the envelope forms a tolerant engine reads, the answer
// shapes of the remote methods, faults, logins and folder creation.
#include "ServerProcess.h"

#include <QtTest>

#include <pugixml.hpp>

#include <map>

namespace {
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kEnv = "http://schemas.xmlsoap.org/soap/envelope/";

// Builds an envelope with a prefix of the caller's choice. The xsi, xsd and enc prefixes are
// declared on the root, so a body may use xsi:nil or enc:arrayType without declaring them. The
// body goes in unescaped and must already be valid XML, unless a fault is wanted. Text in extraNs
// lands inside the start tag and so needs a leading space.
std::string wrap(const std::string &envPrefix, const std::string &body, const std::string &extraNs = "")
{
    return kHead + "<" + envPrefix + ":Envelope xmlns:" + envPrefix + "=\"" + kEnv + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"" + extraNs + "><"
           + envPrefix + ":Body>" + body + "</" + envPrefix + ":Body></" + envPrefix + ":Envelope>";
}

// The two elements have no prefix, because only the operation element is in the storage namespace.
std::string creds() { return std::string("<loginId>demo</loginId><password>") + kDemoDigest + "</password>"; }

// Children of the answer's root as (element name, id attribute, name attribute).
std::vector<std::tuple<std::string, std::string, std::string>> rootChildren(const std::string &xml)
{
    pugi::xml_document doc;
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    // Text that does not parse gives an empty list, the same as a root without children. Where the
    // difference matters, as in answerShapes, the caller parses the text itself first.
    if (!doc.load_string(xml.c_str())) return out;
    // A missing attribute reads as an empty string in pugixml, so elements without an id or a name
    // are still listed and counted.
    for (pugi::xml_node n : doc.document_element().children())
        out.emplace_back(n.name(), n.attribute("id").value(), n.attribute("name").value());
    return out;
}
} // namespace

// The slots share one server and run in the order they are declared. Some of them store folders,
// files or settings that stay for those after them, so moving a slot can change what another one
// sees.
class tst_RefServerSoap : public QObject {
    Q_OBJECT
    ServerProcess server;
    std::unique_ptr<httplib::Client> http;

    // Starts with a space so that it can follow an element name directly.
    static std::string storageNs() { return std::string(" xmlns:s=\"") + kStorageNs + "\""; }

    // Stores a file through the SOAP call, its bytes in Base64 folded at 76 characters.
    httplib::Result saveFile(const std::string &name, const std::string &parentId, const std::string &content)
    {
        std::string b64 = base64(content);
        std::string wrapped;
        // Each piece, the last one included, ends in a line break, so the server has to skip white
        // space while decoding. The 100018 bytes sent by saveFileAndGetFileBytes become 133360
        // characters: 1754 full lines and one of 56.
        for (size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\r\n";
        // The id is sent as nil, since the file does not exist yet and the server assigns one. The
        // name is inserted without escaping, so callers must pass one free of XML markup.
        return postSoap(*http, wrap("e", "<s:saveFile" + storageNs() + ">" + creds() + "<id xsi:nil=\"true\"/><name>" + name + "</name><parentContainerId>" + parentId + "</parentContainerId><bytes xsi:type=\"xsd:base64Binary\">" + wrapped + "</bytes></s:saveFile>"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        http = server.client();
    }

    // The getObjectAsXML rows ask for object 1 or 2 in different XML forms, and the folder's name
    // in the answer shows that the right id was read. The getVersion rows only look for "1.",
    // enough to prove the call went through.
    void envelopeForms_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QByteArray>("expected");
        const std::string ns = std::string(" xmlns:s=\"") + kStorageNs + "\"";
        QTest::newRow("engine form") << QByteArray::fromStdString(callRemoteEnvelope("getObjectAsXML", {"1"})) << QByteArray("Phone Backups");
        // The member is called x here and i or a in other rows, as the names of array members
        // carry no meaning.
        QTest::newRow("other prefixes, untyped values")
            << QByteArray::fromStdString(wrap("E", "<s:callRemote" + ns + ">" + creds() + "<method>getObjectAsXML</method><parameters><x>2</x></parameters></s:callRemote>"))
            << QByteArray("Laptop Backups");
        // The names arg0 to arg3 say nothing, so the parts must be taken by position: login,
        // password, method, parameters.
        QTest::newRow("parts by position")
            << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + "><arg0>demo</arg0><arg1>" + kDemoDigest + "</arg1><arg2>getObjectAsXML</arg2><arg3><i>1</i></arg3></s:callRemote>"))
            << QByteArray("Phone Backups");
        // The opposite case: the names are known, so they must win over the position. Read by
        // position, the parameters would be taken for the login.
        QTest::newRow("parts in another order")
            << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + "><parameters><a>2</a></parameters><method>getObjectAsXML</method><password>" + kDemoDigest + "</password><loginId>demo</loginId></s:callRemote>"))
            << QByteArray("Laptop Backups");
        // The default namespace would spread to the children, so each of them sets xmlns="" to
        // stay unqualified, as in the prefixed forms.
        QTest::newRow("default namespace on the operation")
            << QByteArray::fromStdString(wrap("e", std::string("<callRemote xmlns=\"") + kStorageNs + "\"><loginId xmlns=\"\">demo</loginId><password xmlns=\"\">" + kDemoDigest + "</password><method xmlns=\"\">getObjectAsXML</method><parameters xmlns=\"\"><i>1</i></parameters></callRemote>"))
            << QByteArray("Phone Backups");
        // The parameters take two hops: "#a" leads to the array, whose item points on to "#v",
        // which holds 2. The multiRef elements stand beside the operation in the body, not inside
        // it.
        QTest::newRow("href to multiRef values")
            << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + ">" + creds() + "<method href=\"#m\"/><parameters href=\"#a\"/></s:callRemote>"
                                                   "<multiRef id=\"m\" xsi:type=\"xsd:string\">getObjectAsXML</multiRef>"
                                                   "<multiRef id=\"a\" enc:arrayType=\"xsd:string[1]\"><item href=\"#v\"/></multiRef><multiRef id=\"v\">2</multiRef>"))
            << QByteArray("Laptop Backups");
        // Reference 103 is "g" and hexadecimal 41 is "A", so the method reads getObjectAsXML. The
        // CDATA section must count as the plain text 1.
        QTest::newRow("character references and CDATA")
            << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + ">" + creds() + "<method>&#103;etObject&#x41;sXML</method><parameters><i><![CDATA[1]]></i></parameters></s:callRemote>"))
            << QByteArray("Phone Backups");
        QTest::newRow("nil parameters are no parameters")
            << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + ">" + creds() + "<method>getVersion</method><parameters xsi:nil=\"true\"/></s:callRemote>"))
            << QByteArray("1.");
        QTest::newRow("missing parameters")
            << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + ">" + creds() + "<method>getVersion</method></s:callRemote>"))
            << QByteArray("1.");
        // A nil member keeps its place in the array but has no value. The method's error comes
        // back as ordinary return text with status 200, not as a fault.
        QTest::newRow("nil member is a missing text")
            << QByteArray::fromStdString(callRemoteEnvelope("getObjectAsXML", {std::nullopt}))
            << QByteArray("java.lang.Exception: The parameter id is missing.");
        // The array declares two members and contains none, so it counts as two nil members and
        // the error is that of the row above.
        QTest::newRow("declared size pads with nil members")
            << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + ">" + creds() + "<method>getObjectAsXML</method><parameters enc:arrayType=\"xsd:string[2]\"/></s:callRemote>"))
            << QByteArray("The parameter id is missing.");
        // The version is the same data, but this operation must mark its return value as Base64
        // binary.
        QTest::newRow("byte array operation")
            << QByteArray::fromStdString(wrap("e", "<s:callRemoteByteArray" + ns + ">" + creds() + "<method>getVersion</method></s:callRemoteByteArray>"))
            << QByteArray("callRemoteByteArrayReturn xsi:type=\"xsd:base64Binary\"");
    }

    void envelopeForms()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(QByteArray, expected);
        auto res = postSoap(*http, envelope.toStdString());
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QVERIFY2(res->body.find(expected.toStdString()) != std::string::npos, res->body.c_str());
        // Checks the transport as well as the content: the answer has to be sent in chunks and as
        // XML. Only the start of the content type is compared, since a charset may follow it.
        QCOMPARE(res->get_header_value("Transfer-Encoding"), std::string("chunked"));
        QVERIFY(res->get_header_value("Content-Type").rfind("text/xml", 0) == 0);
    }

    // Each row must end in a fault. The flag says whether the SOAPAction header is sent; only the
    // first row leaves it out, with an envelope that is otherwise valid.
    void faults_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<bool>("soapAction");
        QTest::addColumn<QByteArray>("faultCode");
        const std::string ns = std::string(" xmlns:s=\"") + kStorageNs + "\"";
        QTest::newRow("missing SOAPAction") << QByteArray::fromStdString(callRemoteEnvelope("getVersion", {})) << false << QByteArray("soapenv:Client");
        QTest::newRow("not XML") << QByteArray("hello") << true << QByteArray("soapenv:Client");
        // The first 200 characters end before the envelope is closed, so the XML is incomplete.
        QTest::newRow("truncated") << QByteArray::fromStdString(callRemoteEnvelope("getVersion", {}).substr(0, 200)) << true << QByteArray("soapenv:Client");
        QTest::newRow("not an envelope") << QByteArray("<a/>") << true << QByteArray("soapenv:Client");
        // The envelope is well formed but its namespace is that of SOAP 1.2, which has a fault
        // code of its own instead of the general client one.
        QTest::newRow("SOAP 1.2") << QByteArray("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>") << true << QByteArray("soapenv:VersionMismatch");
        QTest::newRow("no body") << QByteArray::fromStdString("<e:Envelope xmlns:e=\"" + kEnv + "\"/>") << true << QByteArray("soapenv:Client");
        QTest::newRow("unknown operation") << QByteArray::fromStdString(wrap("e", "<s:deleteEverything" + ns + "/>")) << true << QByteArray("soapenv:Client");
        QTest::newRow("wrong operation namespace") << QByteArray::fromStdString(wrap("e", "<s:callRemote xmlns:s=\"urn:other\">" + creds() + "<method>getVersion</method></s:callRemote>")) << true << QByteArray("soapenv:Client");
        // A lone byte E9 is not valid UTF-8, because it announces two further bytes that do not
        // follow.
        QTest::newRow("non-UTF-8 bytes") << QByteArray::fromStdString(callRemoteEnvelope("caf\xe9", {})) << true << QByteArray("soapenv:Client");
        // The cut of 38 characters is the length of an XML declaration like kHead, so the document
        // type comes before the root element with no declaration after it.
        QTest::newRow("doctype") << QByteArray::fromStdString("<!DOCTYPE x [<!ENTITY a \"b\">]>" + callRemoteEnvelope("getVersion", {}).substr(38)) << true << QByteArray("soapenv:Client");
        QTest::newRow("dangling href") << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + ">" + creds() + "<method href=\"#nowhere\"/></s:callRemote>")) << true << QByteArray("soapenv:Client");
        // Two members where one is declared is an error, while fewer than declared is accepted and
        // padded, as envelopeForms shows.
        QTest::newRow("more members than declared") << QByteArray::fromStdString(wrap("e", "<s:callRemote" + ns + ">" + creds() + "<method>getVersion</method><parameters enc:arrayType=\"xsd:string[1]\"><a>1</a><a>2</a></parameters></s:callRemote>")) << true << QByteArray("soapenv:Client");
        QTest::newRow("bad base64") << QByteArray::fromStdString(wrap("e", "<s:saveFile" + ns + ">" + creds() + "<id/><name>a.txt</name><parentContainerId>1</parentContainerId><bytes>@@@</bytes></s:saveFile>")) << true << QByteArray("soapenv:Client");
        // An operation that returns bytes has no room for an error text, so a wrong login becomes
        // a server fault here. Through callRemote the same mistake is answered with text, as in
        // plainAnswers.
        QTest::newRow("byte operation with a wrong login") << QByteArray::fromStdString(wrap("e", "<s:getFileBytes" + ns + "><loginId>demo</loginId><password>0</password><fileId>1</fileId></s:getFileBytes>")) << true << QByteArray("soapenv:Server.userException");
    }

    void faults()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(bool, soapAction);
        QFETCH(QByteArray, faultCode);
        auto res = postSoap(*http, envelope.toStdString(), soapAction);
        QVERIFY(res);
        // Faults travel with status 500, whichever side the fault code blames.
        QCOMPARE(res->status, 500);
        QCOMPARE(elementText(res->body, "faultcode").value_or("none"), faultCode.toStdString());
        QVERIFY(!elementText(res->body, "faultstring").value_or("").empty());
        // The detail element only has to be present; its text is not looked at, unlike
        // faultstring, which must not be empty.
        QVERIFY(elementText(res->body, "detail"));
        QCOMPARE(callRemote(*http, "loginTest").value_or("down"), std::string("true")); // still serving
    }

    // An empty child column means that only the root's name and the number of children are
    // checked.
    void answerShapes_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("child");
        QTest::addColumn<int>("children");
        QTest::newRow("folders") << "getBackupFolderAsTreeXML" << "n" << "Phone Backups" << 2;
        QTest::newRow("types") << "getCaptureFolderTypesAsTreeXML" << "n" << "Unknown" << 3;
        QTest::newRow("broadcasts") << "getBroadcastMessagesAsXML" << "broadcastMessages" << "" << 2;
        QTest::newRow("security") << "getDefaultSecurityAllow" << "defaultSecurityAllow" << "" << 3;
        QTest::newRow("icons") << "getIconsAsXML" << "icons" << "" << 3;
        // Zero holds only while no addresses have been set. loginTestAnswerIsConfigurable stores
        // two of them and leaves them there, so this test has to run before it.
        QTest::newRow("addresses") << "getRemoteStorageEngineURLsAsXML" << "remoteStorageEngineURLs" << "" << 0;
        QTest::newRow("implicit permissions") << "getImplicitUserInterfacePermissionsAsXML" << "permissions" << "" << 2;
        QTest::newRow("permissions") << "getUserInterfacePermissionsAsXML" << "permissions" << "" << 2;
    }

    void answerShapes()
    {
        QFETCH(QString, method);
        QFETCH(QString, root);
        QFETCH(QString, child);
        QFETCH(int, children);
        auto text = callRemote(*http, method.toStdString());
        QVERIFY(text);
        pugi::xml_document doc;
        // Parsing here first makes sure that a count of zero from rootChildren means an empty
        // root, not an unreadable answer.
        QVERIFY2(doc.load_string(text->c_str()), text->c_str());
        QCOMPARE(QString(doc.document_element().name()), root);
        auto kids = rootChildren(*text);
        QCOMPARE(int(kids.size()), children);
        // For the rows that name a child, each child must carry an id, and at least one must bear
        // the expected name; its position does not matter.
        if (!child.isEmpty()) {
            bool found = false;
            for (auto &[name, id, label] : kids) {
                QVERIFY(!id.empty());
                found = found || label == child.toStdString();
            }
            QVERIFY(found);
        }
    }

    void iconsCarryPictures()
    {
        pugi::xml_document doc;
        QVERIFY(doc.load_string(callRemote(*http, "getIconsAsXML").value_or("").c_str()));
        bool page = false;
        for (pugi::xml_node icon : doc.document_element().children()) {
            QByteArray png = QByteArray::fromBase64(icon.child("iconBytes").text().get());
            // The decoded bytes must begin like a PNG file. The escape ends after 89 because P is
            // not a hexadecimal digit.
            QVERIFY(png.startsWith("\x89PNG"));
            QVERIFY(!std::string(icon.child("id").child("value").text().get()).empty());
            page = page || std::string(icon.child("name").text().get()) == "page";
        }
        // One of the icons has to be named "page"; the loop above only notes whether it came by.
        QVERIFY(page);
        auto broadcasts = callRemote(*http, "getBroadcastMessagesAsXML").value_or("");
        QVERIFY(elementText(broadcasts, "message").value_or("").size() > 0);
    }

    // These answers are compared in full, not searched for a part. Refused calls to callRemote
    // still come with status 200 and a text that starts with the exception's name.
    void plainAnswers_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("answer");
        QTest::newRow("login test") << "loginTest" << kDemoDigest << "true";
        QTest::newRow("administrator") << "isSystemAdministrator" << kDemoDigest << "false";
        // The digest is hexadecimal text, so capitals must be accepted as the same password. The
        // answer "false" proves that the login passed, since a failed one gives the exception
        // text.
        QTest::newRow("digest in capitals") << "isSystemAdministrator" << QString(kDemoDigest).toUpper() << "false";
        QTest::newRow("unknown method") << "deleteTheWorld" << kDemoDigest << "java.lang.Exception: Unknown method deleteTheWorld";
        QTest::newRow("wrong digest") << "isSystemAdministrator" << "00000000000000000000000000000000" << "java.lang.Exception: Invalid login id or password.";
        QTest::newRow("empty digest") << "loginTest" << "" << "java.lang.Exception: Invalid login id or password.";
    }

    void plainAnswers()
    {
        QFETCH(QString, method);
        QFETCH(QString, digest);
        QFETCH(QString, answer);
        auto res = postSoap(*http, callRemoteEnvelope(method.toStdString(), {}, digest.toStdString()));
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QCOMPARE(QString::fromStdString(elementText(res->body, "callRemoteReturn").value_or("none")), answer);
    }

    void loginTestAnswerIsConfigurable()
    {
        // The setting is changed by a second process on the same data directory while the server
        // runs, so the server must pick it up without a restart.
        ServerProcess::run({"set", "--data", server.dataDir(), "loginTest", "false"});
        QCOMPARE(callRemote(*http, "loginTest").value_or(""), std::string("false"));
        // Put back because "true" is the answer other tests take as the sign that the server is
        // up.
        ServerProcess::run({"set", "--data", server.dataDir(), "loginTest", "true"});
        // One setting holds both addresses, separated by a line break, and each must become a
        // child of its own in the answer.
        ServerProcess::run({"set", "--data", server.dataDir(), "remoteStorageEngineURLs",
                            "http://127.0.0.1:1/axis/services/StorageWebService\nhttp://127.0.0.1:2/axis/services/StorageWebService"});
        auto urls = rootChildren(callRemote(*http, "getRemoteStorageEngineURLsAsXML").value_or(""));
        QCOMPARE(int(urls.size()), 2);
    }

    void folderCreation()
    {
        // The name contains slashes, an ampersand and angle brackets. It has to survive escaping
        // in the request, storage and escaping in the answer, and the slashes must not split it
        // into several folders.
        auto id = callRemote(*http, "saveObjectAsDisplayXML", {folderRequest("/storage/emulated/0/DCIM & <Camera>", "1", "1")});
        QVERIFY(id);
        QVERIFY2(id->find_first_not_of("0123456789") == std::string::npos && !id->empty(), id->c_str());
        auto object = callRemote(*http, "getObjectAsXML", {*id}).value_or("");
        pugi::xml_document doc;
        QVERIFY(doc.load_string(object.c_str()));
        QCOMPARE(std::string(doc.document_element().attribute("name").value()), std::string("/storage/emulated/0/DCIM & <Camera>"));
        QCOMPARE(std::string(doc.document_element().attribute("parentId").value()), std::string("1"));
        // The request gave the type as id 1, and the object shows it by its name, Photos.
        QCOMPARE(std::string(doc.document_element().attribute("folderType").value()), std::string("Photos"));
        auto children = rootChildren(callRemote(*http, "getObjectChildrenWithTypeAsTreeXML", {"1", "Folder"}).value_or(""));
        // The new folder is looked up by its id among the children of folder 1, as that folder may
        // have other children.
        QVERIFY(std::any_of(children.begin(), children.end(), [&](auto &c) { return std::get<1>(c) == *id; }));
        // The listing prints the name unescaped and ends a folder with a slash.
        QVERIFY(server.listing().contains("/storage/emulated/0/DCIM & <Camera>/"));
    }

    void folderCreationErrors_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown parent") << QString::fromStdString(folderRequest("x", "999", "1")) << "The parent folder '999' could not be found.";
        // The parent is the text "null", which must be looked up like any other id and not be
        // taken for a missing value.
        QTest::newRow("parent null") << QString::fromStdString(folderRequest("x", "null", "1")) << "The parent folder 'null' could not be found.";
        QTest::newRow("unknown type") << QString::fromStdString(folderRequest("x", "1", "77")) << "The document type '77' could not be found.";
        QTest::newRow("type null") << QString::fromStdString(folderRequest("x", "1", "null")) << "The document type 'null' could not be found.";
        QTest::newRow("empty name") << QString::fromStdString(folderRequest("", "1", "1")) << "The folder name is empty.";
        // An opening tag that is never closed, so parsing itself must fail. The next row parses
        // but has the wrong root element, which is a different error.
        QTest::newRow("not XML") << "<java.io.Serializable-array>" << "not well-formed";
        QTest::newRow("other root") << "<a/>" << "java.io.Serializable-array";
    }

    void folderCreationErrors()
    {
        QFETCH(QString, request);
        QFETCH(QString, error);
        QByteArray before = server.listing();
        // If the call gives nothing, the answer is empty and fails the check of its start below,
        // so a dead server cannot pass for a refusal.
        auto answer = QString::fromStdString(callRemote(*http, "saveObjectAsDisplayXML", {request.toStdString()}).value_or(""));
        QVERIFY2(answer.startsWith("java.lang.Exception: ") && answer.contains(error), qPrintable(answer));
        // A refused request must not leave a folder behind, not even part of one.
        QCOMPARE(server.listing(), before);
    }

    void saveFileAndGetFileBytes()
    {
        // The content is long enough for the Base64 text to be folded over many lines, and the
        // line breaks of its own must come back unchanged.
        std::string content = "line one\nline two\n" + std::string(100000, 'z');
        auto res = saveFile("notes.txt", "2", content);
        QVERIFY(res);
        auto id = elementText(res->body, "saveFileReturn").value_or("");
        QVERIFY2(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos, res->body.c_str());
        QVERIFY(server.listing().contains(QByteArray::fromStdString("notes.txt  " + std::to_string(content.size()) + "  " + sha256Hex(content))));
        res = postSoap(*http, wrap("e", "<s:getFileBytes" + storageNs() + ">" + creds() + "<fileId>" + id + "</fileId></s:getFileBytes>"));
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        // The answer is decoded before the comparison, so only the bytes count and not how the
        // server folds its Base64 text.
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(elementText(res->body, "getFileBytesReturn").value_or(""))).toStdString(), content);
    }

    // A tree's folders and files carry the ids of the icons named "folder" and "file", the ids
    // the client finds among the icons it loaded after the login.
    void treeNodesCarryTheirIconIds()
    {
        pugi::xml_document icons;
        QVERIFY(icons.load_string(callRemote(*http, "getIconsAsXML").value_or("").c_str()));
        std::map<std::string, std::string> iconIds;
        for (pugi::xml_node icon : icons.document_element().children())
            iconIds[icon.child("name").text().get()] = icon.child("id").child("value").text().get();
        // Looking up a name that is absent from the map adds an empty entry, so this also catches
        // an icon that was not sent. Differing ids matter because the comparison below could not
        // tell folders from files otherwise.
        QVERIFY(!iconIds["folder"].empty() && !iconIds["file"].empty());
        QVERIFY(iconIds["folder"] != iconIds["file"]);

        const auto folder = callRemote(*http, "saveObjectAsDisplayXML", {folderRequest("/storage/icons", "1", "1")});
        QVERIFY(folder);
        // This only proves that an HTTP answer came, which a fault would be too. That the file was
        // stored shows in the count of File nodes at the end.
        QVERIFY(saveFile("icon.txt", *folder, "x"));

        std::map<std::string, int> kinds;
        // Folder 1 contains the folder just made and that folder contains the file, so the two
        // trees together are sure to offer both kinds of node.
        for (const std::string &parent : {std::string("1"), *folder}) {
            pugi::xml_document tree;
            QVERIFY(tree.load_string(callRemote(*http, "getObjectChildrenWithTypeAsTreeXML", {parent, "All"}).value_or("").c_str()));
            for (pugi::xml_node node : tree.document_element().children()) {
                const std::string kind = node.attribute("type").value();
                // Any type other than "Folder" is expected to carry the file icon.
                QCOMPARE(std::string(node.attribute("icon").value()), iconIds[kind == "Folder" ? "folder" : "file"]);
                ++kinds[kind];
            }
        }
        // Without these counts, two empty trees would pass, because the loop would then have
        // compared nothing.
        QVERIFY(kinds["Folder"] > 0);
        QVERIFY(kinds["File"] > 0);
    }
};

QTEST_GUILESS_MAIN(tst_RefServerSoap)
#include "tst_RefServerSoap.moc"
