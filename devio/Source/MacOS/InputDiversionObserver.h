#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace devio {

// The system's notification of where keyboard and mouse input goes (bit 0 of its state: keyboard
// input diverted to another computer; bit 1: mouse input). This platform diverts nothing: its source
// registers, reads 0 and never fires. Tests put a settable source in place.
class IInputDiversionSource {
public:
    using handler_t = std::function<void()>;

    virtual ~IInputDiversionSource() = default;
    // Zero status on success, with the registration's token in *token.
    virtual unsigned int register_handler(handler_t handler, int* token) = 0;
    // Zero status on success, with the state in *state.
    virtual unsigned int get_state(int token, std::uint64_t* state) = 0;
    virtual unsigned int cancel(int token) = 0;
};

std::shared_ptr<IInputDiversionSource> input_diversion_source();
// Replaces the process's source (null restores this platform's) and answers the previous one.
// Observers keep the source they registered with.
std::shared_ptr<IInputDiversionSource>
set_input_diversion_source(std::shared_ptr<IInputDiversionSource> source);

// The application holding secure keyboard input; empty while nothing does, which is always so here.
std::string secure_input_app();

// Watches whether this computer's keyboard or mouse input is being sent to another one.
class uc_observer {
public:
    using callback_t = std::function<void()>;

    uc_observer();
    ~uc_observer();
    uc_observer(const uc_observer&) = delete;
    uc_observer& operator=(const uc_observer&) = delete;

    // Only the first call registers; it runs the handler once before returning, so the flags hold
    // the current state.
    void enable(callback_t callback);
    bool is_keyboard_diverted() const;
    bool is_mouse_diverted() const;

private:
    // What a notification touches; the handler holds it weakly, so one delivered while the observer
    // goes away finds nothing.
    struct Shared {
        std::atomic<bool> enabled{false};
        std::atomic<bool> keyboard_diverted{false};
        std::atomic<bool> mouse_diverted{false};
        callback_t callback; // set once, before registration
        int token = 0;
        std::shared_ptr<IInputDiversionSource> source;
    };
    static void handle(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    bool m_enabled = false;
    bool m_registered = false;
};

} // namespace devio
