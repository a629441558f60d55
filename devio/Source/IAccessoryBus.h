#pragma once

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
};

class IAccessoryBus : public IIAccessoryBus,
                      public virtual IJobQueueAccess,
                      public Producer<IIAccessoryBus::Reenumerate> {
public:
    ~IAccessoryBus() override = default;
};

} // namespace devio
