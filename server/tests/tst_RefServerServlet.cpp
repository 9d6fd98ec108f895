// The upload servlet over real HTTP: uploads byte for byte, the replacing and versioning
// operations, encrypted storage, downloads, one-time tokens and the bad-input table.
#include "ServerProcess.h"

#include <QtTest>

#include <random>

namespace {
// The generator is seeded by the caller and its sequence is fixed by the C++ standard, so the same
// size and seed give the same bytes on each run and a failure can be repeated. Only the low eight
// bits of each number are kept. Size 0 gives an empty string.
std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto &c : out) c = char(gen() & 0xff);
    return out;
}

// The id is added only when it is not empty, so operations without one, such as getSecurityToken,
// send no id field at all instead of an empty one.
httplib::Params loginForm(const std::string &operation, const std::string &id = "")
{
    httplib::Params p{{"loginId", "demo"}, {"password", kDemoDigest}, {"operation", operation}};
    if (!id.empty()) p.emplace("id", id);
    return p;
}

// Each byte is XORed with the key byte at its position, the key starting over after 36 bytes, so
// byte 36 uses kNetKey[0] again. The result is put in Base64 because XOR can yield bytes that are
// not text. XOR undoes itself with the same key. The prefix marks the value as scrambled;
// encryptedUploads also sends a pass phrase without it.
std::string scramble(const std::string &text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) bytes += char(text[i] ^ kNetKey[i % 36]);
    return "vxnetenc" + base64(bytes);
}

// Most refusals arrive with status 200, so this prefix, not the status, tells an error text from a
// file's content.
const char kErrorPrefix[] = "An error occurred on the server: ";
} // namespace

// The slots share one server process and its data, and Qt Test runs them in the order they are
// declared. Files stored by one slot are still there for the next, so checks look for their own
// names and ids or compare a listing taken before with one taken after.
class tst_RefServerServlet : public QObject {
    Q_OBJECT
    ServerProcess server;
    // Null until initTestCase has run. The slots use it unchecked, which holds because Qt Test
    // skips them when initTestCase fails.
    std::unique_ptr<httplib::Client> http;

    // Gives back the body alone, whatever the status was. A request that got no HTTP answer
    // becomes the text "no answer", so the caller's comparison fails instead of an empty result
    // being dereferenced.
    std::string post(const httplib::Params &form)
    {
        auto res = http->Post("/axis/StorageServlet", form);
        return res ? res->body : std::string("no answer");
    }

private slots:
    void initTestCase()
    {
        // The limit has to lie between two bodies used below: the upload of 7 * 1024 * 1024 =
        // 7340032 bytes must pass and the 9000000 byte body in badInput must be refused with 413.
        QVERIFY(server.start({"--max-body", "8000000"}));
        http = server.client();
    }

