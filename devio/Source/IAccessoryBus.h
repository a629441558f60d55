#pragma once

#include <string>

#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"

namespace devio {

// The bus of accessories behind a hub device.
class IIAccessoryBus {
public:
    // Raised when the library becomes active again, so that the hub lists its accessories anew.
    class Reenumerate {
    public:
        virtual void onReenumerate() {}
        virtual ~Reenumerate() = default;
    };

    virtual ~IIAccessoryBus() = default;
    // The state of the accessory at `index`, as the hub announced it: an accessory arrives, goes or
    // changes its connection.
    virtual void set_index_state(unsigned int index, bool present, bool connected, int pid,
                                 const std::string& name, unsigned int maxPacketSize) = 0;
};

class IAccessoryBus : public IIAccessoryBus,
                      public virtual IJobQueueAccess,
                      public Producer<IIAccessoryBus::Reenumerate> {
public:
    ~IAccessoryBus() override = default;
};

} // namespace devio
