/*
 * Decides whether an upload counts as stored by asking the server to list the folder the file went
 * to. answered and checkLost put an upload into its folder's `waiting` list, and schedule paces
 * the listings, one at a time for a folder. sendListing moves the entries to `asked`, and the
 * result settles just those through signals. A server that cannot list is remembered, and its
 * uploads then go by their answers. Slots may call back into this class, so entries are taken out
 * of a folder before signals are emitted for them.
 */
#include "backup/ListingConfirmation.h"

#include "access/FolderListing.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "platform/FileUpload.h"
#include "platform/OperatorSettings.h"

#include <QTimer>

#include <exception>

namespace {

using Mode = OperatorSettings::UploadConfirmation;
using ListingFailure = Destination::ListingFailure;
// Longer answers are no ids: they are not compared between files.
constexpr qsizetype MAX_ID_LENGTH = 200;

Mode mode()
{
    return OperatorSettings::instance().uploadConfirmation();
}

// Servers found unable to list during this program's life.
QSet<QString> &unlistable()
{
    static QSet<QString> servers;
    return servers;
}

} // namespace

const QString ListingConfirmation::NOT_LISTED = QStringLiteral("the server does not list it");
const QString ListingConfirmation::CANNOT_LIST = QStringLiteral(
    "this server cannot list its folders: uploads are recorded on its answer alone");
const QString ListingConfirmation::SAME_ID =
    QStringLiteral("the server answered it with the id of another file of this save");

ListingConfirmation::ListingConfirmation(Destination &destination, QObject *parent)
    : QObject(parent)
    , m_destination(destination)
{
    m_earlierTimer.setSingleShot(true);
    connect(&m_earlierTimer, &QTimer::timeout, this, &ListingConfirmation::finishEarlierLookup);
}

ListingConfirmation::~ListingConfirmation() = default;

UploadOutcome ListingConfirmation::checkAnswer(const QString &answer, const QString &contentType)
{
    if (mode() == Mode::Text)
        return {true, {}};
    return UploadAnswer::check(answer, contentType,
                               OperatorSettings::instance().acceptEmptyUploadAnswer());
}

bool ListingConfirmation::listsUploads()
{
    return mode() == Mode::Listing;
}

void ListingConfirmation::startSave()
{
    m_answerIds.clear();
    m_sameIdPaths.clear();
    // The folders of earlier saves that have nothing left to decide.
    for (auto folder = m_folders.begin(); folder != m_folders.end();) {
        if (folder->inFlight || !folder->waiting.isEmpty() || !folder->asked.isEmpty()) {
            ++folder;
            continue;
        }
        // Erasing the folder also drops the time of its last listing, so its first listing in the
        // new save goes out without a pause.
        delete folder->timer;
        folder = m_folders.erase(folder);
    }
}

QString ListingConfirmation::currentServer() const
{
    return m_destination.serverKey();
}

bool ListingConfirmation::serverCanList() const
{
    return listsUploads() && !unlistable().contains(currentServer());
}

ListingConfirmation::Waiting ListingConfirmation::waitingFor(FileUpload *upload, bool lost)
{
    return {upload, upload->file().name(), upload->startSize(), upload->sentSha256(), lost, false};
}

// Recorded and Refused are final at once, with the reason for Refused in m_reason; Waiting means
// that a signal decides later. Text mode records without looking at ids. Where the server cannot
// list, the answer counts unless its id was already given to another file of this save.
ListingConfirmation::Verdict ListingConfirmation::answered(FileUpload *upload,
                                                           const QString &folderId,
                                                           const QString &answer)
{
    m_reason.clear();
    if (mode() == Mode::Text)
        return Verdict::Recorded;
    Waiting entry = waitingFor(upload, false);
    noteAnswerId(upload, answer, entry);
    if (!serverCanList()) {
        if (!entry.sameId)
            return Verdict::Recorded;
        m_reason = SAME_ID;
        return Verdict::Refused;
    }
    Folder &folder = m_folders[folderId];
    folder.server = currentServer();
    folder.waiting.append(entry);
    m_journal.add({folder.server, folderId, answer.trimmed().left(MAX_ID_LENGTH), entry.size,
                   upload->startModificationTime(), entry.sha256, upload->file().nativePath()});
    schedule(folderId, false);
    return Verdict::Waiting;
}

