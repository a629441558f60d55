#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/runloop/RunLoop.h"

namespace platform::power {

// The system's sleep and wake notices, as the HID bus takes them on its loop.
class ISystemPower {
public:
    static constexpr std::uint32_t kSystemWillSleep = 0xE0000280;
    static constexpr std::uint32_t kSystemHasPoweredOn = 0xE0000300;

    using Callback = std::function<void(std::uint32_t message)>;

    virtual ~ISystemPower() = default;
    // Calls back on loop's thread; false when the system's power service cannot be reached.
    virtual bool register_for_system_power(const std::shared_ptr<platform::RunLoop>& loop,
                                           Callback callback) = 0;
    // Lets a sleep announced by kSystemWillSleep go ahead.
    virtual void allow_power_change() = 0;
    virtual void unregister_for_system_power() = 0;
};

// logind's PrepareForSleep on the system bus, holding a delay inhibitor while awake so the devices
// hear of a sleep before it happens.
std::shared_ptr<ISystemPower> make_logind_system_power();

} // namespace platform::power
