#pragma once

#include "backup/KeyDigest.h"

#include <QList>

// A set of digests in one flat table probed linearly: the records of the file cache, which a walk
// of a backed-up device looks up for every file it meets, and the keys a run examines. In a table
// of a million digests a lookup costs one or two cache lines, where a set of nodes costs a miss
// for its index and another for its node. Copies share the table until one of them changes it.
class DigestTable
{
public:
    // Room for this many digests without growing.
    void reserve(qsizetype count);
    // False when the digest was there already.
    bool insert(const KeyDigest &digest);
    void unite(const DigestTable &other);
    // The slot that holds the digest, or -1. Slots stay where they are until the next insert.
    qsizetype find(const KeyDigest &digest) const;
    bool contains(const KeyDigest &digest) const { return find(digest) >= 0; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The number of slots: find() answers below it.
    qsizetype capacity() const { return m_slots.size(); }

private:
    // An empty slot is all zeros; a digest is stored with the lowest bit of `second` set, so
    // that none is taken for an empty slot (127 bits of the digest are compared).
    struct Slot
    {
        quint64 first = 0;
        quint64 second = 0;
    };
    static Slot stored(const KeyDigest &digest) { return {digest.first, digest.second | 1}; }
    // The slot holding the digest, or the empty slot where its probe ends.
    qsizetype probe(const Slot &wanted) const;
    void rehash(qsizetype capacity);

    QList<Slot> m_slots;
    qsizetype m_size = 0;
};
