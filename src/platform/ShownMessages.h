#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The broadcast messages this installation has shown already, remembered in the private storage
// folder so that a message is shown once, not again at every start or headless run. Each
// message is known by a digest of its key (the server's whole message element), so the file
// holds no message text; it keeps the newest MAX_ENTRIES digests.
class ShownMessages
{
public:
    static inline const QString FILE_NAME = QStringLiteral("shownmessages.txt");
    static constexpr int MAX_ENTRIES = 1000;

    // Reads the file of the host's storage folder (none yet: nothing shown).
    ShownMessages();

    bool wasShown(const QString &key) const;
    // Remembers the key and rewrites the file at once; false (logged) when it cannot be
    // written, in which case the message may be shown again at the next start.
    bool markShown(const QString &key);

private:
    static QString digest(const QString &key);
    QString path() const;

    QStringList m_order; // oldest first
    QSet<QString> m_digests;
};
