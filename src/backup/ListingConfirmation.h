#pragma once

#include "access/Destination.h"
#include "access/UploadAnswer.h"
#include "backup/ListingConfirmationJournal.h"
#include "platform/FileHandle.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class FileUpload;
class QTimer;

// Whether an upload the servlet has answered may be recorded as backed up. With the operator
// setting uploadConfirmation "listing" (the default) the answer must confirm the upload and then
// the server's listing of the folder ("getObjectChildrenWithTypeAsTreeXML") must hold the file
// by name, and by size and SHA-256 where it gives them: a server (or something in front of it)
// may answer an id and store nothing. A folder is listed after its first answered upload, then
// at most once per listing interval, and at once when the save's uploads have all been answered
// (listNow). "answer" trusts a confirming
// answer alone, "text" any answer that is not an error text.
//
// A server that cannot list (its answer is a fault, an error text or unreadable) is said once
// per program life, and its uploads are recorded on their answer alone.
//
// While answered uploads wait for their listing they are kept in a journal beside the file
// cache (ListingConfirmationJournal), so that after a kill (or a listing that could not be had)
// the next save looks them up in their folders' listings before sending them again
// (lookUpEarlierAnswers).
//
// It also finds out, for an upload whose whole body went out but whose answer never came,
// whether the server holds the file already (checkLost), so that it is not sent a second time;
// and it notices one answer id given to two different files of a save: neither is recorded on
// that answer alone.
class ListingConfirmation : public QObject
{
    Q_OBJECT

public:
    static const QString NOT_LISTED;  // "the server does not list it"
    static const QString CANNOT_LIST; // "this server cannot list its folders: ..."
    static const QString SAME_ID;     // why a file answered with another file's id stays pending
    static constexpr int LISTING_INTERVAL_MS = 2000;
    // Listings of one folder that may fail in transport before its files are given up.
    static constexpr int LISTING_ATTEMPTS = 3;
    // How long a save waits for the listings that tell which of the journal's answered uploads
    // the server holds; then it sends what it has not heard of.
    static constexpr int EARLIER_LOOKUP_MS = 10000;

    enum class Verdict {
        Recorded, // record it now
        Waiting,  // confirmed() or notConfirmed() follows, after the listing
        Refused,  // not recorded; reason() says why
    };

    // The listings are asked of `destination`, the one the uploads go to.
    explicit ListingConfirmation(Destination &destination, QObject *parent = nullptr);
    ~ListingConfirmation() override;

    // The answer rule of the operator's setting: whether an answer with HTTP 2xx that passed the
    // server-error check confirms the upload.
    static UploadOutcome checkAnswer(const QString &answer, const QString &contentType);
    // Whether answered uploads are looked for in the server's listings, the only place that
    // gives a digest to compare with that of the bytes sent (FileUpload::sentSha256).
    static bool listsUploads();

    // A new save: the answer ids seen so far are forgotten.
    void startSave();
    void setListingInterval(int milliseconds) { m_interval = milliseconds; }

    // The upload into folderId was answered with `answer`, which checkAnswer accepted.
    Verdict answered(FileUpload *upload, const QString &folderId, const QString &answer);
    QString reason() const { return m_reason; }
    // The upload's whole body went out and no answer came: lostChecked() follows, telling
    // whether the folder holds the file. Returns false (and nothing follows) when the folder
    // cannot be asked (the setting, or a server that cannot list).
    bool checkLost(FileUpload *upload, const QString &folderId);
    // Lists every folder with uploads waiting now, without waiting for the interval.
    void listNow();
    // Forgets the uploads waiting: nothing more is reported for them.
    void clear();
    // Whether any answered upload waits for a listing.
    bool isWaiting() const;

