// The lines a test listener writes down on the receive thread, read back by the test thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class IapEventLog {
  public:
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.clear();
    }

  protected:
    void Add(std::string e) {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(std::move(e));
    }

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};
