/*
 * Reports whether the macOS privacy permissions for Bluetooth and input monitoring are missing.
 * The answers come from a process-wide pair of callables kept in a function-local static, which
 * holds the system's sources by default. install swaps in another pair and returns the previous
 * one so a caller can put it back. isMacPermissionMissing checks the system version first, and
 * because && short-circuits, neither source is asked below 10.15.
 */
#include "app/MacPermissions.h"

#include <utility>

#include "app/logging/xLog.h"
#include "devio/Source/MacOS/OperatingSystemVersion.h"
#include "platform/bluetooth/CoreBluetooth.h"
#include "platform/iokit/MacOSAbstractionLayerImpl.h"

namespace mac_permissions_detail {

constexpr const char* kTag = "Untagged";
constexpr unsigned kInfo = 2;
constexpr int kCatalinaMajor = 10;
constexpr int kCatalinaMinor = 15;
constexpr int kBluetoothDenied = 2;    // CBManagerAuthorizationDenied
constexpr int kAccessGranted = 0;      // kIOHIDAccessTypeGranted
constexpr int kListenEventRequest = 1; // kIOHIDRequestTypeListenEvent

// GUI thread only.
MacPermissionSources& installed() {
    // Built from standard() on the first call; install overwrites this object in place, so every
    // later question uses the installed pair.
    static MacPermissionSources sources = MacPermissionSources::standard();
    return sources;
}

} // namespace mac_permissions_detail

MacPermissionSources MacPermissionSources::standard() {
    MacPermissionSources sources;
    sources.bluetoothAuthorization = [] { return platform::bluetooth::CBCentralManager::authorization(); };
    // The process-wide question: no device named.
    sources.inputMonitoringAccess = [] {
        return MacOSAbstractionLayerImpl::IOHIDCheckAccess(devio::IOHIDDeviceRef(),
                                                           mac_permissions_detail::kListenEventRequest);
    };
    return sources;
}

MacPermissionSources MacPermissionSources::install(MacPermissionSources sources) {
    // Fills only the empty members, so a caller can replace one source and keep the system's
    // other.
    const MacPermissionSources system = standard();
    if (!sources.bluetoothAuthorization) {
        sources.bluetoothAuthorization = system.bluetoothAuthorization;
    }
    if (!sources.inputMonitoringAccess) {
        sources.inputMonitoringAccess = system.inputMonitoringAccess;
    }
    // std::exchange stores the new pair and returns the one it displaced.
    return std::exchange(mac_permissions_detail::installed(), std::move(sources));
}

bool IsMacOsCatalinaOrAbove() {
    const devio::OperatingSystemVersion& version = devio::kStandInOperatingSystemVersion;
    DFU_TRACE(mac_permissions_detail::kTag, mac_permissions_detail::kInfo,
              "IsMacOsCatalinaOrAbove: Mac version is %d.%d.%d", version.major, version.minor, version.patch);
    return devio::operating_system_at_least(mac_permissions_detail::kCatalinaMajor,
                                            mac_permissions_detail::kCatalinaMinor, 0);
}

MissingMacPermissions missingMacPermissions() {
    MissingMacPermissions missing;
    // Only the denied value counts as missing; any other authorization value leaves bluetooth
    // false.
    missing.bluetooth = mac_permissions_detail::installed().bluetoothAuthorization() ==
                        mac_permissions_detail::kBluetoothDenied;
    // The reverse test: every value other than granted, not just a refusal, counts as missing.
    missing.input =
        mac_permissions_detail::installed().inputMonitoringAccess() != mac_permissions_detail::kAccessGranted;
    return missing;
}

bool isMacPermissionMissing() {
    return IsMacOsCatalinaOrAbove() && missingMacPermissions().any();
}
