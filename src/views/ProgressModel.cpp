/*
 * Keeps the state of each file of a save and the byte totals from which the progress line, the
 * transfer rate and the time left are computed. Files enter through addFiles(), move on with
 * fileProgress(), and come to rest in settle(), which the waiting, saved and failed calls share.
 * Each byte total must change together with the file's state, or the time left drifts. Changes are
 * announced by signals, per file with its index and for the whole.
 */
#include "views/ProgressModel.h"

#include "views/BackupSummary.h"

#include <QElapsedTimer>
#include <QLocale>

namespace {

// Milliseconds since the first call, from a timer started once, so that setting the system's time
// does not disturb the rate.
qint64 steadyClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QString count(int n)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

} // namespace

ProgressModel::ProgressModel(QObject *parent)
    : QObject(parent)
    , m_clock(steadyClock)
{
}

void ProgressModel::setClock(Clock clock)
{
    // An empty function falls back to the steady clock, so sample() can call m_clock without a
    // check.
    m_clock = clock ? std::move(clock) : Clock(steadyClock);
}

void ProgressModel::resetTotals()
{
    m_files.clear();
    m_index.clear();
    m_saved = 0;
    m_failed = 0;
    m_bytesTotal = 0;
    m_bytesSaved = 0;
    m_bytesSending = 0;
    m_bytesFailed = 0;
    m_sendingPath.clear();
    m_bytesSent = 0;
    // Minus one marks that no sample was taken yet; 0 would not do, as the clock's first reading
    // can be 0.
    m_sampleTime = -1;
    m_sampleBytes = 0;
    m_rate = 0;
}

void ProgressModel::addFiles(const QList<FileHandle> &files)
{
    // Files added while a save is active join its totals; otherwise the counts start again from
    // nothing.
    if (!isActive()) {
        resetTotals();
    }
    for (const FileHandle &file : files) {
        int index = -1;
        if (FileProgress *known = entry(file.nativePath(), &index)) {
            if (known->state == FileState::Failed) {
                // Sent again by a later save: it waits once more.
                --m_failed;
                // The size stays in m_bytesTotal, where it was counted when the file was first
                // added; only the failed share is taken back.
                m_bytesFailed -= known->size;
                known->state = FileState::Waiting;
                known->reason.clear();
                known->percent = 0;
                emit fileChanged(index);
            }
            // A path already held is not added a second time, so its size enters the total once.
            continue;
        }
        FileProgress progress;
        progress.path = file.nativePath();
        progress.name = file.name();
        progress.size = qMax<qint64>(file.size(), 0);
        m_bytesTotal += progress.size;
        // The index is the position that the append below fills, so the two lines must keep this
        // order. Entries are not removed singly, which keeps the stored positions valid until
        // resetTotals().
        m_index.insert(progress.path, int(m_files.size()));
        m_files.append(progress);
    }
    emit changed();
}

// The pointer leads into m_files, so it must not be kept across an append or a reset. The index is
// written only when the path is found.
ProgressModel::FileProgress *ProgressModel::entry(const QString &path, int *index)
{
    const auto found = m_index.constFind(path);
    if (found == m_index.constEnd()) {
        return nullptr;
    }
    if (index) {
        *index = *found;
    }
    return &m_files[*found];
}

const ProgressModel::FileProgress *ProgressModel::file(const QString &path) const
{
    const auto found = m_index.constFind(path);
    return found == m_index.constEnd() ? nullptr : &m_files.at(*found);
}

void ProgressModel::fileProgress(const QString &path, qint64 sent, qint64 total)
{
    int index = -1;
    FileProgress *progress = entry(path, &index);
    // A report that arrives after the file was saved or failed is ignored, so a finished file does
    // not return to sending.
    if (!progress || progress->state == FileState::Saved || progress->state == FileState::Failed) {
        return;
    }
    // The transfer's own total is preferred, as it may differ from the file's size. With 300 of
    // 1200 sent the file shows 25%; with no size known at all it stays at 0%.
    const qint64 size = total > 0 ? total : progress->size;
    sent = qBound<qint64>(0, sent, size > 0 ? size : sent);
    if (m_sendingPath != path) {
        m_sendingPath = path;
        m_bytesSending = 0;
    }
    // A restarted transfer counts from 0 again; the bytes sent before still took time.
    m_bytesSent += sent >= m_bytesSending ? sent - m_bytesSending : sent;
    // Capped at the file's size, because this value is subtracted from totals that are made up of
    // file sizes.
    m_bytesSending = qMin(sent, progress->size);
    progress->state = FileState::Sending;
    progress->percent = size > 0 ? int(sent * 100 / size) : 0;
    sample();
    emit fileChanged(index);
    emit changed();
}

void ProgressModel::sample()
{
    const qint64 now = m_clock();
    // The first report only sets the starting point; a rate needs two readings.
    if (m_sampleTime < 0) {
        m_sampleTime = now;
        m_sampleBytes = m_bytesSent;
        return;
    }
    const qint64 elapsed = now - m_sampleTime;
    // Too soon for a steady figure: the starting point is left alone, so these bytes count in the
    // next sample.
    if (elapsed < RATE_SAMPLE_MS) {
        return;
    }
    // Bytes per second: 500000 bytes in 2000 ms give 250000. The first rate is taken as it is,
    // later ones are blended with the previous rate so that the display does not jump.
    const double current = double(m_bytesSent - m_sampleBytes) * 1000.0 / double(elapsed);
    m_rate = m_rate <= 0 ? current : RATE_SMOOTHING * current + (1 - RATE_SMOOTHING) * m_rate;
    m_sampleTime = now;
    m_sampleBytes = m_bytesSent;
}

