#pragma once

#include "app/legacy/MLTypes.h"

namespace legacy {

// The HID++ transport's result: negative values are the transport's own failures, positive ones
// the HID++ 1.0 error code a device answered with.
using HPP_STATUS = int;

enum : int {
    HPP_ERR_LINK_LOSS = -9,
    HPP_ERR_DEVICE_STOPPING = -8,
    HPP_ERR_COLLECTION = -7,
    HPP_ERR_LOW_RESSOURCES = -6,
    HPP_ERR_CONTENTION = -5,
    HPP_ERR_IO_FAILED = -4,
    HPP_ERR_DEVICE_REMOVAL = -3,
    HPP_ERR_NOT_RESPONDING = -2,
    HPP_ERR_UNKNOWN = -1,
    HPP_SUCCESS = 0,
    HPP_ERR_INVALID_VALUE = 3,
    HPP_ERR_BUZY = 7,
};

// The engine status of an invalid-value answer, outside the named range; the firmware read
// tolerates it.
inline constexpr ML_STATUS kInvalidValueStatus = 15;

ML_STATUS HPPStatusToMLStatus(HPP_STATUS status);
const char* HPPStatusToString(HPP_STATUS status);

} // namespace legacy
