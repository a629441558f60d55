/*
 * Binds a raw rtnetlink socket to the link and address groups, and once Begin is called reads it
 * on a thread named "adapter_events". Each address message becomes an added or deleted
 * notification and each link message a changed one, with the adapter looked up by index. An
 * eventfd lets the destructor wake the blocked poll, so the thread is joined before both
 * descriptors close.
 */
#include "platform/adapters/NetlinkAdapters.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/syslog/SystemLog.h"
#include "platform/utilkit/ThreadStart.h"

namespace thekogans::stream {

namespace {

constexpr const char* kThreadName = "adapter_events";

AdapterAddresses adapter_of(std::uint32_t index) {
    AdapterAddresses adapter;
    adapter.index = index;
    // if_indextoname fails for an index that no longer exists, as after a link is removed; the
    // name then stays empty.
    char name[IF_NAMESIZE] = {};
    if (if_indextoname(index, name)) {
        adapter.name = name;
    }
    return adapter;
}

} // namespace

NetlinkAdapters::NetlinkAdapters() {
    socket_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket_fd >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(socket_fd);
            socket_fd = -1;
        }
    }
    if (socket_fd < 0) {
        const std::string line =
            std::string("Network adapter changes will not be seen: rtnetlink socket failed: ") + std::strerror(errno);
        platform::system_log(line.c_str());
        return;
    }
    // If eventfd fails, stop_fd stays -1 and Begin starts no reader, with no log line.
    stop_fd = eventfd(0, EFD_CLOEXEC);
}

NetlinkAdapters::~NetlinkAdapters() {
    if (stop_fd >= 0) {
        // Any non-zero count makes the eventfd readable, which ends the reader's poll.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(stop_fd, &one, sizeof(one));
    }
    // Joined before the descriptors close, so the reader never polls or reads a closed one.
    platform::join_in_destructor(reader, "The network adapters' reader");
    if (socket_fd >= 0) {
        close(socket_fd);
    }
    if (stop_fd >= 0) {
        close(stop_fd);
    }
}

void NetlinkAdapters::Begin() {
    if (socket_fd >= 0 && stop_fd >= 0) {
        reader = std::thread([this] { Read(); });
    }
}

void NetlinkAdapters::Read() {
    pthread_setname_np(pthread_self(), kThreadName);
    std::array<char, 16384> buffer{};
    for (;;) {
        pollfd fds[2] = {{socket_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // With no timeout, only a message, the stop event or an error wakes the thread; a signal
        // retries and any other error ends it.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The stop event is checked first, so it wins over messages still queued.
        if (fds[1].revents != 0) {
            return;
        }
        const ssize_t length = recv(socket_fd, buffer.data(), buffer.size(), 0);
        if (length <= 0) {
            continue;
        }
        // NLMSG_NEXT lowers remaining by each message's aligned length, and NLMSG_OK stops at a
        // header that does not fit.
        auto remaining = static_cast<unsigned int>(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            switch (header->nlmsg_type) {
            case RTM_NEWADDR:
                // The length check makes sure the payload holds a whole ifaddrmsg before its index
                // is read.
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg))) {
                    auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
                    Notify(Change::added, {}, adapter_of(message->ifa_index));
                }
                break;
            case RTM_DELADDR:
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg))) {
                    auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(header));
                    Notify(Change::deleted, adapter_of(message->ifa_index), {});
                }
                break;
            case RTM_NEWLINK:
            case RTM_DELLINK:
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
                    auto* message = static_cast<ifinfomsg*>(NLMSG_DATA(header));
                    const auto adapter = adapter_of(static_cast<std::uint32_t>(message->ifi_index));
                    // A link message gives no earlier state, so the same adapter is passed as both
                    // before and after.
                    Notify(Change::changed, adapter, adapter);
                }
                break;
            default:
                break;
            }
        }
    }
}

} // namespace thekogans::stream
