#pragma once

// The trace tag and levels the device manager's files share.
namespace devio::manager_trace {

constexpr const char* kTag = "DeviceManager";
constexpr unsigned kError = 0;
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;
constexpr unsigned kDetail = 3;

} // namespace devio::manager_trace
