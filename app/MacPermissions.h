#pragma once

#include <functional>

// The system's privacy answers the wizard's Bluetooth pages look at. Neither is asked below macOS
// 10.15, which has no such permissions.
struct MissingMacPermissions {
    bool bluetooth = false; // CoreBluetooth authorization denied
    bool input = false;     // input monitoring (listen events) not granted

    bool any() const { return bluetooth || input; }
};

// Where the answers come from; tests put their own in place.
struct MacPermissionSources {
    std::function<int()> bluetoothAuthorization; // CBManager authorization
    std::function<int()> inputMonitoringAccess;  // IOHIDCheckAccess for listen events

    static MacPermissionSources standard();
    // Replaces the sources (empty ones restore the system's) and returns the previous.
    static MacPermissionSources install(MacPermissionSources sources);
};

// Whether the system is macOS 10.15 or later; traces the version it read.
bool IsMacOsCatalinaOrAbove();
// What the system has not granted; asks only from 10.15 on.
MissingMacPermissions missingMacPermissions();
// Whether a permission is missing: below 10.15 none is, and neither question is asked.
bool isMacPermissionMissing();