    // Before a save sends anything, while no answered upload waits for a listing: the uploads
    // the journal holds (answered, but not seen listed: the run was killed, or the listing
    // could not be had) are looked up in their folders' listings, those of the pending files
    // that have not changed since; earlierAnswersLookedUp() follows with the files the server
    // holds, to be recorded rather than sent again. False, and nothing follows, when there is
    // nothing to look up.
    bool lookUpEarlierAnswers(const QList<FileHandle> &pending);

signals:
    void confirmed(FileUpload *upload);
    void notConfirmed(FileUpload *upload, const QString &reason);
    void lostChecked(FileUpload *upload, bool listed);
    void earlierAnswersLookedUp(const QList<FileHandle> &held);
    // The server could not be reached for a listing, attempt after attempt: the save cannot
    // learn what it holds. serverLost comes first, then undecided for each upload that waited;
    // they stay in the journal, for the next save to look up before it sends them again.
    void serverLost(const QString &reason);
    void undecided(FileUpload *upload);

private:
    struct Waiting
    {
        QPointer<FileUpload> upload;
        QString name;
        qint64 size = -1;
        QString sha256;
        bool lost = false;   // a lost answer: lostChecked, not confirmed, follows
        bool sameId = false; // its answer id was given to another file too
    };
    struct Folder
    {
        QList<Waiting> waiting; // for the next listing
        QList<Waiting> asked;   // decided by the listing in flight
        bool inFlight = false;
        bool urgent = false; // list as soon as the one in flight is back
        int failures = 0;
        QString server;
        QTimer *timer = nullptr;
        QElapsedTimer lastListing; // invalid before the first
    };

    struct Earlier
    {
        FileHandle file;
        ListingConfirmationJournal::Entry entry;
    };

    static Waiting waitingFor(FileUpload *upload, bool lost);
    // Asks the server for the folder's files; the callbacks run only while this object lives.
    void callListing(const QString &folderId, Destination::FilesListed done,
                     Destination::ListingRefused refused);
    // The journal goes once no answered upload waits for a listing (and none was left
    // undecided); forgetJournal() removes it in any case.
    void clearJournalWhenIdle();
    void forgetJournal();
    void earlierListingArrived(const QString &folderId, const FolderListing &listing);
    void earlierListingFailed(const QString &folderId, const QString &reason,
                              Destination::ListingFailure failure);
    void earlierFolderDone(const QString &folderId);
    void finishEarlierLookup();
    bool serverCanList() const;
    QString currentServer() const;
    void noteAnswerId(FileUpload *upload, const QString &answer, Waiting &entry);
    void schedule(const QString &folderId, bool now);
    void sendListing(const QString &folderId);
    void listingArrived(const QString &folderId, const FolderListing &listing);
    void listingFailed(const QString &folderId, const QString &reason,
                       Destination::ListingFailure failure);
    void decide(const QList<Waiting> &entries, const FolderListing *listing);
    // The listing in flight could not be had: its files stay pending for `reason`, or, when
    // the server was not reached, undecided after serverLost.
    void giveUpAsked(const QString &folderId, const QString &reason, bool serverNotReached = false);
    void tellLost(const QList<Waiting> &lost);
    // The server of this folder cannot list: said once, and its uploads go by their answers.
    void cannotList(const QString &folderId, const QString &why);
    void settleAsked(const QString &folderId, const FolderListing *listing);

    Destination &m_destination;
    int m_interval = LISTING_INTERVAL_MS;
    QHash<QString, Folder> m_folders;
    // The save's answers: id -> the native path of the file first answered with it.
    QHash<QString, QString> m_answerIds;
    QSet<QString> m_sameIdPaths;
    QString m_reason;

    ListingConfirmationJournal m_journal;
    // Uploads whose listing could not be had are in the journal: it stays for the next save.
    bool m_keepJournal = false;
    // The journal's answered uploads by folder, while their listings are awaited.
    QHash<QString, QList<Earlier>> m_earlier;
    QList<FileHandle> m_earlierHeld;
    QTimer m_earlierTimer;
};
