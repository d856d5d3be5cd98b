// What a virtual device was asked, kept for tests and unitctl: the newest records only, so a unit
// that runs for hours holds a fixed amount however often the program calls the device. Not locked:
// the device records under its own lock.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace sim {

template <class T> class CRecentLog {
  public:
    static constexpr size_t DEFAULT_LIMIT = 2048;

    explicit CRecentLog(size_t limit = DEFAULT_LIMIT) : m_limit(limit ? limit : 1) {}

    void Add(T record) {
        m_records.push_back(std::move(record));
        while (m_records.size() > m_limit)
            m_records.pop_front();
    }
    void Clear() { m_records.clear(); }
    size_t Size() const { return m_records.size(); }
    bool Empty() const { return m_records.empty(); }
    const T& Back() const { return m_records.back(); } // the newest; never dropped
    size_t Limit() const { return m_limit; }
    std::vector<T> Copy() const { return std::vector<T>(m_records.begin(), m_records.end()); }

  private:
    size_t m_limit;
    std::deque<T> m_records;
};

} // namespace sim
