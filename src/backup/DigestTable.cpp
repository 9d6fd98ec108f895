/*
 * Keeps digests by open addressing in a table whose size is a power of two, which lets a mask wrap
 * the probe. Lookups, inserts and rebuilds share that probe; a quarter of the slots stays free, as
 * an empty slot ends a search without a match.
 */
#include "backup/DigestTable.h"

#include <utility>

namespace {
// At most three table in four are used: the probes stay short.
qsizetype capacityFor(qsizetype count)
{
    qsizetype capacity = 16;
    // For 13 digests, 16 slots allow only 12, so 32 are taken.
    while (capacity - capacity / 4 < count) {
        capacity *= 2;
    }
    return capacity;
}
}

void DigestTable::reserve(qsizetype count)
{
    if (capacityFor(count) > capacity()) {
        rehash(capacityFor(count));
    }
}

qsizetype DigestTable::probe(const Slot &wanted) const
{
    const qsizetype mask = capacity() - 1;
    const Slot *const table = m_slots.constData();
    for (qsizetype i = qsizetype(wanted.first) & mask;; i = (i + 1) & mask) {
        const Slot &slot = table[i];
        if (slot.second == 0 || (slot.first == wanted.first && slot.second == wanted.second)) {
            return i;
        }
    }
}

qsizetype DigestTable::find(const KeyDigest &digest) const
{
    // With no slots the mask would be -1 and probe() would read outside the table.
    if (m_size == 0) {
        return -1;
    }
    const qsizetype i = probe(stored(digest));
    return m_slots.at(i).second == 0 ? -1 : i;
}

bool DigestTable::insert(const KeyDigest &digest)
{
    // Also true at capacity 0, so the first insert allocates 16 slots.
    if (capacity() - capacity() / 4 <= m_size) {
        rehash(capacityFor(m_size + 1));
    }
    const Slot wanted = stored(digest);
    const qsizetype i = probe(wanted);
    Slot &slot = m_slots[i];
    if (slot.second != 0) {
        return false;
    }
    slot = wanted;
    ++m_size;
    return true;
}

void DigestTable::unite(const DigestTable &other)
{
    if (m_size == 0) {
        *this = other;
        return;
    }
    // The sum is an upper bound, as insert() skips digests held by both.
    reserve(m_size + other.m_size);
    for (const Slot &slot : other.m_slots) {
        if (slot.second != 0) {
            insert({slot.first, slot.second});
        }
    }
}

void DigestTable::rehash(qsizetype capacity)
{
    // The new table goes in first because probe() searches m_slots.
    const QList<Slot> old = std::exchange(m_slots, QList<Slot>(capacity));
    Slot *const table = m_slots.data();
    for (const Slot &slot : old) {
        if (slot.second != 0) {
            table[probe(slot)] = slot;
        }
    }
}
