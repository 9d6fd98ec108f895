/*
 * Checks both directions of the SOAP layer. Requests from SoapEnvelopeWriter are compared byte for
 * byte with envelopes put together from PROLOGUE, the parts and EPILOGUE, and the main test also
 * reads them back. SoapEnvelopeReader gets answers mostly built with response() and returnOf(); it
 * has to come back with a result, a list of faults, or a malformed answer with an error text,
 * where outOfBounds marks those refused for their size or depth. The last tests cover the string
 * array and the URL parameter.
 */
#include <QTest>

#include "HostileServer.h"
#include "soap/AbortableHTTPChannel.h"
#include "soap/ArrayOf_xsd_string.h"
#include "soap/SoapEnvelopeReader.h"
#include "soap/SoapEnvelopeWriter.h"

namespace {

// The operation element belongs to this namespace; the array type of its parameters uses the one
// below.
const QString STORAGE_NS = QStringLiteral("http://storage.example.com");
const QString IMPL_NS = QStringLiteral("http://localhost:8080/axis/services/StorageWebService");

// Compared byte for byte, so the order of the namespace declarations and the lack of white space
// between elements are part of what is expected.
const QByteArray PROLOGUE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope"
    " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
const QByteArray EPILOGUE = "</soapenv:Body></soapenv:Envelope>";

// Three fixed texts and one varying part, in the order they are written. callRemoteEnvelope()
// spells out the same values and has to change with them.
QList<SoapPart> callRemoteParts(const QVariant &parameters)
{
    return {{QStringLiteral("loginId"), SoapPart::Type::String, QStringLiteral("demo")},
            {QStringLiteral("password"), SoapPart::Type::String,
             QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229")},
            {QStringLiteral("method"), SoapPart::Type::String, QStringLiteral("loginTest")},
            {QStringLiteral("parameters"), SoapPart::Type::StringArray, parameters}};
}

QByteArray callRemoteEnvelope(const QByteArray &parameters)
{
    return PROLOGUE
        + "<ns1:callRemote soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""
          " xmlns:ns1=\"http://storage.example.com\">"
          "<loginId xsi:type=\"xsd:string\">demo</loginId>"
          "<password xsi:type=\"xsd:string\">fe01ce2a7fbac8fafaed7c982a04e229</password>"
          "<method xsi:type=\"xsd:string\">loginTest</method>"
        + parameters + "</ns1:callRemote>" + EPILOGUE;
}

QByteArray arrayOpen(int size)
{
    return "<parameters soapenc:arrayType=\"xsd:string[" + QByteArray::number(size)
        + "]\" xsi:type=\"ns2:ArrayOf_xsd_string\""
          " xmlns:ns2=\"http://localhost:8080/axis/services/StorageWebService\""
          " xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";
}

// A response envelope around body content, with the usual declarations.
QByteArray response(const QByteArray &body, const QByteArray &header = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        + header + "<soapenv:Body>" + body + "</soapenv:Body></soapenv:Envelope>";
}

QByteArray returnOf(const QByteArray &part)
{
    return response("<ns1:callRemoteResponse soapenv:encodingStyle="
                    "\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\"urn:impl\">"
                    + part + "</ns1:callRemoteResponse>");
}

} // namespace

class TestSoapEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void writesRequestExactly_data()
    {
        QTest::addColumn<QVariant>("parameters");
        QTest::addColumn<QByteArray>("expected");

