#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/Job.h"

namespace testsupport {

// Runs each job at once on the posting thread and records its name: which event went out, under
// which job name, and how many times.
class NamingExecutor : public devio::IExecutor {
public:
    void run_job(devio::job j) override {
        {
            std::lock_guard lock(m_mutex);
            m_names.push_back(j.name());
        }
        j.execute();
    }
    std::vector<std::string> names() {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_names; // m_mutex
};

} // namespace testsupport
