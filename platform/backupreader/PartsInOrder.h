// The parts of a table read on several threads, each claimed by one of
// them, and taken in the table's order by one thread, which reads a part
// itself rather than wait while any part is still unclaimed.

#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

class PartsInOrder
{
public:
    explicit PartsInOrder(size_t count = 0) : m_read(count, 0) {}
    PartsInOrder(const PartsInOrder&) = delete;
    PartsInOrder& operator=(const PartsInOrder&) = delete;

    // Before any thread claims a part.
    void reset(size_t count)
    {
        m_read.assign(count, 0);
        m_next = 0;
    }
    // The first part nobody claimed (each part once), count() when none is
    // left.
    size_t claim() { return std::min(m_next++, m_read.size()); }
    size_t count() const { return m_read.size(); }

    // The claimed part `p` is read (whatever became of it).
    void read(size_t p)
    {
        {
            std::lock_guard<std::mutex> held(m_lock);
            m_read[p] = 1;
        }
        m_readNow.notify_all();
    }

    // Returns once part `p` is read. While a part is unclaimed, calls
    // `readOne()` instead of waiting, which claims and reads the next one.
    template <typename ReadOne>
    void take(size_t p, ReadOne readOne)
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> held(m_lock);
                if (m_read[p])
                    return;
                if (m_next.load() >= m_read.size()) {
                    // Every part is claimed: the p-th is being read.
                    m_readNow.wait(held, [&] { return m_read[p] != 0; });
                    return;
                }
            }
            readOne();
        }
    }

private:
    std::vector<char> m_read;  // under m_lock
    std::mutex m_lock;
    std::condition_variable m_readNow;
    std::atomic<size_t> m_next{0};
};
