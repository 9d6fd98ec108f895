/*
 * Stores a choice as a two-value profile entry, label first, and hands each key's entry out once
 * per object.
 */
#include "backup/ChoiceMemory.h"

#include "platform/ProfileParameters.h"

ChoiceMemory::Choice ChoiceMemory::takeRecalled(const QString &key)
{
    if (m_recalledKeys.contains(key))
        return {};
    // Noted before the read, so a key with nothing stored also counts as asked for.
    m_recalledKeys.append(key);
    const QStringList values = m_profile.getParameterValues(key);
    if (values.size() != 2)
        return {};
    return {values.at(0), values.at(1)};
}

void ChoiceMemory::remember(const QString &key, const QString &label, const QString &data)
{
    const QStringList values = label.isEmpty() || data.isEmpty() ? QStringList()
                                                                 : QStringList{label, data};
    if (m_profile.getParameterValues(key) != values)
        m_profile.setLocalProfileValues(key, values);
}