    void uploadsByteForByte_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        // Not a size: a negative value selects the fixed text of line breaks and dashes in the
        // test.
        QTest::newRow("boundary-like content") << -1;
        QTest::newRow("seven megabytes") << 7 * 1024 * 1024;
    }

    void uploadsByteForByte()
    {
        QFETCH(int, size);
        std::string content = size >= 0 ? randomBytes(size_t(size), unsigned(size)) : std::string("\r\n--boundary\r\n\r\n--\r\n");
        // The size makes the name differ from row to row ("f0.bin", "f1.bin", "f-1.bin"), so the
        // listing check below cannot match the file of another row.
        std::string name = std::string("f").append(std::to_string(size)).append(".bin");
        std::string id = upload(*http, "1", name, content);
        // A successful upload answers with a bare decimal id. Anything else is an error text,
        // which is printed as the failure message.
        QVERIFY2(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos, id.c_str());
        // A listing entry is the name, the size and the SHA-256 digest, with two spaces between
        // them. The empty file is expected there too, with size 0.
        QVERIFY(server.listing().contains(QByteArray::fromStdString(name + "  " + std::to_string(content.size()) + "  " + sha256Hex(content))));
        auto res = http->Post("/axis/StorageServlet", loginForm("getFile", id));
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        // With the sizes compared first, a cut-off download fails with both numbers, while the
        // comparison of the bytes after it only says that they differ.
        QCOMPARE(res->body.size(), content.size());
        QVERIFY(res->body == content);
    }

    // File parts ending at every position around the server's read size, so the delimiter
    // falls across two reads in every possible way.
    void sizesAroundReads()
    {
        // The sizes run 3900, 3903 and so on to 4299, which makes 134 uploads, each moving the
        // closing delimiter three bytes further.
        for (size_t size = 3900; size < 4300; size += 3) {
            std::string content = randomBytes(size, unsigned(size));
            std::string id = upload(*http, "2", "s.bin", content);
            QVERIFY2(id.find_first_not_of("0123456789") == std::string::npos, id.c_str());
            QVERIFY(post(loginForm("getFile", id)) == content);
        }
    }

    void handwrittenMultipart()
    {
        // The body gathers forms a parser must accept: a preamble, a header name in lower case, an
        // unquoted name, spaces after a delimiter, escaped quotes in a file name, an empty field
        // after the file and an epilogue. The file's content holds line breaks followed by "--b-"
        // and "--b", which begin like the delimiter but are not it.
        std::string body = "this is a preamble\r\n"
               "--b-1\r\nContent-Disposition: form-data; name=\"loginId\"\r\n\r\ndemo\r\n"
               "--b-1\r\ncontent-disposition: form-data; name=password\r\n\r\n" + std::string(kDemoDigest) + "\r\n"
               "--b-1  \r\nContent-Disposition: form-data; name=\"parentId\"\r\n\r\n2\r\n"
               "--b-1\r\nContent-Disposition: form-data; name=\"fileName\"\r\n\r\nhand.txt\r\n"
               "--b-1\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"hand \\\"q\\\".txt\"\r\nContent-Type: text/plain\r\n\r\n"
               "\r\n--b-\r\n--b\r\n--b-1\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n--b-1--\r\nepilogue";
        // The boundary is quoted here, so the quotes must be taken off before it is matched
        // against "--b-1" in the body.
        auto res = http->Post("/axis/StorageServlet", body, "multipart/form-data; boundary=\"b-1\"");
        QVERIFY(res);
        QVERIFY2(res->body.find_first_not_of("0123456789") == std::string::npos, res->body.c_str());
        // The line break before a delimiter belongs to the delimiter, so the content ends at
        // "--b". The near-delimiters inside it must come back as ordinary bytes.
        QCOMPARE(post(loginForm("getFile", res->body)), std::string("\r\n--b-\r\n--b"));
    }

    void replaceVersionAndFileSystem()
    {
        std::string id = upload(*http, "2", "doc.txt", "first");
        httplib::MultipartFormDataItems replace = {{"operation", "saveFileBytes", "", ""}, {"id", id, "", ""}};
        // Replacing names the file by its id and must answer with that same id. The listing then
        // shows the six bytes of "second" with their own digest.
        QCOMPARE(upload(*http, "", "doc.txt", "second", replace), id);
        QVERIFY(server.listing().contains(QByteArray::fromStdString("doc.txt  6  " + sha256Hex("second"))));
        httplib::MultipartFormDataItems version = {{"operation", "saveFileBytesAsNewVersion", "", ""}, {"id", id, "", ""}, {"versionName", "v2", "", ""}};
        // A new version keeps the id as well, so getFile with the old id returns the newest
        // content.
        QCOMPARE(upload(*http, "", "doc.txt", "third!", version), id);
        QCOMPARE(post(loginForm("getFile", id)), std::string("third!"));
        // This operation takes a directory instead of a parent id, yet it answers with an id that
        // getFile accepts like the others.
        httplib::MultipartFormDataItems fs = {{"operation", "saveFileToFileSystem", "", ""}, {"remoteDirectory", ".", "", ""}};
        std::string fsId = upload(*http, "", "plain.txt", "fs", fs);
        QVERIFY(server.listing().contains("File System/"));
        QCOMPARE(post(loginForm("getFile", fsId)), std::string("fs"));
    }

    void encryptedUploads()
    {
        std::string content = randomBytes(100000, 7);
        httplib::MultipartFormDataItems extra = {{"encryptPassword", scramble("s3cret pass"), "", ""}};
        std::string id = upload(*http, "1", "secret.bin", content, extra);
        QVERIFY2(id.find_first_not_of("0123456789") == std::string::npos, id.c_str());
        // A plain getFile does not decrypt: it returns the stored form, recognisable by its
        // "vxenc" start.
        std::string stored = post(loginForm("getFile", id));
        QVERIFY(stored.rfind("vxenc", 0) == 0);
        // Padding adds 1 to 16 bytes, so content that is an exact multiple of 16 grows by a whole
        // block. Here 100000 / 16 + 1 = 6251 blocks make 100016 bytes, and with the 113 bytes
        // besides them 100129.
        QCOMPARE(stored.size(), size_t(113 + 16 * (content.size() / 16 + 1)));
        auto form = loginForm("getFileDecrypted", id);
        form.emplace("decryptPassword", scramble("s3cret pass"));
        QVERIFY(post(form) == content);
        form = loginForm("getFileDecrypted", id);
        form.emplace("decryptPassword", "s3cret pass"); // not scrambled: used as given
        QVERIFY(post(form) == content);
        form = loginForm("getFileDecrypted", id);
        form.emplace("decryptPassword", "wrong");
        QCOMPARE(post(form), std::string(kErrorPrefix) + "The supplied password is incorrect.");
        // The listing gives the size and digest of the content before encryption, not those of the
        // 100129 stored bytes.
        QVERIFY(server.listing().contains(QByteArray::fromStdString("secret.bin  100000  " + sha256Hex(content))));
    }

    void scaledDownloads()
    {
        // The content is no picture despite the name, so there is nothing to scale and both
        // operations must hand back the bytes unchanged.
        std::string id = upload(*http, "1", "pic.png", "not really a picture");
        auto form = loginForm("getEncodedFileScaled", id);
        form.emplace("maxPixels", "100");
        QCOMPARE(post(form), std::string("not really a picture"));
        form = loginForm("getPNGEncodedFileScaled", id);
        form.emplace("maxPixels", "100");
        form.emplace("pageNumber", "0");
        QCOMPARE(post(form), std::string("not really a picture"));
        auto res = postSoap(*http, callRemoteEnvelope("getEncodedFileScaled", {id, "100"}));
        QVERIFY(res && res->status == 200);
    }

    void securityTokens()
    {
        std::string id = upload(*http, "1", "token.txt", "by token");
        std::string token = post(loginForm("getSecurityToken"));
        QCOMPARE(token.size(), size_t(32));
        // The token stands in for the login: the form carries neither loginId nor password.
        // Posting the same form again must fail, since the first use spends the token.
        httplib::Params byToken{{"securityToken", token}, {"id", id}, {"operation", "getFile"}};
        QCOMPARE(post(byToken), std::string("by token"));
        QCOMPARE(post(byToken), std::string(kErrorPrefix) + "The security token is not valid or was used before.");
        // The forged token has the right length of 32, so it cannot be refused for its length
        // alone.
        httplib::Params forged{{"securityToken", std::string(32, 'a')}, {"id", id}, {"operation", "getFile"}};
        QVERIFY(post(forged).rfind(kErrorPrefix, 0) == 0);
    }

    // The rows rely on the server's initial data: id 1 is a folder, id 3 is a file, and 4242 and
    // 999999 do not exist. Each upload row starts from a valid upload and changes only the fields
    // it lists.
    void badInput_data()
    {
        QTest::addColumn<QString>("kind"); // "upload" (multipart) or "form"
        QTest::addColumn<QStringList>("fields"); // name=value pairs; "-name" drops a default field
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("traversal in the file name") << "upload" << QStringList{"fileName=../../etc/passwd"} << 200 << "is not allowed";
        QTest::newRow("slash in the file name") << "upload" << QStringList{"fileName=a/b.txt"} << 200 << "is not allowed";
        QTest::newRow("backslash in the file name") << "upload" << QStringList{"fileName=..\\b.txt"} << 200 << "is not allowed";
        QTest::newRow("dot dot as the name") << "upload" << QStringList{"fileName=.."} << 200 << "is not allowed";
        QTest::newRow("traversal in the parent id") << "upload" << QStringList{"parentId=1/../2"} << 200 << "could not be found";
        QTest::newRow("unknown parent") << "upload" << QStringList{"parentId=4242"} << 200 << "could not be found";
        QTest::newRow("parent is a file") << "upload" << QStringList{"parentId=3"} << 200 << "could not be found";
        QTest::newRow("missing file name") << "upload" << QStringList{"-fileName"} << 200 << "The field 'fileName' is missing.";
        QTest::newRow("missing parent") << "upload" << QStringList{"-parentId"} << 200 << "The field 'parentId' is missing.";
        QTest::newRow("missing file part") << "upload" << QStringList{"-Filedata"} << 200 << "no file part";
        QTest::newRow("two file parts") << "upload" << QStringList{"Filedata=again"} << 200 << "more than one file part";
        QTest::newRow("wrong password") << "upload" << QStringList{"password=0123"} << 200 << "Invalid login id or password.";
        QTest::newRow("missing login") << "upload" << QStringList{"-loginId"} << 200 << "Invalid login id or password.";
        QTest::newRow("unknown upload operation") << "upload" << QStringList{"operation=saveEverything"} << 200 << "Unknown operation saveEverything";
        QTest::newRow("replace unknown id") << "upload" << QStringList{"operation=saveFileBytes", "id=../1"} << 200 << "could not be found";
        QTest::newRow("file system elsewhere") << "upload" << QStringList{"operation=saveFileToFileSystem", "remoteDirectory=../.."} << 200 << "is not allowed";
        QTest::newRow("bad scrambled pass phrase") << "upload" << QStringList{"encryptPassword=vxnetenc%%%"} << 200 << "not a valid scrambled pass phrase";
        QTest::newRow("body over the limit") << "big" << QStringList{} << 413 << "larger than the server accepts";
        QTest::newRow("malformed multipart") << "broken" << QStringList{} << 400 << "malformed";
        QTest::newRow("download unknown id") << "form" << QStringList{"operation=getFile", "id=999999"} << 200 << "could not be found";
        QTest::newRow("download traversal id") << "form" << QStringList{"operation=getFile", "id=../../refserver.sqlite"} << 200 << "could not be found";
        QTest::newRow("download a folder") << "form" << QStringList{"operation=getFile", "id=1"} << 200 << "is not a file";
        QTest::newRow("download without login") << "form" << QStringList{"operation=getFile", "id=3", "-loginId"} << 200 << "Invalid login id or password.";
        QTest::newRow("download missing id") << "form" << QStringList{"operation=getFile"} << 200 << "The field 'id' is missing.";
        QTest::newRow("bad maxPixels") << "form" << QStringList{"operation=getEncodedFileScaled", "id=3", "maxPixels=-5"} << 200 << "maxPixels";
        QTest::newRow("unknown form operation") << "form" << QStringList{"operation=format"} << 200 << "Unknown operation format";
        QTest::newRow("no operation") << "form" << QStringList{} << 200 << "The field 'operation' is missing.";
        // The id is missing too, but the error must be about the token, so the token has to be
        // checked first.
        QTest::newRow("token without id") << "form" << QStringList{"operation=getFile", "securityToken=abc", "-loginId"} << 200 << "security token";
    }

    void badInput()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, fields);
        QFETCH(int, status);
        QFETCH(QString, error);
        // State taken before the request. A refused request must leave the listing and the stored
        // blobs as they were. Hidden files are included, so a leftover whose name starts with a
        // dot would be noticed as well.
        QByteArray before = server.listing();
        QStringList blobsBefore = QDir(server.dataDir() + "/blobs").entryList(QDir::Files | QDir::Hidden);
        auto send = [&]() -> httplib::Result {
        if (kind == "upload" || kind == "form") {
            std::vector<std::pair<std::string, std::string>> items = {{"loginId", "demo"}, {"password", kDemoDigest}};
            // These defaults form a complete, valid upload into folder 1, so a row's refusal comes
            // from what the row changes.
            if (kind == "upload") items.insert(items.end(), {{"parentId", "1"}, {"fileName", "ok.txt"}, {"Filedata", "content"}});
            for (const QString &f : fields) {
                if (f.startsWith('-')) {
                    std::erase_if(items, [&](auto &i) { return i.first == f.mid(1).toStdString(); });
                    continue;
                }
                // Only the first "=" splits the pair; later ones stay in the value.
                std::string name = f.section('=', 0, 0).toStdString(), value = f.section('=', 1).toStdString();
                auto it = std::find_if(items.begin(), items.end(), [&](auto &i) { return i.first == name; });
                // A field that is already there is overwritten, and a new one such as operation is
                // appended. Filedata is appended in either case, so "Filedata=again" yields two
                // file parts.
                if (it != items.end() && name != "Filedata") it->second = value;
                else items.emplace_back(name, value);
            }
            if (kind == "upload") {
                httplib::MultipartFormDataItems multipart;
                // Only Filedata gets a file name, which is what makes it a file part instead of a
                // plain field.
                for (auto &[n, v] : items) multipart.push_back({n, v, n == "Filedata" ? "ok.txt" : "", ""});
                return http->Post("/axis/StorageServlet", multipart);
            }
            httplib::Params form(items.begin(), items.end());
            return http->Post("/axis/StorageServlet", form);
        }
        if (kind == "big")
            return http->Post("/axis/StorageServlet", std::string(9000000, 'x'), "multipart/form-data; boundary=zzz");
        // The body ends in "--yyy" where "--zzz--" is due, so the part is never closed.
        return http->Post("/axis/StorageServlet", "--zzz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--yyy", "multipart/form-data; boundary=zzz");
        };
        auto res = send();
        QVERIFY(res);
        QCOMPARE(res->status, status);
        QVERIFY2(res->body.rfind(kErrorPrefix, 0) == 0, res->body.c_str());
        QVERIFY2(QString::fromStdString(res->body).contains(error), res->body.c_str());
        QCOMPARE(server.listing(), before);
        QCOMPARE(QDir(server.dataDir() + "/blobs").entryList(QDir::Files | QDir::Hidden), blobsBefore);
        // A new connection is used, so the check does not depend on what the refusal did to the
        // old one.
        auto fresh = server.client(); // the server keeps serving
        QCOMPARE(callRemote(*fresh, "loginTest").value_or(""), std::string("true"));
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_RefServerServlet)
#include "tst_RefServerServlet.moc"
