/*
 * Watches one folder through a non-blocking inotify descriptor that is registered as a source of a
 * run loop. When the loop finds it readable, every waiting event is read and handed to the
 * callback as one batch of whole paths. The Inotify record is shared by the FolderWatch and the
 * source's callback, so the callback never outlives the descriptor it reads. Destroying the watch
 * removes the source, if the loop still exists.
 */
#include "platform/bluetooth/FolderWatch.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform::bluetooth {

namespace folder_watch_detail {

constexpr std::uint32_t kWatchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE;
constexpr std::size_t kEventBufferSize = 4096;

} // namespace folder_watch_detail

struct FolderWatch::Inotify {
    int fd = -1;
    std::string folder;
    Callback callback;

    ~Inotify() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Everything waiting, as one batch.
    void read_events() {
        std::vector<Event> events;
        alignas(inotify_event) std::array<char, folder_watch_detail::kEventBufferSize> buffer{};
        while (true) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // The descriptor is non-blocking, so once it is drained the read returns -1; zero or
            // any other error also ends the loop.
            if (got <= 0) {
                break; // EAGAIN: all read
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Each record is its header plus len bytes of name, padding included, so the next
                // record starts there; records with no name are skipped.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len > 0) {
                    events.push_back({folder + "/" + event->name, event->mask});
                }
            }
        }
        if (!events.empty()) {
            callback(events);
        }
    }
};

std::unique_ptr<FolderWatch> FolderWatch::make(const std::string& folder, const std::shared_ptr<RunLoop>& loop,
                                               Callback callback, std::string& why) {
    auto inotify = std::make_shared<Inotify>();
    inotify->folder = folder;
    inotify->callback = std::move(callback);
    inotify->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (!loop || inotify->fd < 0 ||
        ::inotify_add_watch(inotify->fd, folder.c_str(), folder_watch_detail::kWatchedEvents) < 0) {
        // Without a loop no call has set errno, so a fixed reason is given instead.
        why = loop ? std::strerror(errno) : "no loop";
        return nullptr;
    }
    const auto source = loop->add_source(inotify->fd, POLLIN, [inotify](short) { inotify->read_events(); });
    return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(inotify), loop, source));
}

FolderWatch::FolderWatch(std::shared_ptr<Inotify> inotify, std::weak_ptr<RunLoop> loop, RunLoop::SourceId source)
    : m_inotify(std::move(inotify)), m_loop(std::move(loop)), m_source(source) {}

FolderWatch::~FolderWatch() {
    if (const auto loop = m_loop.lock()) {
        loop->remove_source(m_source);
    }
}

} // namespace platform::bluetooth
