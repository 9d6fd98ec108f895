// Which answers of the upload servlet confirm that a file was stored.
#include "access/UploadAnswer.h"

#include <QtTest>

// Each data function feeds the test of the same name. One pair covers whether an answer confirms
// the upload, the other whether it is a web page; the two questions are separate, as an answer can
// be refused without being a page.
class tst_UploadAnswer : public QObject
{
    Q_OBJECT

private slots:
    void confirmation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("acceptEmpty");
        QTest::addColumn<bool>("confirmed");
        const QString plain = QStringLiteral("text/plain; charset=utf-8");
        QTest::newRow("a number") << "123" << plain << false << true;
        // The line break at the end does not spoil the id.
        QTest::newRow("an id with a line feed") << "4711\r\n" << plain << false << true;
        QTest::newRow("a GUID") << "{6f1c2b7e-93d4-4a58-b0e2-7c9d1a3f5e84}" << plain << false << true;
        QTest::newRow("small XML") << "<file id='123'/>" << "text/xml" << false << true;
        // With no content type given, the text of the answer has to decide alone.
        QTest::newRow("XML with a declaration")
            << "<?xml version='1.0'?><result><id>9</id></result>" << QString() << false << true;
        QTest::newRow("empty") << "" << plain << false << false;
        QTest::newRow("blank") << " \n" << plain << false << false;
        // Same answer and type as the row "empty"; only the flag turns the result round.
        QTest::newRow("empty, accepted by the operator") << "" << plain << true << true;
        // The declared type is plain text, so the refusal has to come from the markup itself.
        QTest::newRow("HTML page")
            << "<!DOCTYPE html><html><body>Down for maintenance</body></html>" << plain << false << false;
        QTest::newRow("HTML, lower case") << "<html><body>1</body></html>" << QString() << false << false;
        QTest::newRow("XHTML behind a declaration")
            << "<?xml version='1.0'?><html><body/></html>" << QString() << false << false;
        // The same "123" is confirmed as plain text above. Here the type alone refuses it,
        // whatever its letter case and the charset behind it.
        QTest::newRow("typed text/html") << "123" << "Text/HTML; charset=utf-8" << false << false;
        QTest::newRow("a sentence") << "Service Unavailable" << plain << false << false;
        QTest::newRow("a failure in words")
            << "Upload failed: disk quota exceeded" << plain << false << false;
        // Compare "Maintenance-2024" below, which is confirmed: for a single word, the digit makes
        // the difference.
        QTest::newRow("a word without a digit") << "Maintenance" << plain << false << false;
        // The element is never closed, so the id inside it does not count.
        QTest::newRow("broken XML") << "<file id='1'>" << plain << false << false;
        // Well formed and without an html element, so only the content type can refuse it.
        QTest::newRow("typed XHTML") << "<p>1</p>" << "application/xhtml+xml" << false << false;
        QTest::newRow("a SOAP fault")
            << "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/'>"
               "<soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode>"
               "<faultstring>java.io.IOException: No space left on device</faultstring>"
               "</soapenv:Fault></soapenv:Body></soapenv:Envelope>"
            << "text/xml" << false << false;
        // The fault is not the first thing in the envelope, and the id in the header must not be
        // taken for a confirmation.
        QTest::newRow("a SOAP fault behind a header")
            << "<Envelope><Header><id>7</id></Header><Body><Fault/></Body></Envelope>"
            << QString() << false << false;
        QTest::newRow("an error document")
            << "<Error><Code>ServiceUnavailable</Code><Message>Try later</Message></Error>"
            << "application/xml" << false << false;
        QTest::newRow("a root named like a failure, lower case")
            << "<uploadexception id='5'/>" << QString() << false << false;
        // The error element is a direct child of the root and outweighs the id next to it. In the
        // next row the similar name sits one level lower, inside meta, and does not refuse the
        // answer.
        QTest::newRow("a first element named like an error")
            << "<?xml version='1.0'?><response><ERROR>quota</ERROR><id>5</id></response>"
            << QString() << false << false;
        QTest::newRow("an error deeper down is the server's business")
            << "<file id='8'><meta><errors>0</errors></meta></file>" << QString() << false << true;
        QTest::newRow("a plausible word with a digit") << "Maintenance-2024" << plain << false << true;
        // Well formed and full of digits, but the tags add seven characters to the limit, so
        // length is what refuses it.
        QTest::newRow("too long for a confirmation")
            << "<r>" + QString(UploadAnswer::MAX_CONFIRMATION_CHARS, QLatin1Char('1')) + "</r>" << plain
            << false << false;
    }
    void confirmation()
    {
        QFETCH(QString, answer);
        QFETCH(QString, contentType);
        QFETCH(bool, acceptEmpty);
        QFETCH(bool, confirmed);
        const UploadOutcome outcome = UploadAnswer::check(answer, contentType, acceptEmpty);
        QCOMPARE(outcome.confirmed, confirmed);
        // The reason is empty exactly when the upload is confirmed, so a refusal can't come
        // without an explanation.
        QCOMPARE(outcome.reason.isEmpty(), confirmed);
        if (!confirmed) {
            QVERIFY(outcome.reason.startsWith(QLatin1String("the server did not confirm the upload: ")));
            // Holds for the overlong answer too, so the quoted part has to be cut.
            QVERIFY(outcome.reason.size() < 200);
        }
    }

    // A page stands in for the server (the queue waits for it); an error text is the server's
    // own answer about the file.
    void pageInPlaceOfTheServer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("page");
        QTest::newRow("a portal page") << "<!DOCTYPE html><html><body>Sign in</body></html>"
                                       << "text/html" << true;
        // Neither the leading line feed, the capital letters nor the plain text type may hide the
        // page.
        QTest::newRow("HTML typed as text") << "\n<HTML><body/></HTML>" << "text/plain" << true;
        QTest::newRow("XHTML behind a declaration and a comment")
            << "<?xml version='1.0'?><!-- portal --><html xmlns='http://www.w3.org/1999/xhtml'/>"
            << QString() << true;
        // No html element here: markup together with the HTML type is enough.
        QTest::newRow("markup typed text/html") << "<p>Please log in</p>" << "text/html" << true;
        // The type alone does not make a page, though the confirmation test refuses such an
        // answer.
        QTest::newRow("an id typed text/html") << "123" << "text/html" << false;
        // The whole element name has to match; comparing only the beginning "<html" would call
        // this a page.
        QTest::newRow("an element whose name begins with html") << "<htmlfile id='3'/>" << QString()
                                                                << false;
        QTest::newRow("a SOAP fault")
            << "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/'><soapenv:Body>"
               "<soapenv:Fault><faultstring>disk full</faultstring></soapenv:Fault></soapenv:Body>"
               "</soapenv:Envelope>"
            << "text/xml" << false;
        QTest::newRow("an error document") << "<Error><Code>ServiceUnavailable</Code></Error>"
                                           << "application/xml" << false;
    }
    void pageInPlaceOfTheServer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, contentType);
        QFETCH(bool, page);
        QCOMPARE(UploadAnswer::isPage(answer, contentType), page);
    }

    // The reason quotes the start of the answer, on one line.
    void reasonQuotesTheAnswer()
    {
        // The line feed and the space after it become one space in the quotation.
        const UploadOutcome outcome =
            UploadAnswer::check(QStringLiteral("Upload failed:\n disk quota exceeded"), QString(), false);
        QCOMPARE(outcome.reason,
                 QStringLiteral("the server did not confirm the upload: Upload failed: disk quota exceeded"));
    }
};

QTEST_GUILESS_MAIN(tst_UploadAnswer)
#include "tst_UploadAnswer.moc"