// Remembers which path first got an id. If a.jpg and then b.jpg are both answered "7", b's entry
// is marked here and a's waiting entries are marked in the loop at the end. The same id for the
// same path again is no clash.
void ListingConfirmation::noteAnswerId(FileUpload *upload, const QString &answer, Waiting &entry)
{
    const QString id = answer.trimmed();
    if (id.isEmpty() || id.size() > MAX_ID_LENGTH)
        return;
    const QString path = upload->file().nativePath();
    const auto first = m_answerIds.constFind(id);
    if (first == m_answerIds.constEnd()) {
        m_answerIds.insert(id, path);
        return;
    }
    if (*first == path)
        return;
    entry.sameId = true;
    if (m_sameIdPaths.isEmpty()) {
        // Told once a save: a server doing this does it to every file.
        const QString text = QStringLiteral("The server answered the uploads of '%1' and '%2' with "
                                            "the same id '%3': neither is recorded on that "
                                            "answer alone.")
                                 .arg(*first, path, id.left(40));
        Log::write(text);
        Alert::show(text);
    } else {
        Log::write(QStringLiteral("The server answered the upload of '%1' with the id '%2' of "
                                  "another file too.")
                       .arg(path, id.left(40)));
    }
    m_sameIdPaths.insert(*first);
    m_sameIdPaths.insert(path);
    // The first file may still wait for its listing: from now on only the listing records it.
    for (Folder &folder : m_folders) {
        for (QList<Waiting> *list : {&folder.waiting, &folder.asked}) {
            for (Waiting &waiting : *list) {
                if (waiting.upload && waiting.upload->file().nativePath() == *first)
                    waiting.sameId = true;
            }
        }
    }
}

// Returns false when nothing was asked, and no lostChecked follows then. True means that the
// listing goes out at once, or right after the one under way.
bool ListingConfirmation::checkLost(FileUpload *upload, const QString &folderId)
{
    if (!serverCanList())
        return false;
    Folder &folder = m_folders[folderId];
    folder.server = currentServer();
    folder.waiting.append(waitingFor(upload, true));
    schedule(folderId, true);
    return true;
}

void ListingConfirmation::listNow()
{
    // The keys are copied because schedule can send a listing and so change m_folders. `value`
    // gives an empty folder for a key that is gone, where operator[] would create one.
    const QStringList folders = m_folders.keys();
    for (const QString &folderId : folders) {
        if (!m_folders.value(folderId).waiting.isEmpty())
            schedule(folderId, true);
    }
}

void ListingConfirmation::clear()
{
    for (Folder &folder : m_folders)
        delete folder.timer;
    m_folders.clear();
}

bool ListingConfirmation::isWaiting() const
{
    for (const Folder &folder : m_folders) {
        if (!folder.waiting.isEmpty() || !folder.asked.isEmpty())
            return true;
    }
    return false;
}

// The journal is cleared only when no folder has entries left and m_keepJournal is unset;
// giveUpAsked sets that flag for uploads whose fate stays open.
void ListingConfirmation::clearJournalWhenIdle()
{
    if (!isWaiting() && !m_keepJournal)
        m_journal.clear();
}

void ListingConfirmation::schedule(const QString &folderId, bool now)
{
    Folder &folder = m_folders[folderId];
    // A listing under way cannot speak for an upload answered after it was sent, so the wish is
    // only noted; `urgent` makes the next listing skip the pause.
    if (folder.inFlight) {
        folder.urgent = folder.urgent || now;
        return;
    }
    // The pause runs from the sending of the last listing: with an interval of 30000 ms and a
    // listing sent 12000 ms ago, 18000 ms are left, and after 40000 ms the result is 0, not
    // negative. A folder not listed yet does not wait.
    const qint64 wait = !folder.lastListing.isValid()
        ? 0
        : qMax(qint64(0), m_interval - folder.lastListing.elapsed());
    if (now || wait == 0) {
        if (folder.timer)
            folder.timer->stop();
        sendListing(folderId);
        return;
    }
    if (!folder.timer) {
        folder.timer = new QTimer(this);
        folder.timer->setSingleShot(true);
        connect(folder.timer, &QTimer::timeout, this, [this, folderId] { sendListing(folderId); });
    }
    // A running timer already ends when the pause does, so further uploads just join the listing
    // it will send.
    if (!folder.timer->isActive())
        folder.timer->start(int(wait));
}

