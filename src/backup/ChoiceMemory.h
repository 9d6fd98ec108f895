#pragma once

#include <QString>
#include <QStringList>

class ProfileParameters;

// The backup folder and document type chosen in the window, kept in the profile for the next
// start: each as a multi-valued key holding the entry's label and data ("lastCaptureQueue",
// "lastDocumentType"). A remembered entry is chosen again only when the server lists an entry
// with the same label and data, so another server's folder of the same id is never taken, and
// only in the first list of its box in the program's life: a later login leaves the boxes to
// their own rules ("--SELECT--" until the user chooses), as the user may log in to choose anew.
class ChoiceMemory
{
public:
    static inline const QString CAPTURE_QUEUE_KEY = QStringLiteral("lastCaptureQueue");
    static inline const QString DOCUMENT_TYPE_KEY = QStringLiteral("lastDocumentType");

    explicit ChoiceMemory(ProfileParameters &profile) : m_profile(profile) {}

    // Label and data of the remembered entry; empty texts when none is.
    struct Choice
    {
        QString label;
        QString data;
        bool isEmpty() const { return label.isEmpty() && data.isEmpty(); }
    };
    // The remembered entry the first time it is asked for; empty at every later time.
    Choice takeRecalled(const QString &key);
    // Remembers the entry (an empty label or data, such as none chosen, forgets it).
    void remember(const QString &key, const QString &label, const QString &data);

private:
    ProfileParameters &m_profile;
    QStringList m_recalledKeys;
};
