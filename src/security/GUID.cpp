#include "security/GUID.h"

#include "platform/Host.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <limits>

// The SHA-1 of the time, a description of the device and runtime, a random number and a counter
// (so two identifiers made in the same millisecond differ), cut to the 8-4-4-4-12 form.

namespace {

double counter = 0;

// The first 32 of the hexadecimal digits, upper-case, as 8-4-4-4-12.
QString guidForm(const QByteArray &hex)
{
    const QString digits = QString::fromLatin1(hex.toUpper());
    return digits.mid(0, 8) + QLatin1Char('-') + digits.mid(8, 4) + QLatin1Char('-')
        + digits.mid(12, 4) + QLatin1Char('-') + digits.mid(16, 4) + QLatin1Char('-')
        + digits.mid(20, 12);
}

} // namespace

QString GUID::create()
{
    const double random =
        QRandomGenerator::system()->generateDouble() * std::numeric_limits<double>::max();
    const QString capabilities =
        Host::instance().osDescription() + QLatin1Char(' ') + Host::instance().deviceDescription();
    const QString seed = QString::number(QDateTime::currentMSecsSinceEpoch()) + capabilities
        + QString::number(random, 'g', 17) + QString::number(counter, 'f', 0);
    counter += 1;

    QByteArray bytes(seed.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < seed.size(); ++i) {
        bytes[i] = char(seed.at(i).unicode() & 0xff);
    }
    return guidForm(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString GUID::createRandom()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return guidForm(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}
