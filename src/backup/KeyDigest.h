#pragma once

#include <QtGlobal>

#include <cstddef>

// What the run map holds of a key (or of a file: its path, time and size): two 64-bit hashes under
// seeds drawn at random for each process. A backed-up record costs 16 bytes instead of a string,
// and two keys are never taken for one another in practice (the chance is about one in 2^127 a
// lookup).
struct KeyDigest {
    quint64 first = 0;
    quint64 second = 0;
    friend bool operator==(const KeyDigest &, const KeyDigest &) = default;
};

inline size_t qHash(const KeyDigest &digest, size_t seed = 0) noexcept
{
    return size_t(digest.first) ^ seed;
}
