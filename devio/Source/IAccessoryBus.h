#pragma once

#include <string>

#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"

namespace devio {

// The bus of accessories behind a hub device. On the hub's wire byte 1 of a report carries the
// accessory's index (1 to 254); 0xFF addresses the hub itself.
class IIAccessoryBus {
public:
    // Raised when the user session becomes active again, so that the hub lists its accessories anew.
    class Reenumerate {
    public:
        virtual void onReenumerate() {}
        virtual ~Reenumerate() = default;
    };

    virtual ~IIAccessoryBus() = default;

    // What the hub knows of the accessory at `index`: whether one is there, whether it is reachable,
    // and who it is (another pid, name or packet size at the same index is another accessory).
    virtual void set_index_state(unsigned int index, bool present, bool connected, int pid, const std::string& name,
                                 unsigned int max_packet_size) = 0;
};

class IAccessoryBus : public IIAccessoryBus,
                      public virtual IJobQueueAccess,
                      public Producer<IIAccessoryBus::Reenumerate> {
public:
    ~IAccessoryBus() override = default;
};

} // namespace devio
