// One store of rendered masks (glyphs and their outlines, for every font of a device context)
// under a single byte budget.
#pragma once

#include "CoverageMask.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// What a mask is of: a glyph of one font, and how it is drawn (edges, turned; for an outline its
// shape and width). Two numbers, so a look-up hashes and compares words, not strings.
struct CMaskKey {
    std::uint64_t glyph = 0; // the font's serial and the glyph's index
    std::uint64_t form = 0;

    bool operator==(const CMaskKey& other) const { return glyph == other.glyph && form == other.form; }
};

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

    const CCoverageMask* Find(const CMaskKey& key);
    const CCoverageMask& Insert(const CMaskKey& key, CCoverageMask mask, Kind kind = Kind::Glyph);
    void Trim();
    // Drops every mask of that kind at once; like Trim, it ends the validity of masks handed out.
    void Drop(Kind kind);

    std::size_t Bytes() const { return m_nBytes; }
    std::size_t Budget() const { return m_nBudget; }
    void SetBudget(std::size_t budget) { m_nBudget = budget; }

private:
    struct Entry {
        CCoverageMask mask;
        CMaskKey key;
        Kind kind = Kind::Glyph;
        bool live = false;
        std::uint64_t used = 0; // when it was last found or inserted
    };
    // A slot of the table: the entry's number + 1 (0: empty) and the key's hash, which places it
    // and spares reading entries whose hash differs.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hash = 0;
    };
    static std::uint32_t HashOf(const CMaskKey& key);
    static std::size_t CostOf(const CCoverageMask& mask);
    std::size_t SlotOf(const CMaskKey& key, std::uint32_t hash) const; // where it is or would go
    void Grow();
    void Remove(std::uint32_t entry);

    std::size_t m_nBudget;
    std::size_t m_nBytes = 0;
    std::uint64_t m_nClock = 0;
    std::size_t m_nLive = 0;
    std::deque<Entry> m_entries;          // never moved: masks handed out stay where they are
    std::vector<std::uint32_t> m_free;    // entries to use again
    std::vector<Slot> m_slots;            // open addressing, a power of two, at most half full
    // Entries by when they were used, oldest last, as Trim last sorted them: one that was used
    // since has a newer time than its place here and is passed over.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_oldest;
};
