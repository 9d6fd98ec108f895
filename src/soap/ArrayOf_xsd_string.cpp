/*
 * Holds call parameters as QVariants, so that texts, missing elements and raw bytes stay
 * distinguishable. The text getters check the stored type and give a null string for whatever is
 * not a text.
 */
#include "soap/ArrayOf_xsd_string.h"

ArrayOf_xsd_string::ArrayOf_xsd_string(const QStringList &texts)
{
    m_elements.reserve(texts.size());
    for (const QString &text : texts)
        m_elements.append(text.isNull() ? QVariant() : QVariant(text));
}

ArrayOf_xsd_string::ArrayOf_xsd_string(const QVariantList &elements)
    : m_elements(elements)
{
}

void ArrayOf_xsd_string::addString(const QString &text)
{
    m_elements.append(text);
}

void ArrayOf_xsd_string::addStringAt(const QString &text, int index)
{
    // In a list of two, index 9 appends and index -1 inserts at the front.
    m_elements.insert(qBound(0, index, length()), text);
}

QString ArrayOf_xsd_string::getStringAt(int index) const
{
    if (index < 0 || index >= length() || m_elements[index].typeId() != QMetaType::QString)
        return QString();
    return m_elements[index].toString();
}

int ArrayOf_xsd_string::getStringIndex(const QString &text) const
{
    // Null and empty QStrings compare equal, so searching for an empty text also finds a null one
    // added by addString(), but not a missing element stored as an empty QVariant.
    for (int i = 0; i < length(); ++i) {
        if (m_elements[i].typeId() == QMetaType::QString && m_elements[i].toString() == text)
            return i;
    }
    return -1;
}

void ArrayOf_xsd_string::setStringAt(const QString &text, int index)
{
    if (index >= 0 && index < length())
        m_elements[index] = text;
}

QStringList ArrayOf_xsd_string::toStringList() const
{
    QStringList texts;
    texts.reserve(m_elements.size());
    // Elements that are not texts keep their place as null strings, so indexes match those of the
    // list.
    for (int i = 0; i < length(); ++i)
        texts.append(getStringAt(i));
    return texts;
}
