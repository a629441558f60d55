#pragma once

#include <functional>
#include <memory>

#include "devio/Source/IDeviceManager.h"
#include "devio/Source/IHardwareBus.h"

namespace devio {

// The platform's HID bus for a device manager. The platform layer that provides the bus registers
// how to make it; tests register a bus of their own. Making one enumerates nothing yet.
class HidBus {
public:
    using Maker = std::function<std::shared_ptr<IHardwareBus>(std::shared_ptr<IDeviceManager>)>;

    // Throws DevioExceptionFailure when no platform bus was registered.
    static std::shared_ptr<IHardwareBus> Create(std::shared_ptr<IDeviceManager> manager);
    static void set_maker(Maker maker);
    // Sets the maker only when none is set, so that a maker set first (a test's) stays.
    static void set_maker_if_unset(Maker maker);
};

} // namespace devio
