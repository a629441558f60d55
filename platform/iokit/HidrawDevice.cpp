/*
 * Implements one manager's handle over a hidraw node. Opens are counted per thread and the
 * descriptor closes when the last one ends; each owning thread's part holds its loop watch and its
 * input callback. When a watched loop finds the descriptor readable, on_readable drains it under
 * the lock. hand_out_locked queues a copy of each report for every part taking input and wakes the
 * other owners' loops. deliver then copies queued reports into each owner's buffer and calls its
 * callback outside the lock. Output and feature reports get a leading report-id byte and go out
 * through the descriptor or the opener.
 */
#include "platform/iokit/HidrawDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/iokit/ErrnoIOReturn.h"
#include "platform/iokit/IOKitTrace.h"

namespace platform::iokit {

namespace hidraw_device_detail {

constexpr std::uint8_t kNoReportId = 0;
constexpr std::size_t kReadSize = 4096; // more than any report a HID device sends
// As many as the kernel keeps for each reader of a hidraw node: an owner whose loop does not run
// loses its oldest reports, never the others'.
constexpr std::size_t kPendingReports = 64;

} // namespace hidraw_device_detail

// Nothing is opened here; the node opens on the first open().
HidrawDevice::HidrawDevice(std::shared_ptr<const HidrawEntry> entry, std::shared_ptr<IHidrawOpener> opener)
    : m_entry(std::move(entry)), m_opener(std::move(opener)) {}

// Every part's loop source is removed before the descriptor closes, so no loop polls it
// afterwards.
HidrawDevice::~HidrawDevice() {
    std::lock_guard lock(m_mutex);
    close_locked();
}

HidProperty HidrawDevice::property(const std::string& key) const {
    const auto& properties = m_entry->node.properties;
    const auto it = properties.find(key);
    // A key the node lacks gives a default HidProperty.
    return it == properties.end() ? HidProperty{} : it->second;
}

IOReturn HidrawDevice::open() {
    const Owner owner = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    // A further open only counts for the calling thread; presence is not checked again.
    if (m_fd >= 0) {
        ++m_opens[owner];
        return kIOReturnSuccess;
    }
    // Looked at before and after: a node opened while another device took the name is not ours.
    if (!instance().present()) {
        return io_return_from_errno(ENODEV);
    }
    const int fd = m_opener->open_node(node_path());
    if (fd < 0) {
        // The opener reports failure as a negative errno, hence the negation.
        return io_return_from_errno(-fd);
    }
    if (!instance().present()) {
        ::close(fd);
        return io_return_from_errno(ENODEV);
    }
    m_fd = fd;
    m_opens[owner] = 1;
    // Parts scheduled while the node was closed get their watch now, because watch_locked skips
    // them while there is no descriptor.
    for (auto& [part_owner, part] : m_parts) {
        watch_locked(part_owner, part);
    }
    return kIOReturnSuccess;
}

IOReturn HidrawDevice::close() {
    const Owner owner = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    const auto own = m_opens.find(owner);
    if (own != m_opens.end()) {
        // Two opens on this thread need two closes.
        if (--own->second == 0) {
            m_opens.erase(own);
        }
    } else {
        // takes_input_locked counts a part with a loop or a callback, which is looser than
        // Part::takes_input. So a reader that has only scheduled still keeps its opens.
        std::erase_if(m_opens, [this](const auto& open) { return !takes_input_locked(open.first); });
    }
    // Also reached when no open was ever made, which closes at once.
    if (m_opens.empty()) {
        close_locked();
    }
    return kIOReturnSuccess;
}

// Whether the thread has a part that schedules the handle or takes its input: a reader.
bool HidrawDevice::takes_input_locked(Owner owner) const {
    const auto it = m_parts.find(owner);
    return it != m_parts.end() && (it->second.loop || it->second.callback != nullptr);
}

void HidrawDevice::close_locked() {
    // Sources go before the close so no loop keeps watching a descriptor number that may be
    // reused.
    unwatch_all_locked();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Parts and their queued reports survive the close, and a later open watches them again.
    m_opens.clear();
}

void HidrawDevice::schedule(const CFRunLoopRef& loop) {
    const Owner owner = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    // A new thread gets a part here. The old source is removed first, so rescheduling on another
    // loop leaves nothing on the old one.
    Part& part = m_parts[owner];
    unwatch_locked(part);
    part.loop = loop;
    watch_locked(owner, part);
}

void HidrawDevice::unschedule(const CFRunLoopRef& loop) {
    std::lock_guard lock(m_mutex);
    // This may be another owner's part, so any thread can end the part on a loop.
    const auto it = part_on_locked(loop);
    if (it == m_parts.end()) {
        return;
    }
    unwatch_locked(it->second);
    it->second.loop.reset();
    it->second.pending.clear();
    // The part stays while it still has a callback.
    end_part_if_idle_locked(it->first);
}

// The caller's own part on that loop, or else any owner's.
std::map<HidrawDevice::Owner, HidrawDevice::Part>::iterator
HidrawDevice::part_on_locked(const CFRunLoopRef& loop) {
    // A null loop matches no part, not even parts without a loop.
    if (!loop) {
        return m_parts.end();
    }
    const auto own = m_parts.find(std::this_thread::get_id());
    if (own != m_parts.end() && own->second.loop == loop) {
        return own;
    }
    return std::find_if(m_parts.begin(), m_parts.end(),
                        [&loop](const auto& entry) { return entry.second.loop == loop; });
}

void HidrawDevice::end_part_if_idle_locked(Owner owner) {
    const auto it = m_parts.find(owner);
    // A part is erased only when it has neither a loop nor a callback.
    if (it != m_parts.end() && !it->second.loop && it->second.callback == nullptr) {
        m_parts.erase(it);
    }
}

void HidrawDevice::register_input(std::uint8_t* buffer, CFIndex length, IOHIDReportCallback callback,
                                  void* context) {
    const Owner owner = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    Part& part = m_parts[owner];
    part.buffer = buffer;
    // A null buffer forces length 0, so the part cannot take input.
    part.length = buffer == nullptr ? 0 : length;
    part.callback = callback;
    part.context = context;
    // A null callback drops the queued reports, and the part too if it has no loop.
    if (callback == nullptr) {
        part.pending.clear();
        end_part_if_idle_locked(owner);
    }
}

void HidrawDevice::watch_locked(Owner owner, Part& part) {
    // A source is added only with an open descriptor and a loop, and at most one per part.
    if (m_fd < 0 || !part.loop || part.source != 0) {
        return;
    }
    // Captured weakly: a source firing after the handle is destroyed does nothing.
    std::weak_ptr<HidrawDevice> weak = weak_from_this();
    part.source = part.loop->add_source(m_fd, POLLIN, [weak, owner](short revents) {
        if (const auto self = weak.lock()) {
            self->on_readable(owner, revents);
        }
    });
}

void HidrawDevice::unwatch_locked(Part& part) {
    if (part.source != 0 && part.loop) {
        part.loop->remove_source(part.source);
    }
    // Source id 0 marks the part as unwatched for watch_locked and on_readable.
    part.source = 0;
}

void HidrawDevice::unwatch_all_locked() {
    for (auto& [owner, part] : m_parts) {
        unwatch_locked(part);
    }
}

// Whichever owner's loop finds the descriptor ready reads what is there for every owner. A hang-up or
// a read error stops every watch: no loop may spin on a descriptor that stays ready.
void HidrawDevice::on_readable(Owner owner, short revents) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_parts.find(owner);
        // Drops a wakeup from a source that was removed or closed after the wakeup was queued.
        if (m_fd < 0 || it == m_parts.end() || it->second.source == 0) {
            return;
        }
        std::vector<std::uint8_t> report(hidraw_device_detail::kReadSize);
        // Reads repeat until EAGAIN or an empty read, so one wakeup drains every report waiting.
        // Each read returns one report.
        for (;;) {
            const ssize_t got = ::read(m_fd, report.data(), report.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                break;
            }
            // A read error, or an empty read with a hang-up or error flag, removes every part's
            // watch. The descriptor stays open until it is closed.
            if (got < 0 || (got == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)) {
                trace(1, "hidraw: " + node().name + " hung up or failed to read, no longer watched");
                unwatch_all_locked();
                break;
            }
            if (got == 0) {
                break;
            }
            hand_out_locked(report.data(), static_cast<std::size_t>(got), owner);
        }
    }
    // The reading owner's reports are delivered here after the lock is released; other owners were
    // woken in hand_out_locked.
    deliver(owner);
}

