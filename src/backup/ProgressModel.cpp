/*
 * Tracks the files of a save from waiting to saved or failed and turns their totals into a
 * progress line, a time left and an outage text. addFiles registers the files, fileProgress and
 * fileBodySent follow the transfer, and settle records how it ended. The counters are changed
 * along with the states rather than summed again, so a new change of state must adjust them too.
 * Time left rests on two measures: a smoothed byte rate from running transfers, and a fit over the
 * sizes and durations of saved files. One file at a time is taken as sending.
 */
#include "backup/ProgressModel.h"

#include "backup/BackupSummary.h"

#include <QElapsedTimer>
#include <QLocale>

namespace {

// Milliseconds since the first call, unaffected by changes of the system time. The value is never
// negative, which leaves -1 free to mean "no time yet" in the members.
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
    // A fixed locale, so 1234 reads "1,234" whatever the system's settings are.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

} // namespace

const QString ProgressModel::CONFIRMING = QStringLiteral("waiting for the server to confirm");

ProgressModel::ProgressModel(QObject *parent)
    : QObject(parent)
    , m_clock(steadyClock)
{
}

void ProgressModel::setClock(Clock clock)
{
    // An empty function brings the steady clock back, so m_clock can be called without a check.
    m_clock = clock ? std::move(clock) : Clock(steadyClock);
}

// Starts the counting anew. The outage members are left alone, since setOutage and setRetrying
// look after them.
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
    m_sampleTime = -1;
    m_sampleBytes = 0;
    m_rate = 0;
    m_rateSamples = 0;
    m_fit = FileFit();
    m_lastOutcomeAt = -1;
    m_finished = false;
    m_finalLine.clear();
}

void ProgressModel::addFiles(const QList<FileHandle> &files)
{
    QList<FileProgress> entries;
    entries.reserve(files.size());
    for (const FileHandle &file : files) {
        FileProgress progress;
        progress.path = file.nativePath();
        progress.name = file.name();
        progress.size = file.size();
        entries.append(progress);
    }
    addFiles(entries);
}

void ProgressModel::addFiles(const QList<FileProgress> &files)
{
    // Files added while a save is active join its totals; otherwise the earlier files and sums are
    // dropped first.
    if (!isActive()) {
        resetTotals();
    }
    m_finished = false;
    for (const FileProgress &file : files) {
        int index = -1;
        if (FileProgress *known = entry(file.path, &index)) {
            // Undoes what settle counted for the failure. The size is still part of m_bytesTotal,
            // so it is not added again.
            if (known->state == FileState::Failed) {
                // Sent again by a later save: it waits once more.
                --m_failed;
                m_bytesFailed -= known->size;
                known->state = FileState::Waiting;
                known->reason.clear();
                known->percent = 0;
                emit fileChanged(index);
            }
            // A path already known keeps its entry and its first size, so a file given twice is
            // counted once.
            continue;
        }
        FileProgress progress;
        progress.path = file.path;
        progress.name = file.name;
        // A negative size would lower the total, so it counts as 0.
        progress.size = qMax<qint64>(file.size, 0);
        m_bytesTotal += progress.size;
        // The position the entry is about to get. Entries are not moved or taken out one by one,
        // so it holds until resetTotals.
        m_index.insert(progress.path, int(m_files.size()));
        m_files.append(progress);
    }
    emit changed();
}

// The pointer goes into m_files and may dangle once an entry is appended, so use it before adding
// files. An unknown path gives null and leaves index untouched.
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
    // Reports that come after the outcome or after finish are ignored, or they would bring a
    // settled file back to sending.
    if (!progress || progress->state == FileState::Saved || progress->state == FileState::Failed
        || m_finished) {
        return;
    }
    // The first report starts the clock for the first file; from then on measureFile counts from
    // one outcome to the next.
    if (m_lastOutcomeAt < 0) {
        m_lastOutcomeAt = m_clock();
    }
    // The total the transfer names goes before the file's own size, and percent is reckoned
    // against it.
    const qint64 size = total > 0 ? total : progress->size;
    sent = qBound<qint64>(0, sent, size > 0 ? size : sent);
    // Another file has begun, so the count within the file starts from 0.
    if (m_sendingPath != path) {
        m_sendingPath = path;
        m_bytesSending = 0;
    }
    // A restarted transfer counts from 0 again; the bytes sent before still took time.
    m_bytesSent += sent >= m_bytesSending ? sent - m_bytesSending : sent;
    // The total may be larger than the file, so this is capped at the size that the file added to
    // m_bytesTotal.
    m_bytesSending = qMin(sent, progress->size);
    // A repeated report of the full size leaves a confirming file as it is; a smaller number means
    // the transfer has begun again.
    if (progress->state != FileState::Confirming || sent < size) {
        progress->state = FileState::Sending;
    }
    // Rounded down, so 999 of 1000 bytes give 99. An empty body stays at 0 here.
    progress->percent = size > 0 ? int(sent * 100 / size) : 0;
    sample();
    emit fileChanged(index);
    emit changed();
}