        // An invalid QVariant means no list at all and is written as nil, unlike the empty list
        // below, which is an array of size 0.
        QTest::newRow("no parameter list") << QVariant() << QByteArray("<parameters xsi:nil=\"true\"/>");
        // Angle brackets and ampersands are escaped, quotes are left alone. The document stays one
        // string member and does not become markup of the envelope.
        QTest::newRow("one XML document stays one element")
            << QVariant::fromValue(ArrayOf_xsd_string(QStringList{
                   QStringLiteral("<n id='1' name=\"a & b\">x</n>")}))
            << arrayOpen(1)
                   + "<item xsi:type=\"xsd:string\">&lt;n id='1' name=\"a &amp; b\"&gt;x&lt;/n&gt;"
                     "</item></parameters>";
        // A null QString still takes its place in the array, so the size is 2 and the positions
        // hold.
        QTest::newRow("missing second text is a nil member")
            << QVariant::fromValue(ArrayOf_xsd_string(QStringList{QStringLiteral("7"), QString()}))
            << arrayOpen(2)
                   + "<item xsi:type=\"xsd:string\">7</item><item xsi:nil=\"true\"/></parameters>";
        QTest::newRow("empty list")
            << QVariant::fromValue(ArrayOf_xsd_string(QStringList{}))
            << arrayOpen(0) + "</parameters>";
        // Characters above ASCII become decimal references, the emoji as one code point, 128512,
        // and not as two surrogates. The carriage return needs a reference because an XML parser
        // would turn a plain CR LF into LF. U+0001 and the lone surrogate cannot stand in XML 1.0,
        // so both become U+FFFD, 65533.
        QTest::newRow("non-ASCII, line ends and invalid characters")
            << QVariant::fromValue(ArrayOf_xsd_string(QStringList{
                   QStringLiteral("caf\u00e9 \U0001F600\r\n\tx") + QChar(0x1) + QChar(0xD800)}))
            << arrayOpen(1)
                   + "<item xsi:type=\"xsd:string\">caf&#233; &#128512;&#13;\n\tx&#65533;&#65533;"
                     "</item></parameters>";
    }

    void writesRequestExactly()
    {
        QFETCH(QVariant, parameters);
        QFETCH(QByteArray, expected);
        const QByteArray written = SoapEnvelopeWriter::writeRequest(
            QStringLiteral("callRemote"), STORAGE_NS, IMPL_NS, callRemoteParts(parameters));
        QCOMPARE(written, callRemoteEnvelope(expected));
        // Whatever the texts, the envelope is plain ASCII and well-formed.
        QCOMPARE(SoapEnvelopeReader::read(written, SoapEnvelopeReader::ReturnType::String).kind,
                 SoapResponse::Kind::Result);
    }

    void writesBytesAsBase64()
    {
        // The length 3 is given because the first byte is zero and would end a C string. The bytes
        // 00 FF 10 split into the six-bit values 0, 15, 60 and 16, which base64 writes as A, P, 8
        // and Q.
        const QList<SoapPart> parts{
            {QStringLiteral("id"), SoapPart::Type::String, QVariant()},
            {QStringLiteral("bytes"), SoapPart::Type::Base64Binary, QByteArray("\x00\xff\x10", 3)}};
        QCOMPARE(SoapEnvelopeWriter::writeRequest(QStringLiteral("saveFile"), STORAGE_NS, IMPL_NS,
                                                  parts),
                 PROLOGUE
                     + "<ns1:saveFile soapenv:encodingStyle="
                       "\"http://schemas.xmlsoap.org/soap/encoding/\""
                       " xmlns:ns1=\"http://storage.example.com\"><id xsi:nil=\"true\"/>"
                       "<bytes xsi:type=\"xsd:base64Binary\">AP8Q</bytes></ns1:saveFile>"
                     + EPILOGUE);
    }

    void readsResults_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<QVariant>("expected");

