/*
 * Keeps one replaceable URL opener, by default one that opens nothing and answers false.
 */
#include "platform/workspace/Workspace.h"

#include <mutex>
#include <utility>

namespace platform::workspace {

namespace {

bool open_nothing(const std::string&) {
    return false;
}

std::mutex g_opener_mutex;
UrlOpener g_opener = open_nothing; // guarded by g_opener_mutex

} // namespace

bool open_url(const std::string& url) {
    UrlOpener opener;
    {
        std::lock_guard lock(g_opener_mutex);
        // The opener is called outside the lock, so it may itself call set_url_opener.
        opener = g_opener;
    }
    return opener(url);
}

UrlOpener set_url_opener(UrlOpener opener) {
    std::lock_guard lock(g_opener_mutex);
    // An empty opener becomes open_nothing, so open_url always has something to call.
    return std::exchange(g_opener, opener ? std::move(opener) : UrlOpener(open_nothing));
}

} // namespace platform::workspace
