// One store of rendered masks (glyphs and their outlines, for every font of a device context)
// under a single byte budget.
#pragma once

#include "CoverageMask.h"

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

// Masks by key, the least recently used dropped first once the bytes exceed the budget. A mask
// handed out stays valid until the next Trim, so a drawing operation trims first, then works.
class CMaskCache {
public:
    // Enough for the glyphs and outlines of a show in several sizes; a long show of new text
    // stays bounded by it.
    static constexpr std::size_t kDefaultBudget = 48u << 20;

    explicit CMaskCache(std::size_t budget = kDefaultBudget) : m_nBudget(budget) {}

    // What a mask was made from: a glyph, or an outline built from glyphs.
    enum class Kind { Glyph, Outline };

    const CCoverageMask* Find(const std::string& key);
    const CCoverageMask& Insert(std::string key, CCoverageMask mask, Kind kind = Kind::Glyph);
    void Trim();
    // Drops every mask of that kind at once; like Trim, it ends the validity of masks handed out.
    void Drop(Kind kind);

    std::size_t Bytes() const { return m_nBytes; }
    std::size_t Budget() const { return m_nBudget; }
    void SetBudget(std::size_t budget) { m_nBudget = budget; }

private:
    struct Entry {
        CCoverageMask mask;
        Kind kind;
        std::list<const std::string*>::iterator lru;
    };
    static std::size_t CostOf(const std::string& key, const CCoverageMask& mask);

    std::size_t m_nBudget;
    std::size_t m_nBytes = 0;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<const std::string*> m_lru; // most recent first; points at the map's keys
};
