#pragma once

#include <ostream>

#include "devio/Source/Types.h"

namespace devio {

// The printed names of the device library's enumerations, for trace lines. Every lookup is bounded:
// a value outside the named range gives the enumeration's fallback name.
const char* config_item_name(const ConfigItem& item);
const char* bus_type_name(const BusType& type);
const char* device_type_name(const DeviceType& type);
const char* protocol_type_name(const ProtocolType& type);
const char* feature_protocol_name(const FeatureProtocol& protocol);
// "true" or "false".
const char* true_false(bool value);

// Each writes exactly the name above.
std::ostream& operator<<(std::ostream& out, const ConfigItem& item);
std::ostream& operator<<(std::ostream& out, const BusType& type);
std::ostream& operator<<(std::ostream& out, const DeviceType& type);
std::ostream& operator<<(std::ostream& out, const ProtocolType& type);
std::ostream& operator<<(std::ostream& out, const FeatureProtocol& protocol);

// A byte is written as a number in the stream's base, not as a character.
std::ostream& operator<<(std::ostream& out, const Byte& byte);

} // namespace devio
