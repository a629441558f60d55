#include "devio/Source/Logging/LogBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <system_error>

#include "devio/Source/Logging/NoDestructor.h"
#include "devio/Source/Logging/XLogPlatformSpecific.h"
#include "devio/Source/Logging/xLogFile.h"

namespace XLOG_NAMESPACE {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMaxSize = 0xFFFFFFFFull;
constexpr std::uint32_t kReserveDivisor = 5;
// A message is refused unless this much of either ring stays free after it.
constexpr std::uint64_t kFreeBytesKept = 100;
constexpr std::uint32_t kFreeSlotsKept = 2;
// "-", "-" and three terminators around tag, function and text.
constexpr std::uint64_t kPackedOverhead = 5;
constexpr std::uint64_t kMinSlots = kFreeSlotsKept + 1;
constexpr std::uint64_t kMinTextBytes = kPackedOverhead + kFreeBytesKept + 1;
constexpr auto kStartDelay = 100ms;
constexpr auto kIdleFlushDelay = 10s;
// Memory mode keeps at most this many replaced buffers before it drops the second oldest.
constexpr size_t kBuffersKeptInMemory = 5;
constexpr const char kThreadNamePrefix[] = "xlog_";
// Linux thread names hold 15 characters.
constexpr size_t kThreadNameSize = 16;

// Set on a thread while it may hold the reader's lock (_mutex), so that its own trace lines never
// try to take that lock again.
thread_local bool t_reader = false;

std::uint32_t index_of(std::uint64_t position) {
    return static_cast<std::uint32_t>(position);
}
std::uint32_t offset_of(std::uint64_t position) {
    return static_cast<std::uint32_t>(position >> 32);
}
std::uint64_t position_of(std::uint64_t index, std::uint64_t offset) {
    return (offset << 32) | index;
}

// A ring position or distance brought back into the ring: value % size for a value below twice the
// size, which is all the rings' arithmetic produces, without a division on the path of every line.
std::uint64_t wrap(std::uint64_t value, std::uint64_t size) {
    return value >= size ? value - size : value;
}

// Marks the calling thread as the reader while it holds _mutex.
class ReaderRole {
public:
    ReaderRole() : m_wasReader(t_reader) { t_reader = true; }
    ~ReaderRole() { t_reader = m_wasReader; }
    ReaderRole(const ReaderRole&) = delete;
    ReaderRole& operator=(const ReaderRole&) = delete;

private:
    bool m_wasReader;
};

// The reader's side: one thread at a time takes messages out, moves _read and changes _buffers.
class ReaderLock {
public:
    explicit ReaderLock(LogBuffer::Globals& globals) : m_lock(globals._mutex) {}

private:
    std::lock_guard<std::mutex> m_lock;
    ReaderRole m_role;
};

// Packs "-tag-", function and text the way the buffer stores them and writes them at once. Two
// spare terminators keep the record's three parts inside the buffer even when it was cut.
void write_packed_now(std::int64_t monotonic_us, std::int64_t wallclock_us, std::uint32_t thread_id,
                      std::uint32_t level, const char* tag, const char* function, const char* text) {
    char packed[kLineSize + 2] = {};
    snprintf_logerr(packed, kLineSize, "-%s-%c%s%c%s", tag, '\0', function, '\0', text);
    xlog_output_to_file(monotonic_us, wallclock_us, thread_id, level, packed);
}

void name_writer_thread() {
    char name[kThreadNameSize];
    std::snprintf(name, sizeof name, "%s%s", kThreadNamePrefix, kLibraryName);
    ::pthread_setname_np(::pthread_self(), name);
}

// A fresh buffer's size: the default one, divided as a test may have asked, never below what a
// buffer needs.
std::uint64_t fresh_size(const LogBuffer::Globals& globals, std::uint64_t usual, std::uint64_t least) {
    return std::max(usual / globals._size_divisor.load(), least);
}

std::shared_ptr<LogBuffer> install_first_buffer(LogBuffer::Globals& globals) {
    auto fresh =
        std::make_shared<LogBuffer>(fresh_size(globals, LogBuffer::kDefaultSlots, kMinSlots),
                                    fresh_size(globals, LogBuffer::kDefaultTextBytes, kMinTextBytes));
    std::shared_ptr<LogBuffer> installed;
    if (!globals._current.compare_exchange_strong(installed, fresh)) {
        return installed;
    }
    std::lock_guard lock(globals._thread_mutex);
    try {
        globals._thread = std::thread(LogBuffer::logthreadproc);
    } catch (const std::system_error&) {
        // Without a writer the messages stay in memory; shutdown writes them.
    }
    return fresh;
}

// Memory mode: the second oldest buffer goes, the first (the start of the log) stays. A record
// still being written by an inserter is waited for on a later pass, never spun on.
void drop_second_oldest(LogBuffer::Globals& globals) {
    XLOG_TRACE("xlog", 2, "we now have %zu buffers with %zu messages, discarding oldest one",
               globals._buffers.size(), static_cast<size_t>(globals._messages.load()));
    std::shared_ptr<LogBuffer> victim = globals._buffers[1];
    victim->retire();
    const LogBuffer::Discarded discarded = victim->discard_published();
    globals._discarded += discarded.messages;
    if (!discarded.empty) {
        return; // a record still being written: the buffer goes on a later pass
    }
    globals._buffers.erase(globals._buffers.begin() + 1);
    XLOG_TRACE("xlog", 2, "old buffer discarded, now down to %zu buffers with %zu messages",
               globals._buffers.size(), static_cast<size_t>(globals._messages.load()));
}

// The writer thread leaves nothing behind; this writes what is stored when there was none (it
// could not be started). Memory mode keeps its lines for dump.
void write_what_is_left(LogBuffer::Globals& globals) {
    if (!globals._continuous_output || t_reader) {
        return;
    }
    ReaderLock lock(globals);
    bool wrote = false;
    while (LogBuffer::output_from_oldest_buffer()) {
        wrote = true;
    }
    if (wrote) {
        xlog_output_flush("shutdown");
    }
}

} // namespace

