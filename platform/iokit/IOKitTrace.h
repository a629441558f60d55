#pragma once

#include <functional>
#include <string>

namespace platform::iokit {

// Where the HID layer's few notes go (skipped nodes, unreadable descriptors). The layer knows no log:
// its owner hands it a sink at start-up; without one the notes are dropped.
using TraceSink = std::function<void(int level, const std::string& text)>;

void set_trace_sink(TraceSink sink);
void trace(int level, const std::string& text);

} // namespace platform::iokit
