#pragma once

// The in-memory store between the trace calls and the log file: lock-free rings of message records
// and text bytes, drained by one writer thread per instance (continuous output) or kept in memory
// for DumpLog (memory mode). After shutdown every line goes straight to the file.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devio/Source/Logging/AtomicSharedPtr.h"
#include "devio/Source/Logging/xLogInstance.h"

namespace XLOG_NAMESPACE {

class LogBuffer {
public:
    static constexpr std::uint64_t kDefaultSlots = 12500;
    static constexpr std::uint64_t kDefaultTextBytes = 1250000;

    struct Message {
        std::uint32_t skipped = 0;
        std::int64_t monotonic_us = 0;
        std::int64_t wallclock_us = 0;
        std::uint32_t thread_id = 0;
        std::uint32_t level = 0;
        std::uint32_t length = 0;
        // Set for a record placed in a buffer that was already being dropped: it holds no message
        // and was never counted.
        bool voided = false;
        std::atomic<bool> empty{true};
    };

    struct Globals {
        // At process exit: ends buffering (the writer thread writes what it holds and stops) and
        // frees the buffers.
        void release_at_exit();

        std::atomic<std::uint64_t> _messages{0};
        std::mutex _thread_mutex; // guards _thread: the first inserter starts it, shutdown joins it
        std::thread _thread;
        // Held by the reader (the writer thread except while it waits, dump, the late drain after
        // shutdown); guards _buffers and _discarded.
        std::mutex _mutex;
        std::condition_variable _cv;
        std::atomic<std::uint32_t> _overruns{0};
        xlog_support::AtomicSharedPtr<LogBuffer> _current;
        std::vector<std::shared_ptr<LogBuffer>> _buffers;
        std::atomic<bool> _shutdown{false};
        std::atomic<bool> _continuous_output{true};
        std::atomic<std::uint64_t> _discarded{0}; // only the writer thread adds to it
        std::atomic<unsigned> _size_divisor{1};   // fresh buffers are the default size divided by this
    };

    // What the reader found at the read position.
    enum class Take { Empty, Pending, Taken, Voided };

    static Globals& g();

    static bool insert(std::int64_t monotonic_us, std::int64_t wallclock_us, std::uint32_t thread_id,
                       std::uint32_t level, const char* tag, const char* function, const char* text,
                       std::uint32_t text_len);
    static bool insert_debug(std::int64_t monotonic_us, std::int64_t wallclock_us, std::uint32_t thread_id,
                             std::uint32_t level, const char* tag, const char* function, const char* text,
                             std::uint64_t unused);
    static void shutdown();
    static bool shutting_down();
    static void set_continuous_output(bool on);
    static void dump();
    static void logthreadproc();
    static bool output_from_oldest_buffer();
    static std::shared_ptr<LogBuffer> enlarge_buffer_if_necessary(bool grow);
    static void report_overruns();
    // Memory mode's pass of the reader (holding _mutex): a nearly full current buffer is moved
    // aside for a fresh default one, and the second oldest goes once five are kept.
    static void keep_memory_bounded();

    // Refuses sizes its arithmetic cannot work with (std::invalid_argument).
    LogBuffer(std::uint64_t slots, std::uint64_t text_bytes);
    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

    enum class Placed { Refused, Stored, Voided };
    Placed insert_nonstatic(std::int64_t monotonic_us, std::int64_t wallclock_us, std::uint32_t thread_id,
                            std::uint32_t level, const char* tag, const char* function, const char* text,
                            std::uint32_t text_len);

    // True when the oldest message was written, or when it is reserved but not yet published.
    bool output();
    // True when the oldest message was dropped.
    bool discard();
    Take take(bool write);

    struct Discarded {
        std::uint64_t messages = 0;
        bool empty = false; // false: stopped at a record still being written
    };
    // Drops every published message, up to the write position or a record still being written.
    Discarded discard_published();
    void dump_messages(bool report_discarded);

    std::uint32_t used_slots() const;
    std::uint32_t used_bytes() const;
    bool nearly_full() const;
    std::uint32_t slot_count() const { return _slot_count; }
    std::uint32_t text_size() const { return _text_size; }

    // Marks the buffer as about to be dropped: writers that reserve a record after this void it and
    // place their message in the current buffer instead.
    void retire() { _retired = true; }

private:
    std::unique_ptr<Message[]> _slots;
    std::uint32_t _slot_count;
    std::uint32_t _slot_reserve;
    std::unique_ptr<char[]> _text;
    std::uint32_t _text_size;
    std::uint32_t _text_reserve;
    std::atomic<std::uint64_t> _read{0};
    std::atomic<std::uint64_t> _write{0};
    std::atomic<bool> _retired{false};
};

} // namespace XLOG_NAMESPACE
