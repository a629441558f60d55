#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace platform::bluetooth {

// Stands in for a file-system event stream on one folder: every file created, deleted, written and
// closed, or moved in (an atomic replacement) is reported, in batches, on the given loop's thread,
// with its whole path. Built on inotify as a source of the loop.
class FolderWatch {
public:
    struct Event {
        std::string path;
        std::uint32_t flags;
    };
    using Callback = std::function<void(const std::vector<Event>& events)>;

    // Null when the folder cannot be watched; why then says what failed.
    static std::unique_ptr<FolderWatch> make(const std::string& folder, const std::shared_ptr<RunLoop>& loop,
                                             Callback callback, std::string& why);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

private:
    struct Inotify;
    FolderWatch(std::shared_ptr<Inotify> inotify, std::weak_ptr<RunLoop> loop, RunLoop::SourceId source);

    std::shared_ptr<Inotify> m_inotify; // shared with the loop's source callback
    std::weak_ptr<RunLoop> m_loop;
    RunLoop::SourceId m_source;
};

} // namespace platform::bluetooth
