#include "platform/iokit/IOKitTrace.h"

#include <mutex>
#include <utility>

namespace platform::iokit {

namespace {

std::mutex g_sink_mutex;
TraceSink g_sink; // guarded by g_sink_mutex

} // namespace

void set_trace_sink(TraceSink sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
}

void trace(int level, const std::string& text) {
    TraceSink sink;
    {
        std::lock_guard lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(level, text);
    }
}

} // namespace platform::iokit
