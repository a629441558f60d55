/*
 * Turns an HID++ transport status into an engine status and into a printable name. The mapping is
 * a short table searched in order, and the names are a table indexed from the lowest negative
 * status.
 */
#include "app/legacy/HPPStatus.h"

#include <iterator>

namespace legacy {

namespace hpp_status_detail {

constexpr HPP_STATUS kFirstText = -9;
constexpr const char* kTexts[] = {
    "HPP_ERR_LINK_LOSS",         "HPP_ERR_DEVICE_STOPPING", "HPP_ERR_COLLECTION",       "HPP_ERR_LOW_RESSOURCES",
    "HPP_ERR_CONTENTION",        "HPP_ERR_IO_FAILED",       "HPP_ERR_DEVICE_REMOVAL",   "HPP_ERR_NOT_RESPONDING",
    "HPP_ERR_UNKNOWN",           "HPP Status Unknown",      "HPP_ERR_INVALID_SUBID",    "HPP_ERR_INVALID_ADDRESS",
    "HPP_ERR_INVALID_VALUE",     "HPP_ERR_CONNECT_FAIL",    "HPP_ERR_TOO_MANY_DEVICES", "HPP_ERR_ALREADY_EXISTS",
    "HPP_ERR_BUZY",              "HPP_ERR_UNKNOWN_DEVICE",  "HPP_ERR_RESOURCE_ERROR",   "HPP_ERR_CONTEXT_ERROR",
    "HPP_ERR_INVALID_PARAMETER", "HPP_ERR_INVALID_PIN_CODE",
};

struct StatusMapping {
    HPP_STATUS from;
    ML_STATUS to;
};
constexpr StatusMapping kMappings[] = {
    {HPP_SUCCESS, ML_SUCCESS},
    {HPP_ERR_INVALID_VALUE, kInvalidValueStatus},
    {5, ML_TOO_MANY_DEVICES},
    {HPP_ERR_LINK_LOSS, ML_LINK_LOSS},
};

} // namespace hpp_status_detail

// Only the four listed statuses have an engine status of their own. Every other one, negative or
// positive, becomes ML_DEVICE_ERROR.
ML_STATUS HPPStatusToMLStatus(HPP_STATUS status) {
    for (const auto& mapping : hpp_status_detail::kMappings) {
        if (mapping.from == status) {
            return mapping.to;
        }
    }
    return ML_DEVICE_ERROR;
}

const char* HPPStatusToString(HPP_STATUS status) {
    // Shifts the status so that HPP_ERR_LINK_LOSS (-9) is index 0; HPP_ERR_INVALID_VALUE (3) gives
    // 3 + 9 = 12. Anything below -9 or past the 22 texts gets the fallback text.
    const int index = status - hpp_status_detail::kFirstText;
    if (index < 0 || index >= static_cast<int>(std::size(hpp_status_detail::kTexts))) {
        return "HPP Status Unknown";
    }
    return hpp_status_detail::kTexts[index];
}

} // namespace legacy
