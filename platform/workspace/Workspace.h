#pragma once

#include <functional>
#include <string>

namespace platform::workspace {

// Opens an address of the system's own settings, as the macOS workspace does for its privacy
// panes. This system has no such panes: the standard opener opens nothing and answers false.
using UrlOpener = std::function<bool(const std::string& url)>;

// True when the address was opened.
bool open_url(const std::string& url);
// Replaces the opener (an empty one restores the standard) and answers the previous one.
UrlOpener set_url_opener(UrlOpener opener);

} // namespace platform::workspace
