#pragma once

// The update API's records and codes, shared by every updater of the core and by the wizard. The
// records cross the flat interface by bytewise copy: their layout is fixed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

class cDFUDevice;

// The device handle of every DFU_* function and callback; an empty handle is a valid value.
using DFU_DEVICE = std::shared_ptr<cDFUDevice>;

typedef int DFU_STATUS;
typedef int DFU_EVENTTYPE;
typedef int DFU_UPDATESTATUS;

enum : int {
    DFU_STATUS_OK = 0,
    DFU_STATUS_INVALID_PARAM = 1,
    DFU_STATUS_INVALID_DEVICE = 2,
    DFU_STATUS_NOT_SUPPORTED = 3,
    DFU_STATUS_FAILED = 4,
    DFU_STATUS_NO_FW_INFO = 6,
    DFU_STATUS_BATTERY_CRITICAL = 7,
    DFU_STATUS_POWER_CYCLE_REQUIRED = 8,
    DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT = 9,
    DFU_STATUS_WAIT_BLE_BOOTLOADER = 10,
    DFU_STATUS_RECEIVER_IN_DFU = 11,
};

enum : int {
    DFU_EVENT_DEVICE_ARRIVAL = 0,
    DFU_EVENT_DEVICE_REMOVAL = 1,
    DFU_EVENT_ENUMERATION_COMPLETE = 2,
    DFU_EVENT_CONNECT = 3,
    DFU_EVENT_DISCONNECT = 4,
    DFU_EVENT_FIRMWARE_CHANGED = 5,
    DFU_EVENT_PROGRESS = 6,
    DFU_EVENT_UPDATE_STATUS = 7,
};

enum : int {
    DFU_UPDATE_INITIATED = 0,
    DFU_UPDATE_SUCCEEDED = 1,
    DFU_UPDATE_FAILED = 2,
    DFU_UPDATE_WAIT_BLE_BOOTLOADER = 3,
    DFU_UPDATE_BOOTLOADER_ARRIVED = 4,
    DFU_UPDATE_SOFTDEVICE_STARTED = 5,
    DFU_UPDATE_MAINAPP_STARTED = 6,
    DFU_UPDATE_SOFTDEVICE_SUCCEEDED = 7,
    DFU_UPDATE_MAINAPP_SUCCEEDED = 8,
    DFU_UPDATE_SOFTDEVICE_ERROR = 9,
    DFU_UPDATE_MAINAPP_ERROR = 10,
};

// DFU_ERROR_INFO::errorType
enum : std::uint32_t {
    DEVIO_DFU_STATUS = 1,
    DEVIO_DEVICE_ERROR = 2,
};

// DFU_ERROR_INFO::errorCode of a DEVIO_DEVICE_ERROR
enum : std::uint32_t {
    DFU_DEVICE_ERROR_REMOVED_DURING_UPDATE = 1,
    DFU_DEVICE_ERROR_NO_DFU_CONTROL = 2,
    DFU_DEVICE_ERROR_NO_DFU_FEATURE = 3,
    DFU_DEVICE_ERROR_SEND_FAILED = 4,
    DFU_DEVICE_ERROR_TIMEOUT = 5,
    DFU_DEVICE_ERROR_BOOTLOADER_TIMEOUT = 6,
};

inline constexpr std::size_t DFU_TEXT_FIELD = 80;

// Holds the place of a class-typed slot that nothing fills. The record is copied bytewise, so the
// slot is plain bytes: a shared pointer there would have its count corrupted by every copy.
struct alignas(8) DFU_RESERVED_SLOT {
    unsigned char bytes[16];
};

struct DFU_DEVICEINFO {
    char deviceName[DFU_TEXT_FIELD];
    DFU_RESERVED_SLOT reserved;
    std::uint32_t transport;
    std::uint32_t pid;
    std::uint32_t fwEntityCount;
    char fwVersion[DFU_TEXT_FIELD];
    bool isConnected;
    bool isBootloader;
    bool isRemoved;
    std::uint32_t unitId;
    std::uint32_t modelId;
    std::int32_t lastUpdatedEntity;
    std::int32_t dfuControlTimeout;
};

struct DFU_FWINFO {
    std::int32_t type;
    char prefix[4];
    std::uint16_t version;
    std::uint16_t build;
    std::int32_t rdnf;
};

struct DFU_ERROR_INFO {
    std::uint32_t errorType;
    std::uint32_t errorCode;
};

// A fresh device record: zeros, but for the two fields whose "none" is -1.
DFU_DEVICEINFO MakeFreshDeviceInfo();

// Values of DFU_DEVICEINFO::transport.
enum : std::uint32_t {
    DFU_TRANSPORT_OTHER = 0,
    DFU_TRANSPORT_BLUETOOTH = 1,
    DFU_TRANSPORT_BLE = 2,
    DFU_TRANSPORT_RECEIVER = 3,
    DFU_TRANSPORT_USB = 4,
};

static_assert(std::is_trivially_copyable_v<DFU_DEVICEINFO>);
static_assert(std::is_trivially_copyable_v<DFU_FWINFO>);
static_assert(sizeof(DFU_RESERVED_SLOT) == 16 && alignof(DFU_RESERVED_SLOT) == 8);
static_assert(offsetof(DFU_DEVICEINFO, deviceName) == 0);
static_assert(offsetof(DFU_DEVICEINFO, reserved) == 80);
static_assert(offsetof(DFU_DEVICEINFO, transport) == 96);
static_assert(offsetof(DFU_DEVICEINFO, pid) == 100);
static_assert(offsetof(DFU_DEVICEINFO, fwEntityCount) == 104);
static_assert(offsetof(DFU_DEVICEINFO, fwVersion) == 108);
static_assert(offsetof(DFU_DEVICEINFO, isConnected) == 188);
static_assert(offsetof(DFU_DEVICEINFO, isBootloader) == 189);
static_assert(offsetof(DFU_DEVICEINFO, isRemoved) == 190);
static_assert(offsetof(DFU_DEVICEINFO, unitId) == 192);
static_assert(offsetof(DFU_DEVICEINFO, modelId) == 196);
static_assert(offsetof(DFU_DEVICEINFO, lastUpdatedEntity) == 200);
static_assert(offsetof(DFU_DEVICEINFO, dfuControlTimeout) == 204);
static_assert(sizeof(DFU_DEVICEINFO) == 208);
static_assert(offsetof(DFU_FWINFO, type) == 0);
static_assert(offsetof(DFU_FWINFO, prefix) == 4);
static_assert(offsetof(DFU_FWINFO, version) == 8);
static_assert(offsetof(DFU_FWINFO, build) == 10);
static_assert(offsetof(DFU_FWINFO, rdnf) == 12);
static_assert(sizeof(DFU_FWINFO) == 16);
static_assert(sizeof(DFU_ERROR_INFO) == 8);

// The wizard's two callbacks, called with the client lock held.
typedef void (*DFU_EVENTCALLBACK)(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param);
typedef void (*DFU_ERRORCALLBACK)(void* user, DFU_DEVICE device, DFU_EVENTTYPE type, int param,
                                  DFU_ERROR_INFO error);
