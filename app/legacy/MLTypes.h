#pragma once

// The older engine's records and codes, shared by its flat interface and its callers.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef std::uint64_t ML_HANDLE;
typedef std::uint32_t ML_DEVICETYPE;
typedef std::uint32_t ML_WIRELESSTYPE;
typedef int ML_STATUS;
typedef int ML_DFUSTATUS;
typedef int ML_EVENTTYPE;

// The caller's event callback: context, device, event kind, parameter. Its answer is ignored.
typedef std::uint32_t (*ML_EVENTCALLBACK)(void* context, ML_HANDLE handle, ML_EVENTTYPE event,
                                          std::uint64_t parameter);

enum : int {
    ML_SUCCESS = 0,
    ML_INVALID_PARAM = 1,
    ML_INVALID_HANDLE = 2,
    ML_NOT_SUPPORTED = 3,
    ML_NO_FW_UPDATE = 4,
    ML_NEGATIVE_ANSWER = 5,
    ML_POSITIVE_ANSWER = 6,
    ML_LOW_BATTERY = 7,
    ML_DEVICE_ERROR = 8,
    ML_TOO_MANY_DEVICES = 9,
    ML_LINK_LOSS = 10,
    ML_RESOURCE_ERROR = 11,
    ML_GENERIC_DFU_ERROR = 12,
    ML_CRITICAL_ERROR = 13,
    ML_DFU_IN_PROGRESS = 14,
};

enum : int {
    ML_DFU_UNKNOWN = 0,
    ML_DFU_UPTODATE = 1,
    ML_DFU_AVAILABLE = 2,
    ML_DFU_INITIATED = 3,
    ML_DFU_FAILED = 4,
    ML_DFU_NEWER_SW_NEEDED = 5,
    ML_DFU_SUCCEEDED = 6,
    ML_DFU_UNRECOVERABLE = 7,
};

enum : int {
    ML_EVENT_DEVICE_ARRIVAL = 0,
    ML_EVENT_DEVICE_REMOVAL = 1,
    ML_EVENT_ENUMERATION_COMPLETE = 2,
    ML_EVENT_WIRELESS_STATUS = 3,
    ML_EVENT_DFU_PROGRESS = 4,
    ML_EVENT_DFU_BATTERY_CHECK = 5,
    ML_EVENT_DFU_STATUS_CHANGED = 6,
    ML_EVENT_BATTERY_STATUS = 7,
    ML_EVENT_USER_ACTIVITY = 8,
    ML_EVENT_DEVICE_POWER_UP = 9,
    ML_EVENT_DFU_MILESTONE = 10,
    ML_EVENT_PAIRING_STATUS = 11,
};

// Device types the engine makes itself; other values are paired devices.
enum : std::uint32_t {
    ML_DEVTYPE_RECEIVER = 0,
    ML_DEVTYPE_DFU = 4,
    ML_DEVTYPE_NONE = 0xFFFFFFFFu,
};

#define ML_TEXT_FIELD 80

// One device as the engine reports it: plain data, copied bytewise; every text is NUL-terminated.
typedef struct {
    std::uint32_t DevType;
    std::uint64_t Parent;
    std::uint32_t RadioType;
    std::uint32_t ModelID;
    char Name[ML_TEXT_FIELD];
    std::uint32_t RadioStatus;
    std::uint32_t Flags;
    std::uint32_t Slider;
    std::uint32_t DFUStatus;
    std::uint32_t Battery;
    char SN[ML_TEXT_FIELD];
    char FW[ML_TEXT_FIELD];
    char NextFW[ML_TEXT_FIELD];
    char BLFW[ML_TEXT_FIELD];
    std::uint16_t VendorID;
    std::uint16_t ProductID;
    std::uint16_t VersionNumber;
} ML_DEVICEINFO;

} // extern "C"

// Callers copy the record bytewise across the flat interface: its layout is fixed.
static_assert(offsetof(ML_DEVICEINFO, DevType) == 0);
static_assert(offsetof(ML_DEVICEINFO, Parent) == 8);
static_assert(offsetof(ML_DEVICEINFO, RadioType) == 16);
static_assert(offsetof(ML_DEVICEINFO, ModelID) == 20);
static_assert(offsetof(ML_DEVICEINFO, Name) == 24);
static_assert(offsetof(ML_DEVICEINFO, RadioStatus) == 104);
static_assert(offsetof(ML_DEVICEINFO, Flags) == 108);
static_assert(offsetof(ML_DEVICEINFO, Slider) == 112);
static_assert(offsetof(ML_DEVICEINFO, DFUStatus) == 116);
static_assert(offsetof(ML_DEVICEINFO, Battery) == 120);
static_assert(offsetof(ML_DEVICEINFO, SN) == 124);
static_assert(offsetof(ML_DEVICEINFO, FW) == 204);
static_assert(offsetof(ML_DEVICEINFO, NextFW) == 284);
static_assert(offsetof(ML_DEVICEINFO, BLFW) == 364);
static_assert(offsetof(ML_DEVICEINFO, VendorID) == 444);
static_assert(offsetof(ML_DEVICEINFO, ProductID) == 446);
static_assert(offsetof(ML_DEVICEINFO, VersionNumber) == 448);
static_assert(sizeof(ML_DEVICEINFO) == 456);
