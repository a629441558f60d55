#include "platform/iokit/HidrawDevice.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/iokit/ErrnoIOReturn.h"
#include "platform/iokit/IOKitTrace.h"

namespace platform::iokit {

namespace hidraw_device_detail {

constexpr std::uint8_t kNoReportId = 0;
constexpr std::size_t kScratchSize = 64; // where input goes while nobody registered a buffer

} // namespace hidraw_device_detail

HidrawDevice::HidrawDevice(HidrawNode node, std::string node_path, std::shared_ptr<IHidrawOpener> opener,
                           io_service_t service)
    : m_node(std::move(node)), m_node_path(std::move(node_path)), m_opener(std::move(opener)),
      m_service(service) {}

HidrawDevice::~HidrawDevice() {
    close();
}

HidProperty HidrawDevice::property(const std::string& key) const {
    const auto it = m_node.properties.find(key);
    return it == m_node.properties.end() ? HidProperty{} : it->second;
}

IOReturn HidrawDevice::open() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        return kIOReturnSuccess;
    }
    const int fd = m_opener->open_node(m_node_path);
    if (fd < 0) {
        return io_return_from_errno(-fd);
    }
    m_fd = fd;
    watch_locked();
    return kIOReturnSuccess;
}

IOReturn HidrawDevice::close() {
    std::lock_guard lock(m_mutex);
    unwatch_locked();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    return kIOReturnSuccess;
}

void HidrawDevice::schedule(const CFRunLoopRef& loop) {
    std::lock_guard lock(m_mutex);
    unwatch_locked();
    m_loop = loop;
    watch_locked();
}

void HidrawDevice::unschedule(const CFRunLoopRef& loop) {
    std::lock_guard lock(m_mutex);
    if (m_loop == loop) {
        unwatch_locked();
        m_loop.reset();
    }
}

void HidrawDevice::register_input(std::uint8_t* buffer, CFIndex length, IOHIDReportCallback callback,
                                  void* context) {
    std::lock_guard lock(m_mutex);
    m_buffer = buffer;
    m_length = buffer == nullptr ? 0 : length;
    m_callback = callback;
    m_context = context;
}

void HidrawDevice::watch_locked() {
    if (m_fd < 0 || !m_loop || m_source != 0) {
        return;
    }
    std::weak_ptr<HidrawDevice> weak = weak_from_this();
    m_source = m_loop->add_source(m_fd, POLLIN, [weak](short revents) {
        if (const auto self = weak.lock()) {
            self->on_readable(revents);
        }
    });
}

void HidrawDevice::unwatch_locked() {
    if (m_source != 0 && m_loop) {
        m_loop->remove_source(m_source);
    }
    m_source = 0;
}

// A hang-up or a read error stops the watch: the loop must not spin on a descriptor that stays ready.
void HidrawDevice::on_readable(short revents) {
    std::unique_lock lock(m_mutex);
    if (m_fd < 0 || m_source == 0) {
        return;
    }
    std::array<std::uint8_t, hidraw_device_detail::kScratchSize> scratch{};
    std::uint8_t* buffer = m_length > 0 ? m_buffer : scratch.data();
    const std::size_t length = m_length > 0 ? static_cast<std::size_t>(m_length) : scratch.size();
    ssize_t got;
    do {
        got = ::read(m_fd, buffer, length);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) {
        return;
    }
    if (got < 0 || (got == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)) {
        trace(1, "hidraw: " + m_node.name + " hung up or failed to read, no longer watched");
        unwatch_locked();
        return;
    }
    const IOHIDReportCallback callback = m_callback;
    void* const context = m_context;
    if (callback == nullptr || buffer == scratch.data()) {
        return;
    }
    const std::uint32_t report_id =
        m_node.uses_report_ids && got > 0 ? buffer[0] : hidraw_device_detail::kNoReportId;
    lock.unlock();
    callback(context, kIOReturnSuccess, this, kIOHIDReportTypeInput, report_id, buffer, got);
}

// hidraw wants the report id first, and a 0 byte for a device without report ids.
std::vector<std::uint8_t> HidrawDevice::framed(CFIndex report_id, const std::uint8_t* data,
                                               CFIndex length) const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(length) + 1);
    const bool has_id =
        m_node.uses_report_ids && length > 0 && data[0] == static_cast<std::uint8_t>(report_id);
    if (!has_id) {
        bytes.push_back(m_node.uses_report_ids ? static_cast<std::uint8_t>(report_id)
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
    return static_cast<std::size_t>(written) == bytes.size() ? kIOReturnSuccess : kIOReturnIOError;
}

IOReturn HidrawDevice::get_report(IOHIDReportType type, CFIndex report_id, std::uint8_t* data,
                                  CFIndex* length) {
    if (type != kIOHIDReportTypeFeature || data == nullptr || length == nullptr || *length <= 0) {
        return kIOReturnError;
    }
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        return kIOReturnNotOpen;
    }
    data[0] = static_cast<std::uint8_t>(report_id);
    const int got = m_opener->get_feature(m_fd, data, static_cast<std::size_t>(*length));
    if (got < 0) {
        return io_return_from_errno(-got);
    }
    *length = got;
    return kIOReturnSuccess;
}

} // namespace platform::iokit