void LogBuffer::Globals::release_at_exit() {
    XLOG_TRACE("xlog", 2, "enter");
    shutdown();
    XLOG_TRACE("xlog", 2, "exit");
    // A writer thread started by an insert that raced with shutdown has ended by now.
    {
        std::lock_guard lock(_thread_mutex);
        if (_thread.joinable()) {
            _thread.join();
        }
    }
    {
        std::lock_guard lock(_mutex);
        _buffers.clear();
        _current.store(nullptr);
    }
    xlog_close_at_exit();
}

LogBuffer::Globals& LogBuffer::g() {
    // The state itself is never destroyed: static destructors that run after the exit steps may
    // still trace, and then find the buffer shut down, writing straight to the file.
    static xlog_support::NoDestructor<Globals> globals;
    // Ends buffering at process exit, where the state's destructor would run.
    struct ExitSteps {
        ~ExitSteps() { globals->release_at_exit(); }
    };
    static ExitSteps exitSteps;
    return globals.get();
}

LogBuffer::LogBuffer(std::uint64_t slots, std::uint64_t text_bytes)
    : _slot_count(static_cast<std::uint32_t>(std::min(slots, kMaxSize))),
      _text_size(static_cast<std::uint32_t>(std::min(text_bytes, kMaxSize))) {
    if (_slot_count < kMinSlots) {
        throw std::invalid_argument("LogBuffer needs at least " + std::to_string(kMinSlots) +
                                    " records, not " + std::to_string(slots));
    }
    if (_text_size < kMinTextBytes) {
        throw std::invalid_argument("LogBuffer needs a text arena of at least " +
                                    std::to_string(kMinTextBytes) + " bytes to hold one message, not " +
                                    std::to_string(text_bytes));
    }
    _slot_reserve = _slot_count / kReserveDivisor;
    _text_reserve = _text_size / kReserveDivisor;
    _slots = std::make_unique<Message[]>(_slot_count);
    // Zeroed, so that the arena's pages are taken now, by whoever makes the buffer, rather than one
    // by one by the trace calls that first write into them.
    _text = std::make_unique<char[]>(_text_size);
}

std::uint32_t LogBuffer::used_slots() const {
    std::uint64_t read = _read.load();
    std::uint64_t write = _write.load();
    return static_cast<std::uint32_t>(
        wrap(std::uint64_t{index_of(write)} + _slot_count - index_of(read), _slot_count));
}

std::uint32_t LogBuffer::used_bytes() const {
    std::uint64_t read = _read.load();
    std::uint64_t write = _write.load();
    return static_cast<std::uint32_t>(
        wrap(std::uint64_t{offset_of(write)} + _text_size - offset_of(read), _text_size));
}

