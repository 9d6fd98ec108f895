#pragma once

#include <QString>

// XML text escaping for every variable text put into an XML text: & < > ' " % LF CR FF. A null
// text stays null.
QString getXMLEncodedString(const QString &text);
