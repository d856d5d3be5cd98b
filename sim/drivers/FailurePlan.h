// Calls a test driver refuses on purpose: count calls of a code (0 = any code) with an error, after
// skip calls of it have passed. Not locked: the driver calls it under its own lock.
#pragma once

#include <vector>

#include "platform/Kernel.h"

namespace sim {

class CFailurePlan {
  public:
    void Add(DWORD code, int skip, int count, DWORD error) {
        m_failures.push_back(Failure{code, skip, count, error});
    }
    void Clear() { m_failures.clear(); }
    // True when this call of code is to fail; *error is what it fails with.
    bool Take(DWORD code, DWORD* error) {
        for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
            if (it->code != 0 && it->code != code) continue;
            if (it->skip > 0) {
                --it->skip;
                continue;
            }
            *error = it->error;
            if (--it->count <= 0) m_failures.erase(it);
            return true;
        }
        return false;
    }

  private:
    struct Failure {
        DWORD code;
        int skip;
        int count;
        DWORD error;
    };
    std::vector<Failure> m_failures;
};

} // namespace sim