bool LogBuffer::nearly_full() const {
    return used_slots() >= _slot_count - _slot_reserve || used_bytes() >= _text_size - _text_reserve;
}

bool LogBuffer::insert(std::int64_t monotonic_us, std::int64_t wallclock_us, std::uint32_t thread_id,
                       std::uint32_t level, const char* tag, const char* function, const char* text,
                       std::uint32_t text_len) {
    Globals& globals = g();
    if (globals._shutdown) {
        write_packed_now(monotonic_us, wallclock_us, thread_id, level, tag, function, text);
        xlog_output_flush("insert");
        return true;
    }
    for (;;) {
        std::shared_ptr<LogBuffer> current = globals._current.load();
        if (!current) {
            current = install_first_buffer(globals);
        }
        switch (current->insert_nonstatic(monotonic_us, wallclock_us, thread_id, level, tag, function, text,
                                          text_len)) {
        case Placed::Refused:
            return false;
        case Placed::Stored:
            return true;
        case Placed::Voided:
            break; // the buffer was being dropped: place the message in the current one
        }
    }
}

LogBuffer::Placed LogBuffer::insert_nonstatic(std::int64_t monotonic_us, std::int64_t wallclock_us,
                                              std::uint32_t thread_id, std::uint32_t level, const char* tag,
                                              const char* function, const char* text,
                                              std::uint32_t text_len) {
    Globals& globals = g();
    const std::uint64_t tagLength = std::strlen(tag);
    const std::uint64_t functionLength = std::strlen(function);
    const std::uint64_t need = tagLength + functionLength + text_len + kPackedOverhead;

    std::uint64_t position = 0;
    std::uint64_t skipped = 0;
    for (;;) {
        // The read position first: it never passes the write position read after it.
        const std::uint64_t read = _read.load();
        position = _write.load();
        const std::uint64_t offset = offset_of(position);
        const std::uint64_t tail = _text_size - offset;
        skipped = need <= tail ? 0 : tail;
        const std::uint64_t usedBytes = wrap(offset + _text_size - offset_of(read), _text_size);
        const std::uint64_t usedSlots =
            wrap(std::uint64_t{index_of(position)} + _slot_count - index_of(read), _slot_count);
        if (usedBytes + skipped + need + kFreeBytesKept >= _text_size ||
            usedSlots >= _slot_count - kFreeSlotsKept) {
            ++globals._overruns;
            return Placed::Refused;
        }
        report_overruns();
        const std::uint64_t next = position_of(wrap(std::uint64_t{index_of(position)} + 1, _slot_count),
                                               wrap(offset + skipped + need, _text_size));
        if (_write.compare_exchange_strong(position, next)) {
            break;
        }
    }

    Message& message = _slots[index_of(position)];
    message.skipped = static_cast<std::uint32_t>(skipped);
    message.length = static_cast<std::uint32_t>(need);
    if (_retired.load()) {
        // The reader may already have found this buffer empty and let it go: leave a void record
        // behind, uncounted, so that nothing waits for it.
        message.voided = true;
        message.empty.store(false);
        return Placed::Voided;
    }
    message.voided = false;
    message.monotonic_us = monotonic_us;
    message.wallclock_us = wallclock_us;
    message.thread_id = thread_id;
    message.level = level;
    char* packed = _text.get() + (skipped ? 0 : offset_of(position));
    *packed++ = '-';
    std::memcpy(packed, tag, tagLength);
    packed += tagLength;
    *packed++ = '-';
    *packed++ = '\0';
    std::memcpy(packed, function, functionLength + 1);
    packed += functionLength + 1;
    std::memcpy(packed, text, text_len);
    packed[text_len] = '\0';

    message.empty.store(false);
    ++globals._messages;
    // Memory mode has work only once the buffer is nearly full: waking the writer thread for every
    // line would cost each caller a system call. The writer thread replaces the buffer; the caller
    // neither locks nor allocates.
    if (globals._continuous_output || nearly_full()) {
        globals._cv.notify_one();
    }

    // A line that raced with shutdown still reaches the file. The writer thread, which may be
    // draining, is waited for; a thread that already holds the reader's side (the writer thread,
    // or a drain under way) is inside a loop that takes this line out too.
    if (globals._shutdown && globals._continuous_output && !t_reader) {
        ReaderLock lock(globals);
        while (output_from_oldest_buffer()) {
        }
    }
    return Placed::Stored;
}

