#include "MaskCache.h"

#include <algorithm>
#include <functional>
#include <utility>

std::uint32_t CMaskCache::HashOf(const CMaskKey& key)
{
    // Both words spread over all bits, so that the low bits, which place a key, depend on all.
    std::uint64_t h = key.glyph * 0x9E3779B97F4A7C15u ^ (key.form + 0x632BE59BD9B4E019u) * 0xC2B2AE3D27D4EB4Fu;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93u;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h);
}

std::size_t CMaskCache::CostOf(const CCoverageMask& mask)
{
    // The entry and its share of the table and of Trim's order beside the pixels.
    return mask.data.capacity() + sizeof(Entry) + 2 * sizeof(Slot) + sizeof(m_oldest[0]);
}

std::size_t CMaskCache::SlotOf(const CMaskKey& key, std::uint32_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.entry == 0 || (s.hash == hash && m_entries[s.entry - 1].key == key))
            return i;
    }
}

const CCoverageMask* CMaskCache::Find(const CMaskKey& key)
{
    if (m_slots.empty())
        return nullptr;
    const Slot& s = m_slots[SlotOf(key, HashOf(key))];
    if (s.entry == 0)
        return nullptr;
    Entry& e = m_entries[s.entry - 1];
    e.used = ++m_nClock;
    return &e.mask;
}

void CMaskCache::Grow()
{
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max<std::size_t>(64, m_slots.size() * 2)));
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
        if (s.entry == 0)
            continue;
        std::size_t i = s.hash & mask;
        while (m_slots[i].entry != 0)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

const CCoverageMask& CMaskCache::Insert(const CMaskKey& key, CCoverageMask mask, Kind kind)
{
    if ((m_nLive + 1) * 2 > m_slots.size())
        Grow();
    const std::uint32_t hash = HashOf(key);
    Slot& s = m_slots[SlotOf(key, hash)];
    if (s.entry != 0) {
        Entry& e = m_entries[s.entry - 1];
        e.used = ++m_nClock;
        return e.mask;
    }
    std::uint32_t n;
    if (!m_free.empty()) {
        n = m_free.back();
        m_free.pop_back();
    } else {
        n = static_cast<std::uint32_t>(m_entries.size());
        m_entries.emplace_back();
    }
    Entry& e = m_entries[n];
    mask.data.shrink_to_fit();
    e.mask = std::move(mask);
    e.key = key;
    e.kind = kind;
    e.live = true;
    e.used = ++m_nClock;
    s = Slot{n + 1, hash};
    ++m_nLive;
    m_nBytes += CostOf(e.mask);
    return e.mask;
}

void CMaskCache::Remove(std::uint32_t n)
{
    Entry& e = m_entries[n];
    // Takes the key's slot out and moves up the keys after it that could not have their own
    // place while it was taken, so every key stays reachable from where it hashes to.
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = SlotOf(e.key, HashOf(e.key));
    for (std::size_t j = i;;) {
        j = (j + 1) & mask;
        if (m_slots[j].entry == 0)
            break;
        const std::size_t home = m_slots[j].hash & mask;
        const bool reachable = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!reachable) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = Slot{};
    m_nBytes -= CostOf(e.mask);
    e.mask = CCoverageMask{};
    e.live = false;
    --m_nLive;
    m_free.push_back(n);
}

void CMaskCache::Trim()
{
    while (m_nBytes > m_nBudget && m_nLive > 0) {
        if (m_oldest.empty()) {
            for (std::uint32_t n = 0; n < m_entries.size(); ++n)
                if (m_entries[n].live)
                    m_oldest.emplace_back(m_entries[n].used, n);
            std::sort(m_oldest.begin(), m_oldest.end(), std::greater<>());
        }
        const auto [used, n] = m_oldest.back();
        m_oldest.pop_back();
        // Gone since, or used since and so newer than every entry still listed.
        if (m_entries[n].live && m_entries[n].used == used)
            Remove(n);
    }
}

void CMaskCache::Drop(Kind kind)
{
    for (std::uint32_t n = 0; n < m_entries.size(); ++n)
        if (m_entries[n].live && m_entries[n].kind == kind)
            Remove(n);
}