void ListingConfirmation::sendListing(const QString &folderId)
{
    const auto found = m_folders.find(folderId);
    if (found == m_folders.end() || found->inFlight || found->waiting.isEmpty())
        return;
    Folder &folder = *found;
    // Only uploads queued before this moment are judged by the listing; later ones collect in
    // `waiting`. The state is set before the call, so it is right even if the answer comes at
    // once.
    folder.asked += std::exchange(folder.waiting, {});
    folder.inFlight = true;
    folder.urgent = false;
    folder.lastListing.start();
    callListing(
        folderId,
        [this, folderId](const FolderListing &listing) { listingArrived(folderId, listing); },
        [this, folderId](const QString &reason, ListingFailure failure) {
            listingFailed(folderId, reason, failure);
        });
}

// The callbacks passed in hold a plain `this`, and the answer can outlive this object, so they run
// only while the QPointer shows that it still exists.
void ListingConfirmation::callListing(const QString &folderId, Destination::FilesListed done,
                                      Destination::ListingRefused refused)
{
    QPointer<ListingConfirmation> self(this);
    m_destination.listFolderFiles(
        folderId,
        [self, done](const FolderListing &listing) {
            if (self)
                done(listing);
        },
        [self, refused](const QString &reason, ListingFailure failure) {
            if (self)
                refused(reason, failure);
        });
}

void ListingConfirmation::listingArrived(const QString &folderId, const FolderListing &listing)
{
    // Only failures in a row count towards LISTING_ATTEMPTS.
    if (const auto folder = m_folders.find(folderId); folder != m_folders.end())
        folder->failures = 0;
    settleAsked(folderId, &listing);
}

// Sorts the failures: NotSent gives up on the asked uploads, Unreadable and Fault mark the whole
// server as unable to list, and the rest count as outages that are tried again up to
// LISTING_ATTEMPTS.
void ListingConfirmation::listingFailed(const QString &folderId, const QString &reason,
                                        ListingFailure failure)
{
    if (failure == ListingFailure::NotSent) {
        giveUpAsked(folderId, reason);
        return;
    }
    if (failure == ListingFailure::Unreadable) {
        cannotList(folderId, reason);
        return;
    }
    const auto found = m_folders.find(folderId);
    if (found == m_folders.end())
        return;
    if (failure == ListingFailure::Fault) {
        // The server answered, with a fault: it does not know the operation, or cannot do it.
        cannotList(folderId, reason);
        return;
    }
    Log::write(
        QStringLiteral("The listing of the server folder %1 failed: %2").arg(folderId, reason));
    // A lost answer waits for no second listing: the server cannot be reached now, and the
    // queue's own retries deal with that.
    QList<Waiting> lost;
    // Walking backwards keeps the indexes valid while entries are taken out, and prepend restores
    // the order: [a, L1, b, L2] becomes lost [L1, L2] and asked [a, b].
    for (qsizetype i = found->asked.size() - 1; i >= 0; --i) {
        if (found->asked.at(i).lost)
            lost.prepend(found->asked.takeAt(i));
    }
    // If LISTING_ATTEMPTS were 3, the first two failures would put the asked uploads back ahead of
    // the newer ones, and the third would give up.
    if (++found->failures < LISTING_ATTEMPTS) {
        // Asked again with the next listing of the folder.
        found->waiting = std::exchange(found->asked, {}) + found->waiting;
        found->inFlight = false;
        if (!found->waiting.isEmpty())
            schedule(folderId, false);
        tellLost(lost);
        return;
    }
    found->failures = 0;
    tellLost(lost);
    giveUpAsked(folderId,
                QStringLiteral("the server could not be asked whether it holds it: ") + reason,
                true);
}

void ListingConfirmation::tellLost(const QList<Waiting> &lost)
{
    for (const Waiting &entry : lost) {
        if (entry.upload)
            emit lostChecked(entry.upload, false);
    }
}