// Each owner taking input gets its copy; the others' loops are woken to take theirs.
void HidrawDevice::hand_out_locked(const std::uint8_t* report, std::size_t length, Owner reader) {
    for (auto& [owner, part] : m_parts) {
        if (!part.takes_input()) {
            continue;
        }
        // Only a queue that was empty gets a wakeup: a fuller one already has a deliver pending.
        // The reader is served at the end of on_readable.
        const bool idle = part.pending.empty();
        // At 64 reports the oldest is dropped before the append, so a queue never holds more than
        // 64.
        if (part.pending.size() == hidraw_device_detail::kPendingReports) {
            trace(1, "hidraw: " + node().name + " input not taken by an owner, oldest report dropped");
            part.pending.pop_front();
        }
        part.pending.emplace_back(report, report + length);
        if (idle && owner != reader) {
            part.loop->perform([weak = weak_from_this(), owner = owner] {
                if (const auto self = weak.lock()) {
                    self->deliver(owner);
                }
            });
        }
    }
}

// On the owner's loop: its reports, one by one into its buffer, each cut to the buffer's length as a
// read of that length would cut it. The callback runs without the lock, so it may end the part.
void HidrawDevice::deliver(Owner owner) {
    for (;;) {
        IOHIDReportCallback callback;
        void* context;
        std::uint8_t* buffer;
        std::size_t length;
        std::uint32_t report_id;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_parts.find(owner);
            // It also stops when the part no longer takes input, leaving the rest queued.
            if (it == m_parts.end() || it->second.pending.empty() || !it->second.takes_input()) {
                return;
            }
            Part& part = it->second;
            const std::vector<std::uint8_t> report = std::move(part.pending.front());
            part.pending.pop_front();
            // For example, a 10-byte report into an 8-byte buffer hands over 8 bytes.
            length = std::min(report.size(), static_cast<std::size_t>(part.length));
            std::memcpy(part.buffer, report.data(), length);
            report_id = node().uses_report_ids && length > 0 ? report[0] : hidraw_device_detail::kNoReportId;
            callback = part.callback;
            context = part.context;
            buffer = part.buffer;
        }
        // No lock is held here, so the callback may unschedule or re-register; each round looks
        // the part up again.
        callback(context, kIOReturnSuccess, this, kIOHIDReportTypeInput, report_id, buffer,
                 static_cast<CFIndex>(length));
    }
}

