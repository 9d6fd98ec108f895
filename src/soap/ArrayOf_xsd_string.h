#pragma once

#include <QStringList>
#include <QVariantList>

// The ordered list of parameter texts of a remote call, sent as a SOAP-encoded array of
// xsd:string. An element may be none (a null QVariant or a null QString), which is written as a
// nil member. The call registry also keeps the arguments of saveFile here, whose last element
// is the file's bytes; such an element is not a text.
class ArrayOf_xsd_string
{
public:
    ArrayOf_xsd_string() = default;
    // Null strings in the list stay missing elements.
    explicit ArrayOf_xsd_string(const QStringList &texts);
    explicit ArrayOf_xsd_string(const QVariantList &elements);

    void addString(const QString &text);
    // Inserts at index, which is clamped to 0..length().
    void addStringAt(const QString &text, int index);
    // The element's text; a null QString when the index is out of range or the element is not
    // a text.
    QString getStringAt(int index) const;
    // The first index holding exactly that text, -1 if none.
    int getStringIndex(const QString &text) const;
    // Replaces the element; an index out of range changes nothing.
    void setStringAt(const QString &text, int index);

    int length() const { return int(m_elements.size()); }
    const QVariantList &elements() const { return m_elements; }
    // Each element's text (null for a missing element or one that is not a text).
    QStringList toStringList() const;

    friend bool operator==(const ArrayOf_xsd_string &, const ArrayOf_xsd_string &) = default;

private:
    QVariantList m_elements;
};