// Updates the smoothed rate from the bytes sent since the last sample. The first call just sets
// the starting point, as a rate needs two times.
void ProgressModel::sample()
{
    const qint64 now = m_clock();
    if (m_sampleTime < 0) {
        m_sampleTime = now;
        m_sampleBytes = m_bytesSent;
        return;
    }
    const qint64 elapsed = now - m_sampleTime;
    // Too short a span would make the rate jump; its bytes stay uncounted until a later call
    // closes the sample.
    if (elapsed < RATE_SAMPLE_MS) {
        return;
    }
    // Bytes per second: 50000 bytes in 500 ms give 100000.
    const double current = double(m_bytesSent - m_sampleBytes) * 1000.0 / double(elapsed);
    // The first sample is taken whole, as there is nothing yet to blend it with.
    m_rate = m_rate <= 0 ? current : RATE_SMOOTHING * current + (1 - RATE_SMOOTHING) * m_rate;
    ++m_rateSamples;
    m_sampleTime = now;
    m_sampleBytes = m_bytesSent;
}

void ProgressModel::fileBodySent(const QString &path)
{
    int index = -1;
    FileProgress *progress = entry(path, &index);
    // A file that is not sending, for example one already settled, is left as it is.
    if (!progress || progress->state != FileState::Sending) {
        return;
    }
    progress->state = FileState::Confirming;
    progress->percent = 100;
    emit fileChanged(index);
    emit changed();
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
    // The first outcome stands, so no file is counted twice. A failed file can settle again after
    // addFiles has put it back to waiting.
    if (!progress || progress->state == FileState::Saved || progress->state == FileState::Failed) {
        return;
    }
    // The bytes in flight are cleared before the whole size goes to the saved or failed sum;
    // otherwise timeLeftMs would subtract them twice.
    if (m_sendingPath == path) {
        m_sendingPath.clear();
        m_bytesSending = 0;
    }
    progress->state = state;
    progress->reason = reason;
    // Back to waiting is no outcome: the counters and the time of the last outcome stay as they
    // are.
    if (state == FileState::Waiting) {
        progress->percent = 0;
    } else if (state == FileState::Saved) {
        progress->percent = 100;
        ++m_saved;
        m_bytesSaved += progress->size;
        measureFile(progress->size);
        // A saved file shows that the server answers again, so an outage ends here.
        if (m_outage != Outage::None) {
            setOutage(Outage::None);
        }
    } else {
        ++m_failed;
        m_bytesFailed += progress->size;
        // Its time tells nothing about the others'.
        m_lastOutcomeAt = m_clock();
    }
    emit fileChanged(index);
    emit changed();
}

// Adds a saved file to the sums of the fit, its duration being the time since the last outcome.
// That includes the wait for the confirmation and any gap between files, which the time left must
// cover too.
void ProgressModel::measureFile(qint64 size)
{
    const qint64 now = m_clock();
    if (m_lastOutcomeAt >= 0) {
        const double duration = double(now - m_lastOutcomeAt);
        const double bytes = double(size);
        FileFit &fit = m_fit;
        // The older files lose weight before the new one is added, so the fit follows a change in
        // speed. fit.files is not reduced, as it tells how many files were measured.
        for (double *sum : {&fit.weight, &fit.sizes, &fit.durations, &fit.squares, &fit.products}) {
            *sum *= FILE_FIT_DECAY;
        }
        fit.weight += 1;
        fit.sizes += bytes;
        fit.durations += duration;
        fit.squares += bytes * bytes;
        fit.products += bytes * duration;
        ++fit.files;
    }
    m_lastOutcomeAt = now;
}

