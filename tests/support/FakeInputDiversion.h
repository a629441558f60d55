#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "devio/Source/MacOS/InputDiversionObserver.h"

namespace testsupport {

// The input-diversion notification as a test drives it: a settable state and fire(), which tells
// every registered observer, on the calling thread, that the state changed.
class FakeInputDiversion : public devio::IInputDiversionSource {
public:
    static std::shared_ptr<FakeInputDiversion> install() {
        auto source = std::make_shared<FakeInputDiversion>();
        devio::set_input_diversion_source(source);
        return source;
    }
    static void uninstall() { devio::set_input_diversion_source(nullptr); }

    unsigned int register_handler(handler_t handler, int* token) override {
        std::lock_guard lock(m_mutex);
        ++m_registrations;
        if (m_register_status != 0) {
            return m_register_status;
        }
        *token = ++m_next_token;
        m_handlers[*token] = std::move(handler);
        return 0;
    }
    unsigned int get_state(int /*token*/, std::uint64_t* state) override {
        std::lock_guard lock(m_mutex);
        *state = m_state;
        return 0;
    }
    unsigned int cancel(int token) override {
        std::lock_guard lock(m_mutex);
        ++m_cancels;
        m_handlers.erase(token);
        return 0;
    }

    // A non-zero status makes registrations fail with it.
    void failRegistration(unsigned int status) {
        std::lock_guard lock(m_mutex);
        m_register_status = status;
    }
    int registrations() {
        std::lock_guard lock(m_mutex);
        return m_registrations;
    }
    int cancels() {
        std::lock_guard lock(m_mutex);
        return m_cancels;
    }
    void setState(std::uint64_t state) {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    void set(bool keyboard, bool mouse) {
        std::lock_guard lock(m_mutex);
        m_state = (keyboard ? 1u : 0u) | (mouse ? 2u : 0u);
    }
    void fire() {
        std::vector<handler_t> handlers;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [token, handler] : m_handlers) {
                handlers.push_back(handler);
            }
        }
        for (const auto& handler : handlers) {
            handler();
        }
    }

private:
    std::mutex m_mutex;
    std::uint64_t m_state = 0;           // guarded by m_mutex
    int m_next_token = 0;                // guarded by m_mutex
    unsigned int m_register_status = 0;  // guarded by m_mutex
    int m_registrations = 0;             // guarded by m_mutex
    int m_cancels = 0;                   // guarded by m_mutex
    std::map<int, handler_t> m_handlers; // guarded by m_mutex
};

} // namespace testsupport
