#pragma once
// A number per file-list entry, kept in one flat array found by the entry's
// address. A kind of a few thousand recordings looks its entries up once or
// twice a row; a QHash spent an allocation per entry and followed a pointer
// per look, which showed among the kind's own costs.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Collect {

class EntryTable
{
public:
    // Room for `count` entries at most half full: a miss ends after a short run.
    explicit EntryTable(int count = 0) { reserve(count); }

    void reserve(int count)
    {
        size_t n = 16;
        while (n < size_t(count > 0 ? count : 0) * 2)
            n *= 2;
        if (n <= m_cells.size())
            return;
        std::vector<Cell> old;
        old.swap(m_cells);
        m_cells.assign(n, Cell{});
        m_used = 0;
        for (const Cell& c : old)
            if (c.key)
                insert(c.key, c.value);
    }

    // Adds `key` with `value` (not negative); false (and nothing changed)
    // when the key is there already or is null.
    bool insert(const void* key, int value)
    {
        if (!key)
            return false;
        if (size_t(m_used + 1) * 2 > m_cells.size())
            reserve(m_used + 1);
        Cell* c = &m_cells[indexOf(key)];
        if (c->key)
            return false;
        c->key = key;
        c->value = value;
        ++m_used;
        return true;
    }

    // The value of `key`, or -1 when it is not there.
    int find(const void* key) const
    {
        if (!key || m_cells.empty())
            return -1;
        const Cell& c = m_cells[indexOf(key)];
        return c.key ? c.value : -1;
    }

    bool contains(const void* key) const { return find(key) >= 0; }
    int size() const { return m_used; }

private:
    struct Cell {
        const void* key = nullptr;
        int value = -1;
    };

    // The cell holding `key`, else the empty cell where it would go.
    size_t indexOf(const void* key) const
    {
        const size_t mask = m_cells.size() - 1;
        // Entries sit in one array: the low bits of their addresses repeat, the
        // multiplication spreads the rest over the table.
        size_t i = size_t((uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (m_cells[i].key && m_cells[i].key != key)
            i = (i + 1) & mask;
        return i;
    }

    std::vector<Cell> m_cells;
    int m_used = 0;
};

} // namespace Collect