// hidraw wants the report id first, and a 0 byte for a device without report ids.
std::vector<std::uint8_t> HidrawDevice::framed(CFIndex report_id, const std::uint8_t* data,
                                               CFIndex length) const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(length) + 1);
    // The id is taken as already present only when the device uses ids and the data starts with
    // it. For example, id 2 with data {2, 9} goes as is, while {9} becomes {2, 9}.
    const bool has_id =
        node().uses_report_ids && length > 0 && data[0] == static_cast<std::uint8_t>(report_id);
    if (!has_id) {
        bytes.push_back(node().uses_report_ids ? static_cast<std::uint8_t>(report_id)
                                               : hidraw_device_detail::kNoReportId);
    }
    bytes.insert(bytes.end(), data, data + length);
    return bytes;
}

IOReturn HidrawDevice::set_report(IOHIDReportType type, CFIndex report_id, const std::uint8_t* data,
                                  CFIndex length) {
    const auto bytes = framed(report_id, data, length);
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        return kIOReturnNotOpen;
    }
    if (type == kIOHIDReportTypeFeature) {
        // The opener's set_feature returns a negative errno on failure.
        const int sent = m_opener->set_feature(m_fd, bytes.data(), bytes.size());
        return sent < 0 ? io_return_from_errno(-sent) : kIOReturnSuccess;
    }
    ssize_t written;
    do {
        written = ::write(m_fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return io_return_from_errno(errno);
    }
    // A write shorter than the framed report counts as an I/O error.
    return static_cast<std::size_t>(written) == bytes.size() ? kIOReturnSuccess : kIOReturnIOError;
}

IOReturn HidrawDevice::get_report(IOHIDReportType type, CFIndex report_id, std::uint8_t* data,
                                  CFIndex* length) {
    // Only feature reports are read this way; input reports arrive through register_input.
    if (type != kIOHIDReportTypeFeature || data == nullptr || length == nullptr || *length <= 0) {
        return kIOReturnError;
    }
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        return kIOReturnNotOpen;
    }
    // The first byte carries the requested id into the request. On success the byte count from
    // get_feature becomes the caller's new length.
    data[0] = static_cast<std::uint8_t>(report_id);
    const int got = m_opener->get_feature(m_fd, data, static_cast<std::size_t>(*length));
    if (got < 0) {
        return io_return_from_errno(-got);
    }
    *length = got;
    return kIOReturnSuccess;
}

} // namespace platform::iokit
