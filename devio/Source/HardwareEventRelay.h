#pragma once

#include <utility>
#include <vector>

#include "devio/Source/IHardwareDevice.h"

namespace devio {

// The decorators of a hardware device hand the events of the devices they wrap on through these:
// one job per subscriber of `to`, named `name`, with a copy of the report.
namespace hardware_event_relay {

inline void read(Producer<IIHardwareDevice::Read>& to, std::vector<Byte> report, unsigned int number,
                 unsigned int length, const char* name) {
    to.produce([report = std::move(report), number, length](
                   IIHardwareDevice::Read* target) { target->onRead(report, number, length); },
               name);
}

inline void write(Producer<IIHardwareDevice::Write>& to, std::vector<Byte> report, ErrorCode code,
                  unsigned int number, const char* name) {
    to.produce([report = std::move(report), code, number](
                   IIHardwareDevice::Write* target) { target->onWrite(report, code, number); },
               name);
}

inline void traffic_read(Producer<IIHardwareDevice::Write>& to, std::vector<Byte> report, ErrorCode code,
                         unsigned int number, const char* name) {
    to.produce([report = std::move(report), code, number](
                   IIHardwareDevice::Write* target) { target->onTrafficRead(report, code, number); },
               name);
}

inline void fast_disconnect(Producer<IIHardwareDevice::FastDisconnect>& to, const char* name) {
    to.produce([](IIHardwareDevice::FastDisconnect* target) { target->onFastDisconnect(); }, name);
}

} // namespace hardware_event_relay
} // namespace devio
