#pragma once

#include <array>

// Why a file found on the device was not sent in a run. The walk counts each file it passes
// over under one reason; the window's summary and the headless summary show the counts.
enum class SkipReason {
    AlreadyBackedUp, // the file cache holds it
    TypeNotAccepted, // its extension is not an accepted type
    IgnoredFolder,   // it lies in a system, cache or thumbnail folder
    OverRunBound,    // beyond the files one run takes; it goes with the next Backup
    UnreadableName,  // a name that cannot be recorded or opened (invalid UTF-8, control characters)
    SkippedLink,     // a link to a folder outside the folders being walked
    UnreadableFolder, // a folder whose listing cannot be read: counted as one, its files unknown
};

inline constexpr int SKIP_REASON_COUNT = 7;

// The counts of one run, by reason.
class SkipCounts
{
public:
    void add(SkipReason reason, int count = 1) { m_counts[index(reason)] += count; }
    int count(SkipReason reason) const { return m_counts[index(reason)]; }
    // The files passed over (an unreadable folder is no file).
    int total() const
    {
        int sum = 0;
        for (int c : m_counts) {
            sum += c;
        }
        return sum - count(SkipReason::UnreadableFolder);
    }
    void clear() { m_counts.fill(0); }

private:
    static constexpr int index(SkipReason reason) { return static_cast<int>(reason); }
    std::array<int, SKIP_REASON_COUNT> m_counts{};
};