LogBuffer::Take LogBuffer::take(bool write) {
    const std::uint64_t read = _read.load();
    if (index_of(read) == index_of(_write.load())) {
        return Take::Empty;
    }
    Message& message = _slots[index_of(read)];
    if (message.empty.exchange(true)) {
        return Take::Pending; // reserved, not yet published
    }
    const bool voided = message.voided;
    if (!voided) {
        if (write) {
            xlog_output_to_file(message.monotonic_us, message.wallclock_us, message.thread_id, message.level,
                                _text.get() + (message.skipped ? 0 : offset_of(read)));
        }
        --g()._messages;
    }
    _read.exchange(
        position_of(wrap(std::uint64_t{index_of(read)} + 1, _slot_count),
                    wrap(std::uint64_t{offset_of(read)} + message.skipped + message.length, _text_size)));
    return voided ? Take::Voided : Take::Taken;
}

LogBuffer::Discarded LogBuffer::discard_published() {
    // The read position and the count are published once, at the end: until then writers only
    // see less free room than there is.
    const std::uint64_t read = _read.load();
    std::uint64_t index = index_of(read);
    std::uint64_t offset = offset_of(read);
    Discarded discarded;
    for (;;) {
        if (index == index_of(_write.load())) {
            discarded.empty = true;
            break;
        }
        Message& message = _slots[index];
        if (message.empty.exchange(true)) {
            break; // reserved, not yet published
        }
        discarded.messages += message.voided ? 0 : 1;
        offset = wrap(offset + message.skipped + message.length, _text_size);
        index = wrap(index + 1, _slot_count);
    }
    _read.store(position_of(index, offset));
    g()._messages -= discarded.messages;
    return discarded;
}

bool LogBuffer::output() {
    Take taken = take(true);
    if (taken == Take::Pending) {
        std::this_thread::yield(); // the inserter is between reserving and publishing
    }
    return taken != Take::Empty;
}

bool LogBuffer::discard() {
    return take(false) == Take::Taken;
}

void LogBuffer::dump_messages(bool report_discarded) {
    Globals& globals = g();
    std::uint64_t read = _read.load();
    std::uint64_t index = index_of(read);
    std::uint64_t offset = offset_of(read);
    std::string copy; // the writer changes a record in place; the stored one must stay as it is
    while (index != index_of(_write.load())) {
        Message& message = _slots[index];
        if (message.empty.exchange(true)) {
            break;
        }
        message.empty.store(false);
        if (!message.voided) {
            if (report_discarded && globals._discarded != 0) {
                char notice[kLineSize + 2] = {};
                snprintf_logerr(notice, kLineSize, "-%s-%c%s%cdiscarded %zu log entries", "-xlog-", '\0',
                                "LogBuffer::dump_messages", '\0',
                                static_cast<size_t>(globals._discarded.load()));
                xlog_output_to_file(message.monotonic_us, message.wallclock_us,
                                    XLogPlatformSpecific::getThreadId(), 2, notice);
                report_discarded = false;
            }
            const char* stored = _text.get() + (message.skipped ? 0 : offset);
            copy.assign(stored, message.length);
            xlog_output_to_file(message.monotonic_us, message.wallclock_us, message.thread_id, message.level,
                                copy.data());
        }
        index = wrap(index + 1, _slot_count);
        offset = wrap(offset + message.skipped + message.length, _text_size);
    }
}

bool LogBuffer::insert_debug(std::int64_t monotonic_us, std::int64_t wallclock_us, std::uint32_t thread_id,
                             std::uint32_t level, const char* tag, const char* function, const char* text,
                             std::uint64_t) {
    static std::atomic<std::uint32_t> g_message_id{0};
    static std::atomic<std::int64_t> g_last_format{0};
    static std::atomic<std::int64_t> g_last_insert{0};
    Globals& globals = g();
    const std::uint32_t id = ++g_message_id;
    std::uint32_t inUse = 0;
    if (!globals._shutdown) {
        if (auto current = globals._current.load()) {
            inUse = current->used_slots();
        }
    }
    char line[kLineSize];
    int length = snprintf_logerr(
        line, sizeof line, "%lld %lld %u %llu %u %s %s", static_cast<long long>(g_last_format.load()),
        static_cast<long long>(g_last_insert.load()), id,
        static_cast<unsigned long long>(globals._messages.load()), inUse, function, text);
    auto now_us = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    g_last_format = now_us() - monotonic_us;
    const std::int64_t before = now_us();
    bool result = insert(monotonic_us, wallclock_us, thread_id, level, tag, function, line,
                         static_cast<std::uint32_t>(length));
    g_last_insert = now_us() - before;
    return result;
}

