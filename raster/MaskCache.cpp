#include "MaskCache.h"

#include <utility>

std::size_t CMaskCache::CostOf(const std::string& key, const CCoverageMask& mask)
{
    // The map node, the list node and the key beside the pixels.
    return mask.data.capacity() + key.capacity() + sizeof(Entry) + 96;
}

const CCoverageMask* CMaskCache::Find(const std::string& key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
    return &it->second.mask;
}

const CCoverageMask& CMaskCache::Insert(std::string key, CCoverageMask mask, Kind kind)
{
    if (const CCoverageMask* found = Find(key))
        return *found;
    mask.data.shrink_to_fit();
    const std::size_t cost = CostOf(key, mask);
    auto [it, inserted] = m_entries.emplace(std::move(key), Entry{std::move(mask), kind, {}});
    m_lru.push_front(&it->first);
    it->second.lru = m_lru.begin();
    m_nBytes += cost;
    return it->second.mask;
}

void CMaskCache::Trim()
{
    while (m_nBytes > m_nBudget && !m_lru.empty()) {
        const auto it = m_entries.find(*m_lru.back());
        m_nBytes -= CostOf(it->first, it->second.mask);
        m_lru.pop_back();
        m_entries.erase(it);
    }
}

void CMaskCache::Drop(Kind kind)
{
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        const auto entry = m_entries.find(**it);
        if (entry->second.kind != kind) {
            ++it;
            continue;
        }
        m_nBytes -= CostOf(entry->first, entry->second.mask);
        it = m_lru.erase(it);
        m_entries.erase(entry);
    }
}
