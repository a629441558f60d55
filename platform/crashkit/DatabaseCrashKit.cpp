/*
 * Keeps the crash kit's scope in memory behind one mutex and rewrites the whole scope into one
 * file after each accepted change. Only calls made between init and shutdown change anything. Each
 * of them updates the member it touches and then calls store, which serialises state() and
 * replaces the file whole. Breadcrumbs and events are held in bounded queues that drop the oldest
 * entry first.
 */
#include "platform/crashkit/DatabaseCrashKit.h"

#include <cstdint>
#include <cstdio>
#include <execinfo.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

// A deeper stack is cut to the 64 frames that backtrace returns first, which are the innermost
// ones.
constexpr int kMaxStackFrames = 64;

// With limit 100 and 100 entries already held, the 101st push drops the oldest entry, so the queue
// never stays above the limit.
void push_bounded(std::deque<CrashValue>& list, CrashValue value, std::size_t limit) {
    list.push_back(std::move(value));
    while (list.size() > limit) {
        list.pop_front();
    }
}

// Writes the text to a private temporary sibling and renames it into place, so that a reader never
// sees half a file. mkstemp makes the file readable by its owner only.
bool replace_file(const std::filesystem::path& file, const std::string& text) {
    std::string temporary = file.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    const char* data = text.data();
    std::size_t left = text.size();
    // write may take only part of the text, so the loop moves on by what was written. A zero or
    // failed write stops the loop with bytes left.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written <= 0) {
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // A short write or a failed close counts as failure, and the temporary file is removed rather
    // than renamed over the old file.
    bool ok = ::close(fd) == 0 && left == 0;
    if (ok && std::rename(temporary.c_str(), file.c_str()) == 0) {
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

// Replaces any earlier options but keeps the user, contexts, breadcrumbs and events gathered in an
// earlier run. It writes the file at once, so it exists even before the first change.
int DatabaseCrashKit::init(CrashKitOptions options) {
    std::lock_guard guard(m_mutex);
    m_options = std::move(options);
    m_running = true;
    store();
    return 0;
}

void DatabaseCrashKit::shutdown() {
    std::lock_guard guard(m_mutex);
    if (!m_running) {
        return;
    }
    // The last store runs while the kit still counts as running. After this point further calls
    // are dropped and the file stays as it was written here.
    store();
    m_running = false;
}

void DatabaseCrashKit::set_user(CrashValue user) {
    std::lock_guard guard(m_mutex);
    if (m_running) {
        m_user = std::move(user);
        store();
    }
}

void DatabaseCrashKit::set_context(const std::string& key, CrashValue context) {
    std::lock_guard guard(m_mutex);
    if (m_running) {
        m_contexts[key] = std::move(context);
        store();
    }
}

void DatabaseCrashKit::add_breadcrumb(CrashValue breadcrumb) {
    std::lock_guard guard(m_mutex);
    if (m_running) {
        push_bounded(m_breadcrumbs, std::move(breadcrumb), kMaxBreadcrumbs);
        store();
    }
}

// Touches no member, so it takes no lock. It only adds to the caller's event, which is stored once
// capture_event is called.
void DatabaseCrashKit::event_value_add_stacktrace(CrashValue& event) {
    void* frames[kMaxStackFrames];
    int count = ::backtrace(frames, kMaxStackFrames);
    CrashValue list = CrashValue::array();
    for (int i = 0; i < count; ++i) {
        // The buffer holds "0x", two hex digits per pointer byte and the terminator. With 8-byte
        // pointers that is 19 characters.
        char address[2 + 2 * sizeof(std::uintptr_t) + 1];
        std::snprintf(address, sizeof address, "0x%jx",
                      static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(frames[i])));
        list.push_back({{"instruction_addr", address}});
    }
    event["stacktrace"] = {{"frames", std::move(list)}};
}

void DatabaseCrashKit::capture_event(CrashValue event) {
    std::lock_guard guard(m_mutex);
    if (m_running) {
        push_bounded(m_events, std::move(event), kMaxEvents);
        store();
    }
}

// The caller must hold m_mutex, since every member read here is guarded by it.
CrashValue DatabaseCrashKit::state() const {
    CrashValue settings = {{"dsn", m_options.dsn},
                           {"database_path", m_options.database_path},
                           {"handler_path", m_options.handler_path},
                           {"debug", m_options.debug},
                           {"environment", m_options.environment},
                           {"release", m_options.release}};
    return {{"settings", std::move(settings)},
            {"user", m_user},
            {"contexts", m_contexts},
            {"breadcrumbs", CrashValue(m_breadcrumbs)},
            {"events", CrashValue(m_events)}};
}

// Runs under the caller's lock, so two writers never race on the temporary file or the rename.
void DatabaseCrashKit::store() const {
    if (m_options.database_path.empty()) {
        return;
    }
    // A folder that cannot be written keeps the state in memory; the kit has no one to tell.
    replace_file(std::filesystem::path(m_options.database_path) / kStateFileName, value_to_json(state()));
}

} // namespace platform
