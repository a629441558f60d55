#pragma once

namespace dfu {

// The application's one switch over both trace logs, the device library's (devio) and its own (dfu),
// always in that order. Linking this unit switches both logs off and makes them write straight to
// their files from the tracing thread, for good: their buffers are shut down by its static
// initialiser, and again when the process exits.
class Logging {
public:
    // Run once, by the unit's static initialiser.
    Logging() noexcept;

    // Start-up switches both logs on or off with the command line's log option; from then on the
    // application's log tells the damaged files the program reads.
    static void enable(bool on) noexcept;
    // At exit, before dfu::XLogShutdown.
    static void flush();
};

} // namespace dfu