void LogBuffer::shutdown() {
    Globals& globals = g();
    if (globals._shutdown.exchange(true)) {
        XLOG_TRACE("xlog", 2, "already shut down");
        return;
    }
    XLOG_TRACE("xlog", 2, "_shutdown set to true");
    {
        // The writer thread is now either waiting on _cv or has not yet looked at the flag.
        std::lock_guard lock(globals._mutex);
    }
    XLOG_TRACE("xlog", 2, "notifying logging thread of shutdown");
    globals._cv.notify_all();
    std::thread writer;
    {
        std::lock_guard lock(globals._thread_mutex);
        writer = std::move(globals._thread);
    }
    if (writer.joinable()) {
        XLOG_TRACE("xlog", 2, "joining log thread");
        writer.join();
    }
    write_what_is_left(globals);
    XLOG_TRACE("xlog", 2, "logging is now direct to file");
}

bool LogBuffer::shutting_down() {
    return g()._shutdown;
}

void LogBuffer::set_continuous_output(bool on) {
    Globals& globals = g();
    globals._continuous_output.exchange(on);
    if (on) {
        globals._discarded = 0;
    }
}

void LogBuffer::dump() {
    Globals& globals = g();
    ReaderLock lock(globals);
    for (size_t i = 0; i < globals._buffers.size(); ++i) {
        // The discarded messages lay between the first and the second buffer.
        globals._buffers[i]->dump_messages(i == 1);
    }
    if (auto current = globals._current.load()) {
        current->dump_messages(false);
    }
}

std::shared_ptr<LogBuffer> LogBuffer::enlarge_buffer_if_necessary(bool grow) {
    Globals& globals = g();
    std::shared_ptr<LogBuffer> current = globals._current.load();
    if (!current) {
        return nullptr;
    }
    const std::uint32_t usedSlots = current->used_slots();
    const std::uint32_t usedBytes = current->used_bytes();
    const bool slotsShort = usedSlots >= current->_slot_count - current->_slot_reserve;
    const bool textShort = usedBytes >= current->_text_size - current->_text_reserve;
    if (!slotsShort && !textShort) {
        return current;
    }
    report_overruns();
    const std::uint64_t slots = grow ? std::uint64_t{current->_slot_count} * (slotsShort ? 3 : 2)
                                     : fresh_size(globals, kDefaultSlots, kMinSlots);
    const std::uint64_t bytes = grow ? std::uint64_t{current->_text_size} * (textShort ? 3 : 2)
                                     : fresh_size(globals, kDefaultTextBytes, kMinTextBytes);
    std::shared_ptr<LogBuffer> fresh;
    try {
        fresh = std::make_shared<LogBuffer>(slots, bytes);
    } catch (const std::bad_alloc&) {
        return current; // keep using the full one; refused messages are counted as overruns
    }
    std::shared_ptr<LogBuffer> expected = current;
    if (globals._current.compare_exchange_strong(expected, fresh)) {
        globals._buffers.push_back(current);
        XLOG_TRACE("xlog", 2, "xLog enlarged buffer from %u/%u to %u/%u, currently using %u/%u",
                   current->_slot_count, current->_text_size, fresh->_slot_count, fresh->_text_size,
                   usedSlots, usedBytes);
    } else {
        XLOG_TRACE("xlog", 0, "xLog logbuffer update failed");
    }
    return globals._current.load();
}

void LogBuffer::keep_memory_bounded() {
    Globals& globals = g();
    enlarge_buffer_if_necessary(false);
    if (globals._buffers.size() >= kBuffersKeptInMemory) {
        drop_second_oldest(globals);
    }
}

