/*
 * get_system_theme reads one user-defaults string and maps it to "DARK_MODE" or "LIGHT_MODE".
 * theme_observer only stores the callback under a mutex, and nothing in this file calls it.
 */
#include "kestr/util/src/theme.h"

#include <mutex>

#include "platform/defaults/UserDefaults.h"

namespace kestr::util::theme {

namespace theme_detail {
constexpr const char* kStyleKey = "AppleInterfaceStyle";
constexpr const char* kDarkStyle = "Dark";
} // namespace theme_detail

std::string get_system_theme() {
    auto style = ::platform::UserDefaults::standard().read_string(theme_detail::kStyleKey);
    // A missing key, or any value other than "Dark", gives "LIGHT_MODE".
    return style && *style == theme_detail::kDarkStyle ? "DARK_MODE" : "LIGHT_MODE";
}

class theme_observer::impl {
public:
    void set_callback(std::function<void(const std::string&)> callback) {
        std::lock_guard lock(m_mutex);
        m_callback = std::move(callback);
    }

private:
    std::mutex m_mutex; // guards m_callback
    std::function<void(const std::string&)> m_callback;
};

theme_observer::theme_observer() : m_impl(std::make_unique<impl>()) {}

theme_observer::~theme_observer() = default;

void theme_observer::listen_for_event(std::function<void(const std::string&)> callback) {
    m_impl->set_callback(std::move(callback));
}

} // namespace kestr::util::theme
