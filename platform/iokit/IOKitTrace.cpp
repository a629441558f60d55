/*
 * Holds one process-wide trace sink behind a mutex; trace hands each note to it, or drops the note
 * when no sink is set.
 */
#include "platform/iokit/IOKitTrace.h"

#include <mutex>
#include <utility>

namespace platform::iokit {

namespace io_kit_trace_detail {

std::mutex g_sink_mutex;
TraceSink g_sink; // guarded by g_sink_mutex

} // namespace io_kit_trace_detail

void set_trace_sink(TraceSink sink) {
    std::lock_guard lock(io_kit_trace_detail::g_sink_mutex);
    io_kit_trace_detail::g_sink = std::move(sink);
}

void trace(int level, const std::string& text) {
    TraceSink sink;
    {
        std::lock_guard lock(io_kit_trace_detail::g_sink_mutex);
        // The sink is called on a copy after unlocking, so a sink may itself call set_trace_sink.
        sink = io_kit_trace_detail::g_sink;
    }
    if (sink) {
        sink(level, text);
    }
}

} // namespace platform::iokit
