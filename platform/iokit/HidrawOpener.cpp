/*
 * Runs the system opener's open and feature-report ioctls through retried, which repeats a call
 * for as long as it fails with EINTR.
 */
#include "platform/iokit/HidrawOpener.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

namespace platform::iokit {

namespace hidraw_opener_detail {

template <typename Call>
int retried(Call&& call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    // errno is read straight after the failed call; for example, an open that fails with ENOENT
    // returns -ENOENT, and a success returns the descriptor or the byte count.
    return result < 0 ? -errno : result;
}

} // namespace hidraw_opener_detail

int SystemHidrawOpener::open_node(const std::string& path) {
    return hidraw_opener_detail::retried(
        [&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK); });
}

int SystemHidrawOpener::set_feature(int fd, const std::uint8_t* data, std::size_t length) {
    return hidraw_opener_detail::retried([&] { return ::ioctl(fd, HIDIOCSFEATURE(length), data); });
}

int SystemHidrawOpener::get_feature(int fd, std::uint8_t* data, std::size_t length) {
    return hidraw_opener_detail::retried([&] { return ::ioctl(fd, HIDIOCGFEATURE(length), data); });
}

} // namespace platform::iokit