bool LogBuffer::output_from_oldest_buffer() {
    Globals& globals = g();
    std::shared_ptr<LogBuffer> current = enlarge_buffer_if_necessary(true);
    while (globals._buffers.size() >= 2) {
        LogBuffer& oldest = *globals._buffers.front();
        if (oldest.output()) {
            return true;
        }
        // Look once more after retiring it: an inserter that reserved a record before retirement
        // shows up here, one that reserves after it voids its record.
        oldest.retire();
        if (oldest.output()) {
            return true;
        }
        XLOG_TRACE("xlog", 2, "xLog deleting old log buffer containing %u/%u", oldest.used_slots(),
                   oldest.used_bytes());
        globals._buffers.erase(globals._buffers.begin());
    }
    if (globals._buffers.size() == 1 && globals._buffers.front()->output()) {
        return true;
    }
    return current ? current->output() : false;
}

void LogBuffer::report_overruns() {
    Globals& globals = g();
    // Runs before every message is placed: look before writing the shared counter.
    if (globals._overruns.load(std::memory_order_relaxed) == 0) {
        return;
    }
    const std::uint32_t lost = globals._overruns.exchange(0);
    if (lost == 0) {
        return;
    }
    if (GetLoggingEnabled() && xTrace2a("xlog", 0, __PRETTY_FUNCTION__,
                                        "xLog overrun detected by reader, lost %d messages around this time",
                                        static_cast<int>(lost))) {
        return;
    }
    globals._overruns += lost; // reported later, with whatever is lost meanwhile
}

void LogBuffer::logthreadproc() {
    XLogPlatformSpecific::nice();
    name_writer_thread();
    t_reader = true;
    Globals& globals = g();
    std::unique_lock lock(globals._mutex);
    globals._cv.wait_until(lock, std::chrono::steady_clock::now() + kStartDelay,
                           [&] { return globals._shutdown.load(); });
    XLOG_TRACE("xlog", 2, "log thread starting");
    bool flushed = false;
    for (;;) {
        if (globals._shutdown && globals._messages == 0) {
            break;
        }
        if (globals._continuous_output) {
            if (output_from_oldest_buffer()) {
                continue;
            }
            const bool work =
                globals._cv.wait_until(lock, std::chrono::steady_clock::now() + kIdleFlushDelay,
                                       [&] { return globals._shutdown || globals._messages != 0; });
            if (!work) {
                xlog_output_flush("logthreadproc");
                if (!flushed) {
                    flushed = true;
                    XLOG_TRACE("xlog", 2, "First flush");
                }
            }
            continue;
        }
        if (globals._shutdown) {
            break; // memory mode: the messages stay for dump
        }
        keep_memory_bounded();
        const std::uint64_t noted = globals._messages;
        globals._cv.wait(lock, [&] { return globals._shutdown || globals._messages != noted; });
    }
    XLOG_TRACE("xlog", 2, "log thread exiting");
    // What was drained must be on disk when shutdown returns, also with the log switched off:
    // shutdown is the last step before the runtime aborts the process.
    xlog_output_flush("logthreadproc");
}

void SetBufferSizeDivisor(unsigned divisor) {
    LogBuffer::g()._size_divisor = std::max(divisor, 1u);
}

unsigned DumpLog(const char* path) {
    const unsigned mode = gTracingOutput;
    if (mode & XLOG_OUTPUT_FILE) {
        XLOG_TRACE("xlog", 2, "skipping dumping log because we are in XLOG_OUTPUT_FILE mode, mode=%d", mode);
        return 1;
    }
    if (!(mode & XLOG_OUTPUT_MEMORY)) {
        XLOG_TRACE("xlog", 2, "skipping dumping log because we are not in XLOG_OUTPUT_MEMORY mode, mode=%d",
                   mode);
        return 2;
    }
    const std::string shown = RedactUsername(path);
    XLOG_TRACE("xlog", 2, "dumping log to %s", shown.c_str());
    xlog_close_file();
    open_logfile(path);
    if (!xlog_file_is_open()) {
        XLOG_TRACE("xlog", 0, "could not create dump file %s", shown.c_str());
        return 3;
    }
    LogBuffer::dump();
    // A failed write or flush closes the file (and is traced), so the close finds none; a failed
    // close lost what the stream still held.
    xlog_output_flush("DumpLog");
    if (!xlog_close_file()) {
        XLOG_TRACE("xlog", 0, "could not write dump file %s", shown.c_str());
        return 4;
    }
    XLOG_TRACE("xlog", 2, "finished dumping log to %s", shown.c_str());
    return 0;
}

} // namespace XLOG_NAMESPACE
