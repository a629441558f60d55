#pragma once

// Records what the update core reports through the wizard's two callbacks, in order, as text:
// "event <type> <param>" and "error <type> <param> <errorType> <errorCode>", with the handles.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/update/cClient.h"
#include "support/EventLog.h"

namespace updatetest {

// The recorded texts of the events tests look for.
namespace events {
inline const std::string kArrival = "event 0 0";
inline const std::string kRemoval = "event 1 0";
inline const std::string kEnumerated = "event 2 0";
inline const std::string kInitiated = "event 7 0";
inline const std::string kSucceeded = "event 7 1";
inline const std::string kFailed = "event 7 2";
inline const std::string kMainStarted = "event 7 6";
} // namespace events

class DfuEventRecorder {
public:
    DfuEventRecorder() { cClient::Instance().Initialize(&onEvent, &onError, this); }
    ~DfuEventRecorder() { cClient::Instance().Deinitialize(); }
    DfuEventRecorder(const DfuEventRecorder&) = delete;
    DfuEventRecorder& operator=(const DfuEventRecorder&) = delete;

    static void onEvent(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param) {
        static_cast<DfuEventRecorder*>(user)->add(std::move(device), testsupport::joined("event", type, param));
    }
    static void onError(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param, DFU_ERROR_INFO error) {
        static_cast<DfuEventRecorder*>(user)->add(
            std::move(device), testsupport::joined("error", type, param, error.errorType, error.errorCode));
    }

    std::vector<std::string> events() const { return log.events(); }
    std::vector<DFU_DEVICE> handles() const {
        std::lock_guard lock(m_mutex);
        return m_handles;
    }
    // The events of one kind ("event 0 0"), counted.
    std::size_t count(const std::string& event) const {
        std::size_t found = 0;
        for (const auto& e : log.events()) {
            found += e == event ? 1 : 0;
        }
        return found;
    }
    // The threads the callbacks ran on, in order.
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    // The update statuses and errors ("event 7 <status>", "error ..."), in order.
    std::vector<std::string> statuses() const {
        std::vector<std::string> found;
        for (const auto& e : log.events()) {
            if (e.rfind("event 7 ", 0) == 0 || e.rfind("error ", 0) == 0) {
                found.push_back(e);
            }
        }
        return found;
    }
    // The percentages of the progress events, in order.
    std::vector<int> progress() const {
        std::vector<int> found;
        const std::string prefix = "event 6 ";
        for (const auto& e : log.events()) {
            if (e.rfind(prefix, 0) == 0) {
                found.push_back(std::stoi(e.substr(prefix.size())));
            }
        }
        return found;
    }
    // Every event, for a failure message.
    std::string describe() const {
        std::string all;
        for (const auto& e : log.events()) {
            all += e + "; ";
        }
        return all;
    }
    void clear() {
        log.clear();
        std::lock_guard lock(m_mutex);
        m_handles.clear();
        m_threads.clear();
    }

private:
    void add(DFU_DEVICE device, std::string text) {
        {
            std::lock_guard lock(m_mutex);
            m_handles.push_back(std::move(device));
            m_threads.push_back(std::this_thread::get_id());
        }
        log.add(std::move(text));
    }

    testsupport::EventLog log;
    mutable std::mutex m_mutex;
    std::vector<DFU_DEVICE> m_handles;         // m_mutex
    std::vector<std::thread::id> m_threads;    // m_mutex
};

} // namespace updatetest