void ProgressModel::setOutage(Outage outage, const QString &reason, int pendingFiles, int failedFiles)
{
    // A repeated call with the same values sends no signals.
    if (outage == m_outage && reason == m_outageReason && pendingFiles == m_outagePending
        && failedFiles == m_outageFailed) {
        return;
    }
    if (m_outage == Outage::Retrying && outage != Outage::Retrying) {
        // The pause is no file's time.
        m_lastOutcomeAt = m_clock();
        // The next report sets a new starting point, so the pause does not lower the rate.
        m_sampleTime = -1;
    }
    m_outage = outage;
    m_outageReason = outage == Outage::None ? QString() : reason;
    m_outagePending = outage == Outage::GivenUp ? pendingFiles : 0;
    m_outageFailed = outage == Outage::GivenUp ? failedFiles : 0;
    m_outageAttempt = 0;
    m_nextAttemptAt = -1;
    emit outageChanged(m_outage, m_outagePending);
    emit changed();
}

// Unlike setOutage this signals even when nothing differs. It keeps the moment of the next attempt
// rather than the delay, so nextAttemptInMs counts down by itself.
void ProgressModel::setRetrying(const QString &reason, int attempt, qint64 nextAttemptInMs)
{
    m_outage = Outage::Retrying;
    m_outageReason = reason;
    m_outagePending = 0;
    m_outageAttempt = attempt;
    m_nextAttemptAt = m_clock() + qMax<qint64>(nextAttemptInMs, 0);
    emit outageChanged(m_outage, 0);
    emit changed();
}

qint64 ProgressModel::nextAttemptInMs() const
{
    return m_outage == Outage::Retrying ? qMax<qint64>(m_nextAttemptAt - m_clock(), 0) : 0;
}

void ProgressModel::finish(const QString &line)
{
    // Set before the signals below, so that their receivers already find the save finished.
    m_finished = true;
    m_finalLine = line;
    m_sendingPath.clear();
    m_bytesSending = 0;
    m_rate = 0;
    m_rateSamples = 0;
    // Files without an outcome wait for a later save; none is sending any more.
    for (int i = 0; i < m_files.size(); ++i) {
        FileProgress &progress = m_files[i];
        if (progress.state == FileState::Sending || progress.state == FileState::Confirming) {
            progress.state = FileState::Waiting;
            progress.percent = 0;
            emit fileChanged(i);
        }
    }
    // A retry ends with the save, while an outage given up stays and is still told by outageText.
    if (m_outage == Outage::Retrying) {
        setOutage(Outage::None);
    }
    emit changed();
}

const ProgressModel::FileProgress *ProgressModel::sendingFile() const
{
    return m_sendingPath.isEmpty() ? nullptr : file(m_sendingPath);
}

QString ProgressModel::currentFile() const
{
    const FileProgress *sending = sendingFile();
    return sending ? sending->name : QString();
}

ProgressModel::TimeLeft ProgressModel::timeLeft() const
{
    // Asked first, because timeLeftMs gives -1 both for a pause and for an estimate not yet
    // possible.
    if (m_outage == Outage::Retrying) {
        return TimeLeft::Paused;
    }
    return timeLeftMs() >= 0 ? TimeLeft::Known : TimeLeft::Estimating;
}

