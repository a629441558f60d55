#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::iokit {

// How the hidraw layer reaches a node: opening it and its two feature-report calls. Tests hand the
// layer one that gives out socket ends instead of device nodes.
class IHidrawOpener {
public:
    virtual ~IHidrawOpener() = default;
    // A non-blocking, close-on-exec descriptor for reading and writing, or -errno.
    virtual int open_node(const std::string& path) = 0;
    // The bytes (report id first) sent or received, or -errno.
    virtual int set_feature(int fd, const std::uint8_t* data, std::size_t length) = 0;
    virtual int get_feature(int fd, std::uint8_t* data, std::size_t length) = 0;
};

// open(2) and the HIDIOCSFEATURE / HIDIOCGFEATURE ioctls, retried on EINTR.
class SystemHidrawOpener : public IHidrawOpener {
public:
    int open_node(const std::string& path) override;
    int set_feature(int fd, const std::uint8_t* data, std::size_t length) override;
    int get_feature(int fd, std::uint8_t* data, std::size_t length) override;
};

} // namespace platform::iokit
