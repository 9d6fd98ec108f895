// The uploads the journal holds, answered but not seen listed by an earlier run or an earlier
// save: looked up in their folders' listings before a save sends them again.
#include "backup/ListingConfirmation.h"

#include "access/FolderListing.h"
#include "base/Log.h"

bool ListingConfirmation::lookUpEarlierAnswers(const QList<FileHandle> &pending)
{
    // These cases leave the journal alone: it may hold uploads that wait now or belong to a lookup
    // still running, and going on could remove it.
    if (isWaiting() || !m_earlier.isEmpty() || !m_destination.isLoggedIn())
        return false;
    const QList<ListingConfirmationJournal::Entry> entries = ListingConfirmationJournal::read();
    // A server that cannot list could never settle these entries, so they are dropped.
    if (entries.isEmpty() || !serverCanList()) {
        forgetJournal();
        return false;
    }
    QHash<QString, FileHandle> byPath;
    for (const FileHandle &file : pending)
        byPath.insert(file.nativePath(), file);
    const QString server = currentServer();
    for (const ListingConfirmationJournal::Entry &entry : entries) {
        const auto file = byPath.constFind(entry.path);
        // A file changed since has other bytes than those the server may hold.
        if (entry.server != server || file == byPath.constEnd() || file->size() != entry.size
            || file->modificationTime() != entry.modificationTime)
            continue;
        // Grouped by folder, so that one listing decides all the entries of that folder.
        m_earlier[entry.folderId].append({*file, entry});
    }
    if (m_earlier.isEmpty()) {
        forgetJournal();
        return false;
    }
    Log::write(QStringLiteral("%1 uploads answered earlier were never seen in the server's "
                              "listing: they are looked up before they are sent again.")
                   .arg(entries.size()));
    // Started before the listings are asked for, so that finishEarlierLookup can stop it however
    // soon the last answer comes.
    m_earlierTimer.start(EARLIER_LOOKUP_MS);
    // A copy of the keys, since earlierFolderDone takes folders out of m_earlier as their answers
    // come.
    const QStringList folders = m_earlier.keys();
    for (const QString &folderId : folders) {
        callListing(
            folderId,
            [this, folderId](const FolderListing &listing) {
                earlierListingArrived(folderId, listing);
            },
            [this, folderId](const QString &reason, Destination::ListingFailure failure) {
                earlierListingFailed(folderId, reason, failure);
            });
    }
    return true;
}

void ListingConfirmation::earlierListingArrived(const QString &folderId,
                                                const FolderListing &listing)
{
    // Not found when the wait ended before this listing came; then nothing is added.
    const auto found = m_earlier.constFind(folderId);
    if (found != m_earlier.constEnd()) {
        for (const Earlier &earlier : *found) {
            // Size and digest are those noted when the file was sent. A file that does not match
            // stays out of m_earlierHeld and is not reported as held.
            if (listing.holds(earlier.file.name(), earlier.entry.size, earlier.entry.sha256))
                m_earlierHeld.append(earlier.file);
        }
    }
    earlierFolderDone(folderId);
}

// A failed listing proves nothing about its files, so none is added to m_earlierHeld. The folder
// still counts as done, or the results of the other folders would have to wait for the timer.
void ListingConfirmation::earlierListingFailed(const QString &folderId, const QString &reason,
                                               Destination::ListingFailure failure)
{
    if (failure == Destination::ListingFailure::Unreadable)
        Log::write(QStringLiteral("The server folder %1 could not be listed: %2")
                       .arg(folderId, reason.left(300)));
    else
        Log::write(QStringLiteral("The listing of the server folder %1 failed: %2")
                       .arg(folderId, reason));
    earlierFolderDone(folderId);
}

void ListingConfirmation::earlierFolderDone(const QString &folderId)
{
    // remove gives false for a folder already gone, so a late answer cannot finish the lookup
    // twice. With folders A and B, the answer for A leaves B, and the one for B finishes.
    if (m_earlier.remove(folderId) && m_earlier.isEmpty())
        finishEarlierLookup();
}

void ListingConfirmation::finishEarlierLookup()
{
    // Listings that come later find nothing to decide.
    m_earlierTimer.stop();
    // Folders that never answered may be left here; while any is, lookUpEarlierAnswers refuses to
    // start.
    m_earlier.clear();
    // The journal goes before the signal, so that entries added by what the receivers start are
    // not removed with it.
    forgetJournal();
    // The exchange empties m_earlierHeld before a receiver runs, so the next lookup starts without
    // these files.
    emit earlierAnswersLookedUp(std::exchange(m_earlierHeld, {}));
}

void ListingConfirmation::forgetJournal()
{
    m_keepJournal = false;
    m_journal.clear();
}