// Milliseconds left, or -1 when they cannot be told. The fit over saved files is preferred,
// because it also knows the cost a file has whatever its size; the byte rate alone serves until
// enough files are measured.
qint64 ProgressModel::timeLeftMs() const
{
    if (m_outage == Outage::Retrying || !isActive()) {
        return -1;
    }
    // Failed files are not sent again in these saves: their bytes are not left to send.
    const double bytesLeft =
        double(qMax<qint64>(m_bytesTotal - m_bytesSaved - m_bytesFailed - m_bytesSending, 0));
    const double filesLeft = double(filesTotal() - filesDone());
    const FileFit &fit = m_fit;
    if (fit.files >= FILES_TO_SETTLE) {
        // Duration = cost per file + size x time per byte, fitted by least squares.
        double perByte = 0;
        double perFile = 0;
        // Zero when all sizes are equal, since no slope can be drawn then: two files of 100 bytes
        // give 2 x 20000 - 200 x 200 = 0. The limit below is relative, so rounding in large sums
        // does not pass for a spread.
        const double spread = fit.weight * fit.squares - fit.sizes * fit.sizes;
        if (spread > 1e-9 * fit.weight * fit.squares) {
            // Without the decay, files of 100 and 300 bytes that took 400 and 800 ms give a spread
            // of 40000, then (2 x 280000 - 400 x 1200) / 40000 = 2 ms per byte and (1200 - 2 x
            // 400) / 2 = 200 ms per file.
            perByte = (fit.weight * fit.products - fit.sizes * fit.durations) / spread;
            perFile = (fit.durations - perByte * fit.sizes) / fit.weight;
        } else if (m_rateSamples >= RATE_SAMPLES_TO_SETTLE && m_rate > 0) {
            // Files of one size: the rate of the bytes tells the part of the size.
            perByte = 1000.0 / m_rate;
            // The mean duration less the time that the mean size takes at this rate.
            perFile = fit.durations / fit.weight - perByte * fit.sizes / fit.weight;
        } else {
            // With no rate either, the whole duration is put on the bytes.
            perByte = fit.sizes > 0 ? fit.durations / fit.sizes : 0;
        }
        // Larger files that went faster give a negative slope; the mean duration per file is used
        // instead.
        if (perByte < 0) {
            perByte = 0;
            perFile = fit.durations / fit.weight;
        }
        // A negative cost per file would make many small files shorten the estimate, so the bytes
        // carry all the time.
        if (perFile < 0) {
            perFile = 0;
            perByte = fit.sizes > 0 ? fit.durations / fit.sizes : 0;
        }
        // At 200 ms per file and 2 ms per byte, 3 files with 1000 bytes left give 600 + 2000 =
        // 2600 ms.
        return qint64(filesLeft * perFile + bytesLeft * perByte);
    }
    if (m_rateSamples >= RATE_SAMPLES_TO_SETTLE && m_rate > 0) {
        return qint64(bytesLeft * 1000.0 / m_rate);
    }
    return -1;
}

QString ProgressModel::timeLeftText() const
{
    switch (timeLeft()) {
    case TimeLeft::Paused:
        return QStringLiteral("paused");
    case TimeLeft::Estimating:
        return QStringLiteral("estimating...");
    case TimeLeft::Known:
        break;
    }
    return durationText(timeLeftMs()) + QStringLiteral(" left");
}

QString ProgressModel::outageText() const
{
    switch (m_outage) {
    case Outage::None:
        break;
    case Outage::Retrying:
    {
        const qint64 wait = nextAttemptInMs();
        // Rounded up, so 1500 ms read "in 2 s" and the text goes from "in 1 s" to "now" without
        // showing 0.
        const QString when = wait > 0 ? QStringLiteral("in ") + QString::number((wait + 999) / 1000)
                                            + QStringLiteral(" s")
                                      : QStringLiteral("now");
        return QStringLiteral("Server unreachable: trying again ") + when
            + QStringLiteral(" (attempt ") + QString::number(m_outageAttempt) + QLatin1Char(')');
    }
    case Outage::GivenUp:
        return BackupSummary::givenUpLine(m_outageFailed, m_outagePending);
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
    // Stops at the last unit, so larger values stay in TB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // One decimal below 10 and none from there on: 1536 bytes read "1.5 KB", 10240 read "10 KB".
    return QString::number(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ')
        + QLatin1String(UNITS[unit]);
}

QString ProgressModel::durationText(qint64 ms)
{
    // Rounded up, so "0:00" does not appear while a millisecond is left.
    const qint64 seconds = (ms + 999) / 1000;
    const qint64 hours = seconds / 3600;
    // Minutes get two digits only behind an hour: 62 s read "1:02", 3725 s read "1:02:05".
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
    // Without an active save there is no rate, time left or current file to tell.
    if (!isActive()) {
        return line;
    }
    // During a retry the rate is that of the time before the pause, so it is not shown.
    if (m_rate > 0 && m_outage != Outage::Retrying) {
        line += QStringLiteral(", ") + byteText(qint64(m_rate)) + QStringLiteral("/s");
    }
    line += QStringLiteral(", ") + timeLeftText();
    if (const FileProgress *sending = sendingFile()) {
        line += QStringLiteral(": ") + sending->name;
        if (sending->state == FileState::Confirming) {
            line += QStringLiteral(", ") + CONFIRMING;
        }
    }
    return line;
}
