#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestr::util::theme {

// "DARK_MODE" when the user's defaults say "AppleInterfaceStyle" = "Dark", else "LIGHT_MODE".
std::string get_system_theme();

// Tells a callback when the system appearance changes. This platform announces no such change, so
// the callback is kept but never called.
class theme_observer {
public:
    theme_observer();
    virtual ~theme_observer();
    theme_observer(const theme_observer&) = delete;
    theme_observer& operator=(const theme_observer&) = delete;

    // Replaces the callback; an empty function silences the observer.
    void listen_for_event(std::function<void(const std::string&)> callback);

private:
    class impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace kestr::util::theme
