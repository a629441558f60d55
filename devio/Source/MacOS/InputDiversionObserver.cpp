/*
 * Keeps one process-wide source of input-diversion state, which tests can replace, and an observer
 * that registers a handler with it, reads the state bits into atomic flags and then calls back.
 * The handler and the observer share only the Shared block, which the handler holds weakly. The
 * destructor clears enabled before it cancels the registration, so a notice still being delivered
 * either finds no block or skips the callback.
 */
#include "devio/Source/MacOS/InputDiversionObserver.h"

#include <mutex>
#include <utility>

#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace input_diversion_observer_detail {

constexpr const char* kTag = "Untagged";
constexpr unsigned kInfo = 2;
constexpr std::uint64_t kKeyboardBit = 1;
constexpr std::uint64_t kMouseBit = 2;

// Nothing is ever diverted here.
class NoDiversionSource : public IInputDiversionSource {
public:
    // Every registration gets the same token and succeeds, so enable always goes on to read the
    // state once.
    unsigned int register_handler(handler_t /*handler*/, int* token) override {
        *token = 1;
        return 0;
    }
    // A state of 0 has neither bit set, so both flags read false.
    unsigned int get_state(int /*token*/, std::uint64_t* state) override {
        *state = 0;
        return 0;
    }
    unsigned int cancel(int /*token*/) override { return 0; }
};

std::mutex g_source_mutex;
std::shared_ptr<IInputDiversionSource> g_source; // guarded by g_source_mutex; null: this platform's

// Created on first use and kept for the whole process, so every caller without a set source shares
// this one instance.
std::shared_ptr<IInputDiversionSource> platform_source() {
    static const auto instance = std::make_shared<NoDiversionSource>();
    return instance;
}

} // namespace input_diversion_observer_detail

std::string secure_input_app() {
    return {};
}

std::shared_ptr<IInputDiversionSource> input_diversion_source() {
    std::lock_guard lock(input_diversion_observer_detail::g_source_mutex);
    return input_diversion_observer_detail::g_source ? input_diversion_observer_detail::g_source
                                                     : input_diversion_observer_detail::platform_source();
}

std::shared_ptr<IInputDiversionSource>
set_input_diversion_source(std::shared_ptr<IInputDiversionSource> source) {
    std::lock_guard lock(input_diversion_observer_detail::g_source_mutex);
    // When no source was set, the platform's instance is answered instead of null, so setting the
    // answer back restores the same behaviour.
    auto previous = input_diversion_observer_detail::g_source
                        ? input_diversion_observer_detail::g_source
                        : input_diversion_observer_detail::platform_source();
    input_diversion_observer_detail::g_source = std::move(source);
    return previous;
}

uc_observer::uc_observer() : m_shared(std::make_shared<Shared>()) {}

uc_observer::~uc_observer() {
    // Cleared first, so a handler that reaches its enabled check after this point skips the
    // callback.
    m_shared->enabled = false;
    if (m_registered) {
        m_registered = false;
        const unsigned int status = m_shared->source->cancel(m_shared->token);
        DEVIO_TRACE(input_diversion_observer_detail::kTag, input_diversion_observer_detail::kInfo,
                    "notify_cancel returned %u", status);
    }
}

void uc_observer::enable(callback_t callback) {
    if (m_enabled) {
        return;
    }
    m_enabled = true;
    m_shared->enabled = true;
    m_shared->callback = std::move(callback);
    // The source is fixed at the first enable; a later set_input_diversion_source does not reach
    // this observer.
    m_shared->source = input_diversion_source();
    std::weak_ptr<Shared> weak = m_shared;
    int token = 0;
    const unsigned int status = m_shared->source->register_handler(
        [weak] {
            if (auto shared = weak.lock()) {
                handle(shared);
            }
        },
        &token);
    if (status != 0) {
        DEVIO_TRACE(input_diversion_observer_detail::kTag, input_diversion_observer_detail::kInfo,
                    "notify_register_dispatch returned %u", status);
        return;
    }
    m_registered = true;
    // Stored only after registration succeeds, and before handle, which reads the token.
    m_shared->token = token;
    handle(m_shared);
}

void uc_observer::handle(const std::shared_ptr<Shared>& shared) {
    std::uint64_t state = 0;
    // When the read fails, the flags keep their last values and no callback runs.
    const unsigned int status = shared->source->get_state(shared->token, &state);
    if (status != 0) {
        DEVIO_TRACE(input_diversion_observer_detail::kTag, input_diversion_observer_detail::kInfo,
                    "notify_get_state returned %u", status);
        return;
    }
    // For example, state 3 sets both flags, and state 2 sets only mouse_diverted.
    shared->keyboard_diverted = (state & input_diversion_observer_detail::kKeyboardBit) != 0;
    shared->mouse_diverted = (state & input_diversion_observer_detail::kMouseBit) != 0;
    DEVIO_TRACE(input_diversion_observer_detail::kTag, input_diversion_observer_detail::kInfo,
                "state is %u, keyboard=%d, mouse=%d", static_cast<unsigned>(state),
                shared->keyboard_diverted.load() ? 1 : 0, shared->mouse_diverted.load() ? 1 : 0);
    if (shared->enabled) {
        shared->callback();
    }
}

bool uc_observer::is_keyboard_diverted() const {
    return m_shared->keyboard_diverted;
}

bool uc_observer::is_mouse_diverted() const {
    return m_shared->mouse_diverted;
}

} // namespace devio