        // White space around a text is removed, the space inside it is kept.
        QTest::newRow("typed string, white space trimmed")
            << returnOf("<callRemoteReturn xsi:type=\"xsd:string\">\n  hello world \r\n"
                        "</callRemoteReturn>")
            << false << QVariant(QStringLiteral("hello world"));
        QTest::newRow("escaped XML text")
            << returnOf("<callRemoteReturn xsi:type=\"xsd:string\">&lt;root&gt;&amp;"
                        "&lt;/root&gt;</callRemoteReturn>")
            << false << QVariant(QStringLiteral("<root>&</root>"));
        // Prefixes are the sender's choice: S, r, t and i have to work as well as the usual ones,
        // because the namespaces behind them count.
        QTest::newRow("other prefixes and a prefixed return")
            << QByteArray("<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "<S:Body><r:callRemoteResponse xmlns:r=\"urn:x\" xmlns:t="
                          "\"http://www.w3.org/2001/XMLSchema\" xmlns:i="
                          "\"http://www.w3.org/2001/XMLSchema-instance\"><r:callRemoteReturn "
                          "i:type=\"t:string\">ok</r:callRemoteReturn></r:callRemoteResponse>"
                          "</S:Body></S:Envelope>")
            << false << QVariant(QStringLiteral("ok"));
        QTest::newRow("untyped value")
            << returnOf("<callRemoteReturn>plain</callRemoteReturn>") << false
            << QVariant(QStringLiteral("plain"));
        QTest::newRow("nil is none")
            << returnOf("<callRemoteReturn xsi:nil=\"true\"/>") << false << QVariant();
        QTest::newRow("no return part is none")
            << returnOf("") << false << QVariant();
        // The value stands outside the response element and is looked up by its id, which href
        // carries behind a number sign.
        QTest::newRow("href to multiRef")
            << response("<ns1:callRemoteResponse xmlns:ns1=\"urn:x\"><callRemoteReturn href="
                        "\"#id0\"/></ns1:callRemoteResponse><multiRef id=\"id0\" soapenc:root="
                        "\"0\" xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                        "xsi:type=\"xsd:string\">referenced</multiRef>")
            << false << QVariant(QStringLiteral("referenced"));
        // Here the first child of Body is not the response, so position alone cannot identify it;
        // root="0" marks the multiRef as no root. The reader also meets the id before the
        // reference to it.
        QTest::newRow("multiRef before the response")
            << response("<multiRef id=\"a\" soapenc:root=\"0\" xmlns:soapenc="
                        "\"http://schemas.xmlsoap.org/soap/encoding/\">first</multiRef>"
                        "<ns1:callRemoteResponse xmlns:ns1=\"urn:x\"><callRemoteReturn href="
                        "\"#a\"/></ns1:callRemoteResponse>")
            << false << QVariant(QStringLiteral("first"));
        // Line breaks and indentation are dropped before decoding: AAEC, AwQF and Bg== are the
        // bytes 0 to 6.
        QTest::newRow("base64 with line breaks")
            << returnOf("<callRemoteByteArrayReturn xsi:type=\"xsd:base64Binary\">AAEC\r\nAwQF"
                        "\n  Bg==\n</callRemoteByteArrayReturn>")
            << true << QVariant(QByteArray("\x00\x01\x02\x03\x04\x05\x06", 7));
        // There is no xsi:type, so the ReturnType passed to read() decides that this is base64.
        QTest::newRow("untyped base64 where bytes are expected")
            << returnOf("<callRemoteByteArrayReturn>aGk=</callRemoteByteArrayReturn>") << true
            << QVariant(QByteArray("hi"));
        // The other way round: String is asked for, but the declared type makes the result bytes.
        QTest::newRow("SOAP-encoding base64 type")
            << returnOf("<r xsi:type=\"enc:base64\" xmlns:enc="
                        "\"http://schemas.xmlsoap.org/soap/encoding/\">aGk=</r>")
            << false << QVariant(QByteArray("hi"));
        // Three characters carry 18 bits, enough for the two bytes of "hi", so the missing padding
        // is accepted.
        QTest::newRow("base64 without padding")
            << returnOf("<r xsi:type=\"xsd:base64Binary\">aGk</r>") << false
            << QVariant(QByteArray("hi"));
        QTest::newRow("base64 of three bytes, padding spread by white space")
            << returnOf("<r xsi:type=\"xsd:base64Binary\">a G k =\n</r>") << false
            << QVariant(QByteArray("hi"));
        // Empty bytes are a result of their own and not the same as none; readsResults() compares
        // the types to tell them apart.
        QTest::newRow("empty base64") << returnOf("<r xsi:type=\"xsd:base64Binary\"> </r>") << false
                                      << QVariant(QByteArray(""));
        QTest::newRow("CDATA content")
            << returnOf("<callRemoteReturn><![CDATA[<a>1</a>]]></callRemoteReturn>") << false
            << QVariant(QStringLiteral("<a>1</a>"));
    }

    void readsResults()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, bytes);
        QFETCH(QVariant, expected);
        const SoapResponse decoded = SoapEnvelopeReader::read(
            body, bytes ? SoapEnvelopeReader::ReturnType::Base64Binary
                        : SoapEnvelopeReader::ReturnType::String);
        QCOMPARE(decoded.kind, SoapResponse::Kind::Result);
        // Compared before the value, so text where bytes are due, or an empty value where none is
        // due, already fails on the type.
        QCOMPARE(decoded.result.typeId(), expected.typeId());
        QCOMPARE(decoded.result, expected);
    }

    void readsArraysStructsAndHeaders()
    {
        const SoapResponse decoded = SoapEnvelopeReader::read(
            response("<ns1:r xmlns:ns1=\"urn:x\" xmlns:enc="
                     "\"http://schemas.xmlsoap.org/soap/encoding/\">"
                     "<list enc:arrayType=\"xsd:string[2]\"><i>a</i><i xsi:nil=\"1\"/></list>"
                     "<pair><x>1</x><y>2</y></pair></ns1:r>",
                     "<soapenv:Header><session>42</session></soapenv:Header>"),
            SoapEnvelopeReader::ReturnType::String);
        QCOMPARE(decoded.kind, SoapResponse::Kind::Result);
        // Several parts in one response come as a map by element name; a single part, as in
        // readsResults(), is the result itself.
        const QVariantMap parts = decoded.result.toMap();
        // The arrayType attribute makes this a list, whatever its members are called. xsi:nil="1"
        // counts as nil just like "true" and gives an invalid member.
        QCOMPARE(parts.value(QStringLiteral("list")).toList(),
                 (QVariantList{QStringLiteral("a"), QVariant()}));
        // An element with children and no array type becomes a nested map, and its values stay
        // texts: "2", not a number.
        QCOMPARE(parts.value(QStringLiteral("pair")).toMap().value(QStringLiteral("y")),
                 QVariant(QStringLiteral("2")));
        QCOMPARE(decoded.headers.toMap().value(QStringLiteral("session")),
                 QVariant(QStringLiteral("42")));
    }

    void readsFaults()
    {
        const QByteArray fault1 =
            "<soapenv:Fault><faultcode>soapenv:Server.userException</faultcode>"
            "<faultstring> java.lang.Exception: boom </faultstring>"
            "<detail><ns2:hostname xmlns:ns2=\"urn:h\">srv</ns2:hostname></detail></soapenv:Fault>";
        const QByteArray fault2 = "<soapenv:Fault><faultcode>Client</faultcode><faultstring>second"
                                  "</faultstring><detail>plain detail</detail></soapenv:Fault>";
        const SoapResponse decoded = SoapEnvelopeReader::read(
            response(fault1 + fault2), SoapEnvelopeReader::ReturnType::String);
        QCOMPARE(decoded.kind, SoapResponse::Kind::Faults);
        QCOMPARE(decoded.faults.size(), 2);
        QCOMPARE(decoded.faults[0].faultCode, QStringLiteral("soapenv:Server.userException"));
        QCOMPARE(decoded.faults[0].faultString, QStringLiteral("java.lang.Exception: boom"));
        // Child elements of the detail are written back as XML without prefix or namespace
        // declaration; a detail that is text comes through as it is, as in the second fault.
        QCOMPARE(decoded.faults[0].faultDetail, QStringLiteral("<hostname>srv</hostname>"));
        QCOMPARE(decoded.faults[1].faultString, QStringLiteral("second"));
        QCOMPARE(decoded.faults[1].faultDetail, QStringLiteral("plain detail"));
    }

    void rejectsMalformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not XML") << QByteArray("java.lang.NullPointerException");
        QTest::newRow("HTML page") << QByteArray("<html><body>Bad gateway</body></html>");
        // The first 150 bytes end inside the opening tag of the Envelope, in its second namespace
        // declaration.
        QTest::newRow("truncated envelope") << returnOf("<callRemoteReturn>x</callRemoteReturn>").left(150);
        QTest::newRow("envelope of another namespace")
            << QByteArray("<Envelope><Body><r><v>1</v></r></Body></Envelope>");
        QTest::newRow("no Body")
            << QByteArray("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>");
        QTest::newRow("empty Body") << response("");
        // mid(38) drops the XML declaration, which XML allows at the very start and nowhere else.
        // Left in behind the DOCTYPE, it would make the answer malformed by itself, and the row
        // would show nothing about document types.
        QTest::newRow("document type declaration")
            << QByteArray("<!DOCTYPE e [<!ENTITY x \"y\">]>") + returnOf("<r>&x;</r>").mid(38);
        QTest::newRow("unresolved reference") << returnOf("<r href=\"#nowhere\"/>");
        // The referenced element points to itself, so a reader that simply followed href would not
        // come to an end.
        QTest::newRow("cyclic reference")
            << response("<ns1:r xmlns:ns1=\"urn:x\"><v href=\"#a\"/></ns1:r><m id=\"a\" href=\"#a\" "
                        "soapenc:root=\"0\" xmlns:soapenc="
                        "\"http://schemas.xmlsoap.org/soap/encoding/\"/>");
        QTest::newRow("invalid base64")
            << returnOf("<r xsi:type=\"xsd:base64Binary\">not*base64</r>");
        QTest::newRow("base64 with data after its padding")
            << returnOf("<r xsi:type=\"xsd:base64Binary\">aG==aGk=</r>");
        // Four characters decode to three bytes; the fifth carries six bits, too few for another
        // byte.
        QTest::newRow("base64 with a lone last character")
            << returnOf("<r xsi:type=\"xsd:base64Binary\">aGkha</r>");
    }

    // Envelope, Body, response and return make four levels: 252 more reach the limit of 256.
    void refusesAnswersNestedDeeperThan256()
    {
        // depth includes the four fixed levels, so depth - 4 elements go inside r: 252 for a depth
        // of 256, 253 for 257.
        const auto nestedReturn = [](int depth) {
            return returnOf("<r>" + QByteArray("<e>").repeated(depth - 4) + "x"
                            + QByteArray("</e>").repeated(depth - 4) + "</r>");
        };
        const SoapResponse atLimit =
            SoapEnvelopeReader::read(nestedReturn(256), SoapEnvelopeReader::ReturnType::String);
        QVERIFY(!atLimit.outOfBounds);
        const SoapResponse beyond =
            SoapEnvelopeReader::read(nestedReturn(257), SoapEnvelopeReader::ReturnType::String);
        QCOMPARE(beyond.kind, SoapResponse::Kind::Malformed);
        QVERIFY(beyond.outOfBounds);
        QCOMPARE(beyond.error, QStringLiteral("it nests deeper than 256 elements"));
    }

    // Every reference to an element gets the same value, and what the references stand for is
    // counted at each use: 2^levels texts after `levels` arrays that each refer twice to the next.
    void referencesAreFollowedWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QVariant>("result"); // compared when valid

        // Built from the inside for the three levels: a pair holds 2 texts, twoPairs 4 and the
        // expected list 8.
        const QVariantList pair{QStringLiteral("x"), QStringLiteral("x")};
        const QVariantList twoPairs{pair, pair};
        QTest::newRow("3 levels of shared arrays") << HostileServer::multiRefChain(3).body
                                                   << QString()
                                                   << QVariant(QVariantList{twoPairs, twoPairs});
        // Texts and arrays are counted together: 32,768 + 32,767 = 65,535 values stay below
        // 100,000. The expected result is left invalid, so the large value is not compared.
        QTest::newRow("15 levels: 32,768 texts in 32,767 arrays are read")
            << HostileServer::multiRefChain(15).body << QString() << QVariant();
        // 65,536 + 65,535 = 131,071 values go past the limit, though one more level adds just one
        // more array to the document.
        QTest::newRow("16 levels: 65,536 texts in 65,535 arrays")
            << HostileServer::multiRefChain(16).body
            << QStringLiteral("its references make more than 100000 values") << QVariant();
        // Envelope, Body, response and r take four of the allowed elements, so 99,996 empty ones
        // fill the answer up to the limit.
        const QByteArray elements =
            QByteArray("<a/>").repeated(SoapEnvelopeReader::MAX_ELEMENTS - 4);
        // Elements of the same name share one key in the map, so the 99,996 of them leave a single
        // entry.
        QTest::newRow("100,000 elements")
            << returnOf("<r>" + elements + "</r>") << QString()
            << QVariant(QVariantMap{{QStringLiteral("a"), QString()}});
        QTest::newRow("100,001 elements")
            << returnOf("<r>" + elements + "<a/></r>")
            << QStringLiteral("it holds more than 100000 elements") << QVariant();
    }

    void referencesAreFollowedWithinBounds()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, refused);
        QFETCH(QVariant, result);
        const SoapResponse decoded =
            SoapEnvelopeReader::read(body, SoapEnvelopeReader::ReturnType::String);
        // An empty refused text means that the answer has to be read; otherwise the message must
        // match and outOfBounds must be set.
        QCOMPARE(decoded.error, refused);
        QCOMPARE(decoded.outOfBounds, !refused.isEmpty());
        if (result.isValid())
            QCOMPARE(decoded.result, result);
    }

    void rejectsMalformedAnswers()
    {
        QFETCH(QByteArray, body);
        const SoapResponse decoded =
            SoapEnvelopeReader::read(body, SoapEnvelopeReader::ReturnType::String);
        QCOMPARE(decoded.kind, SoapResponse::Kind::Malformed);
        QVERIFY(!decoded.error.isEmpty());
    }

    void arrayOperations()
    {
        ArrayOf_xsd_string array(QStringList{QStringLiteral("a"), QString()});
        array.addString(QStringLiteral("c"));
        // Positions outside the list are drawn in to its ends: -5 puts the text first, 99 puts it
        // last.
        array.addStringAt(QStringLiteral("first"), -5);
        array.addStringAt(QStringLiteral("last"), 99);
        QCOMPARE(array.toStringList(),
                 (QStringList{QStringLiteral("first"), QStringLiteral("a"), QString(),
                              QStringLiteral("c"), QStringLiteral("last")}));
        // Position 2 holds the null text given to the constructor and 5 lies past the end; both
        // read as null, so a caller has to use length() to tell them apart.
        QVERIFY(array.getStringAt(2).isNull());
        QVERIFY(array.getStringAt(5).isNull());
        QCOMPARE(array.getStringIndex(QStringLiteral("c")), 3);
        QCOMPARE(array.getStringIndex(QStringLiteral("zz")), -1);
        array.setStringAt(QStringLiteral("b"), 2);
        // Setting a position past the end changes nothing and adds nothing, as the length of 5
        // below confirms.
        array.setStringAt(QStringLiteral("ignored"), 5);
        QCOMPARE(array.getStringAt(2), QStringLiteral("b"));
        QCOMPARE(array.length(), 5);
        // A non-text element (the bytes of a saveFile resend) is not a text.
        const ArrayOf_xsd_string resend(QVariantList{QStringLiteral("id"), QByteArray("raw")});
        QVERIFY(resend.getStringAt(1).isNull());
    }

    void cacheBustingParameter_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no query") << QStringLiteral("http://h:1/axis/services/StorageWebService")
                                  << QStringLiteral("http://h:1/axis/services/StorageWebService?r=1234");
        QTest::newRow("with query") << QStringLiteral("http://h:1/p?a=b")
                                    << QStringLiteral("http://h:1/p?a=b&r=1234");
    }

    void cacheBustingParameter()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The number is passed in, which makes the result predictable. A URL that already has a
        // query gets the parameter behind &, one without gets it behind a question mark.
        QCOMPARE(AbortableHTTPChannel::cacheBustingUrl(url, 1234), expected);
    }
};

QTEST_GUILESS_MAIN(TestSoapEnvelope)
#include "tst_SoapEnvelope.moc"