// Ends the asked uploads without a listing. A lost answer counts as not held; the others are
// reported as undecided when the server was not reached and as not confirmed otherwise, and in
// both cases the journal is kept for them.
void ListingConfirmation::giveUpAsked(const QString &folderId, const QString &reason,
                                      bool serverNotReached)
{
    const auto found = m_folders.find(folderId);
    if (found == m_folders.end())
        return;
    const QList<Waiting> asked = std::exchange(found->asked, {});
    found->inFlight = false;
    if (serverNotReached) {
        // Not a failure of the files: the save ends as for any outage, with them pending.
        m_keepJournal = true;
        emit serverLost(reason);
    }
    for (const Waiting &entry : asked) {
        if (!entry.upload)
            continue;
        if (entry.lost) {
            emit lostChecked(entry.upload, false);
        } else if (serverNotReached) {
            emit undecided(entry.upload);
        } else {
            // Undecided: the server may hold it, which the next save looks up first.
            m_keepJournal = true;
            emit notConfirmed(entry.upload, reason);
        }
    }
    if (const auto again = m_folders.find(folderId);
        again != m_folders.end() && !again->waiting.isEmpty())
        schedule(folderId, again->urgent);
    clearJournalWhenIdle();
}

void ListingConfirmation::cannotList(const QString &folderId, const QString &why)
{
    const auto found = m_folders.find(folderId);
    // A copy and not a reference, since the folder is erased below. A folder that is already gone
    // is taken to belong to the current server.
    const QString server = found == m_folders.end() ? currentServer() : found->server;
    if (!unlistable().contains(server)) {
        unlistable().insert(server);
        Log::write(QStringLiteral("The server %1 could not list the folder %2: %3")
                       .arg(server, folderId, why.left(300)));
        Log::write(CANNOT_LIST);
        Alert::show(CANNOT_LIST);
    }
    // Everything waiting for this server goes by its answer now.
    const QStringList folders = m_folders.keys();
    for (const QString &id : folders) {
        const auto folder = m_folders.find(id);
        if (folder == m_folders.end() || folder->server != server)
            continue;
        // The folder is emptied and erased before decide emits anything, so slots do not meet
        // half-settled entries, and a listing still out for it finds no folder.
        QList<Waiting> entries = std::exchange(folder->asked, {});
        entries += std::exchange(folder->waiting, {});
        folder->inFlight = false;
        delete folder->timer;
        m_folders.erase(folder);
        decide(entries, nullptr);
    }
    clearJournalWhenIdle();
}

void ListingConfirmation::settleAsked(const QString &folderId, const FolderListing *listing)
{
    const auto found = m_folders.find(folderId);
    if (found == m_folders.end())
        return;
    // The folder stays known with the time of its last listing, which paces the next one.
    const QList<Waiting> asked = std::exchange(found->asked, {});
    found->inFlight = false;
    const bool urgent = found->urgent;
    // Read before decide: an upload that a slot adds during it schedules its own listing, since
    // inFlight is already false.
    const bool more = !found->waiting.isEmpty();
    decide(asked, listing);
    // Answered while this listing was under way: the next listing decides them.
    if (more && m_folders.contains(folderId))
        schedule(folderId, urgent);
    clearJournalWhenIdle();
}

// With a listing, the name, size and SHA-256 decide alone, and even an entry with a repeated id is
// confirmed when listed. Without one, a plain entry is confirmed on its answer, a repeated id is
// not confirmed, and a lost answer counts as not held.
void ListingConfirmation::decide(const QList<Waiting> &entries, const FolderListing *listing)
{
    for (const Waiting &entry : entries) {
        if (!entry.upload)
            continue;
        if (!listing) {
            // No listing to go by: a lost answer is no confirmation, a repeated id is none
            // either.
            if (entry.lost)
                emit lostChecked(entry.upload, false);
            else if (entry.sameId)
                emit notConfirmed(entry.upload, SAME_ID);
            else
                emit confirmed(entry.upload);
            continue;
        }
        const bool listed = listing->holds(entry.name, entry.size, entry.sha256);
        if (entry.lost)
            emit lostChecked(entry.upload, listed);
        else if (listed)
            emit confirmed(entry.upload);
        else
            emit notConfirmed(entry.upload, NOT_LISTED);
    }
}
