#include "base/XmlText.h"

QString getXMLEncodedString(const QString &text)
{
    if (text.isNull()) {
        return QString();
    }
    QString encoded = text;
    // The ampersand goes first so that the entities of the later steps are not escaped again.
    encoded.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    encoded.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    encoded.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    encoded.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    encoded.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    encoded.replace(QLatin1Char('%'), QLatin1String("&#37;"));
    encoded.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    encoded.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    encoded.replace(QLatin1Char('\f'), QLatin1String("&#12;"));
    return encoded;
}
