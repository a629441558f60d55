#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace testsupport {

// A private bus daemon standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS points at it while
// the object lives), with a fake logind on it whose Inhibit records its arguments and hands out the
// writing end of a pipe; the lock counts as held while any copy of that end is open.
class FakeLogindBus {
public:
    struct Inhibition {
        std::string what, who, why, mode;
    };

    explicit FakeLogindBus(const std::filesystem::path& folder);
    ~FakeLogindBus();
    FakeLogindBus(const FakeLogindBus&) = delete;
    FakeLogindBus& operator=(const FakeLogindBus&) = delete;

    bool ready() const { return m_bus != nullptr; }
    // Off: logind hangs, Inhibit calls are recorded and never answered.
    void answer(bool on);
    std::vector<Inhibition> inhibitions() const;
    // Whether the lock handed out `index`-th is still held by someone.
    bool held(std::size_t index) const;

private:
    static int onInhibit(sd_bus_message* message, void* self, sd_bus_error* error);
    void serve();

    std::unique_ptr<ChildProcess> m_daemon;
    std::string m_previousAddress;
    bool m_hadAddress = false;
    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_slot = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex; // guards the four below
    bool m_answer = true;
    std::vector<Inhibition> m_inhibitions;
    std::vector<int> m_readEnds;               // one per lock handed out
    std::vector<sd_bus_message*> m_unanswered; // calls left without a reply, referenced
};

} // namespace testsupport
