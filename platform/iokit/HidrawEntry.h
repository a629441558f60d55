#pragma once

#include <string>

#include "platform/iokit/HidrawInstance.h"
#include "platform/iokit/HidrawNode.h"
#include "platform/iokit/IOKitTypes.h"

namespace platform::iokit {

// One instance of a hidraw node as the layer's registry knows it: its service number and the facts
// sysfs gave about it. Every HID manager's handle of the instance shares it, and it lives as long as
// one of them does; what a handle opens and reads stays the handle's own.
struct HidrawEntry {
    io_service_t service = 0;
    HidrawNode node;
    std::string node_path; // <dev root>/<name>
    HidrawInstance instance;
};

} // namespace platform::iokit
