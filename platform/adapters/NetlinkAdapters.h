#pragma once

#include <thread>

#include "platform/adapters/Adapters.h"

namespace thekogans::stream {

// Adapter changes read from an rtnetlink socket (links, IPv4 and IPv6 addresses) on a thread of its
// own. A socket that cannot be opened gives one system-log line and no notifications.
class NetlinkAdapters : public Adapters {
public:
    NetlinkAdapters();
    ~NetlinkAdapters() override;

protected:
    void Begin() override;

private:
    void Read();

    int socket_fd = -1;
    int stop_fd = -1;
    std::thread reader;
};

} // namespace thekogans::stream