void ProgressModel::fileWaiting(const QString &path, const QString &reason)
{
    settle(path, FileState::Waiting, reason);
}

void ProgressModel::fileSaved(const QString &path)
{
    settle(path, FileState::Saved, QString());
}

void ProgressModel::fileFailed(const QString &path, const QString &reason)
{
    settle(path, FileState::Failed, reason);
}

void ProgressModel::settle(const QString &path, FileState state, const QString &reason)
{
    int index = -1;
    FileProgress *progress = entry(path, &index);
    // Saved and failed are final here; only addFiles() puts a failed file back to waiting, so no
    // file is counted twice.
    if (!progress || progress->state == FileState::Saved || progress->state == FileState::Failed) {
        return;
    }
    // The file's partial bytes are dropped before its full size is added below, or they would be
    // counted twice.
    if (m_sendingPath == path) {
        m_sendingPath.clear();
        m_bytesSending = 0;
    }
    progress->state = state;
    progress->reason = reason;
    if (state == FileState::Waiting) {
        progress->percent = 0;
    } else if (state == FileState::Saved) {
        progress->percent = 100;
        ++m_saved;
        m_bytesSaved += progress->size;
        // A saved file shows that the server answers again, which ends the outage.
        if (m_outage != Outage::None) {
            setOutage(Outage::None);
        }
    } else {
        ++m_failed;
        m_bytesFailed += progress->size;
    }
    emit fileChanged(index);
    emit changed();
}

void ProgressModel::setOutage(Outage outage, const QString &reason, int pendingFiles)
{
    if (outage == m_outage && reason == m_outageReason && pendingFiles == m_outagePending) {
        return;
    }
    m_outage = outage;
    // The reason is kept only during an outage and the pending count only once it is given up, so
    // no stale text remains.
    m_outageReason = outage == Outage::None ? QString() : reason;
    m_outagePending = outage == Outage::GivenUp ? pendingFiles : 0;
    emit outageChanged(m_outage, m_outagePending);
}

QString ProgressModel::currentFile() const
{
    const FileProgress *sending = m_sendingPath.isEmpty() ? nullptr : file(m_sendingPath);
    return sending ? sending->name : QString();
}

qint64 ProgressModel::timeLeftMs() const
{
    if (m_rate <= 0) {
        return -1;
    }
    // Failed files count as dealt with. Of 10000000 bytes with 4000000 saved, 1000000 failed and
    // 1000000 sending, 4000000 are left, which at 500000 per second makes 8000 ms.
    const qint64 left = m_bytesTotal - m_bytesSaved - m_bytesFailed - m_bytesSending;
    return qint64(double(qMax<qint64>(left, 0)) * 1000.0 / m_rate);
}

QString ProgressModel::outageText() const
{
    switch (m_outage) {
    case Outage::None:
        break;
    case Outage::Retrying:
    {
        // The reason is a sentence of its own: its full stop goes inside the brackets' end.
        QString reason = m_outageReason;
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        return QStringLiteral("The server cannot be reached")
            + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QStringLiteral(")"))
            + QStringLiteral(". Trying again...");
    }
    case Outage::GivenUp:
        return QStringLiteral("The server could not be reached. ") + count(m_outagePending)
            + (m_outagePending == 1 ? QStringLiteral(" file remains pending.")
                                    : QStringLiteral(" files remain pending."));
    }
    return QString();
}

QString ProgressModel::byteText(qint64 bytes)
{
    static const char *const UNITS[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) {
        return QString::number(qMax<qint64>(bytes, 0)) + QStringLiteral(" B");
    }
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at the last unit, so larger values stay in TB. One decimal is shown below 10: 1536
    // bytes read "1.5 KB", 20480 read "20 KB".
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ')
        + QLatin1String(UNITS[unit]);
}

QString ProgressModel::durationText(qint64 ms)
{
    // Rounded up to whole seconds, so that time remaining does not show as 0:00: 65200 ms read
    // "1:06". From an hour on the minutes take two digits: 3725000 ms read "1:02:05".
    const qint64 seconds = (ms + 999) / 1000;
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60,
                                            hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

QString ProgressModel::progressLine() const
{
    QString line = count(filesDone()) + QStringLiteral(" of ") + BackupSummary::files(filesTotal())
        + QStringLiteral(", ") + byteText(bytesDone()) + QStringLiteral(" of ")
        + byteText(bytesTotal());
    if (m_rate > 0) {
        line += QStringLiteral(", ") + byteText(qint64(m_rate)) + QStringLiteral("/s");
    }
    const qint64 left = timeLeftMs();
    // Left out until a rate is measured, and once the save is no longer active.
    if (left >= 0 && isActive()) {
        line += QStringLiteral(", ") + durationText(left) + QStringLiteral(" left");
    }
    const QString current = currentFile();
    if (!current.isEmpty()) {
        line += QStringLiteral(": ") + current;
    }
    return line;
}
