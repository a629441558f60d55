// Firmware information of devio::Device: the read during feature discovery, the live read on the
// write thread, and the check before a command that tells a changed firmware.

#include <optional>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace device_internal;

namespace device_firmware_info_detail {

// Bytes for the raw requests of the live read: the Root's GetFeature asking for id 0x0003, and the
// firmware-info functions at the index it answers.
constexpr Byte kRootIndex = 0x00;
constexpr Byte kGetFeature = 0x00;
constexpr Byte kGetEntityCount = 0x00;
constexpr Byte kGetFwInfo = 0x01;
constexpr Byte kFirmwareInfoIdHigh = 0x00;
constexpr Byte kFirmwareInfoIdLow = 0x03;
// A GetFeature reply is padded to this size, so the index and version bytes can be read even from
// a shorter reply.
constexpr std::size_t kGetFeatureReplySize = hidpp::kShortReportSize;
// Firmware-info replies are padded to this size before the header is stripped off.
constexpr std::size_t kFirmwareReplySize = 16;
constexpr std::size_t kGetFeatureIndexByte = 4;
constexpr std::size_t kGetFeatureVersionByte = 6;

using FwInfoString = IFeature0003FirmwareInfo::GetFwInfoStringResponse;

} // namespace device_firmware_info_detail

// Discovery.

future<void> Device::load_fwinfo_then_1D4B() {
    auto loaded = load_fwinfo();
    loaded.on(job_executor());
    return loaded.then(
        [this](future<void> done) {
            done.ignore(); // firmware-information problems never fail discovery
            // Only devices on the Ombrix bus go on to subscribe to the wireless-status feature.
            if (m_bus_type != BusType::Ombrix) {
                return make_ready_future();
            }
            // feature_async may throw before it returns a future. That failure is swallowed, and
            // the reload flag makes the next load_feature_root run this step again.
            try {
                auto lookup = feature_async<IFeature1D4BWirelessStatus>();
                lookup.on(job_executor());
                return lookup.then(
                    [this](future<std::shared_ptr<IFeature1D4BWirelessStatus>> found) {
                        subscribe_wireless_status(std::move(found));
                        return make_ready_future();
                    },
                    "subscribe to 1d4b");
            } catch (const DevioException& error) {
                m_reload_fwinfo = true;
                error.extract();
                DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo_then_1D4B fwinfo bailing due to error %s, succeeding",
                            errstring().c_str());
                return make_ready_future();
            }
        },
        "get 1d4b feature");
}

// Looks up the wireless-status feature and subscribes to it on m_executor.
void Device::subscribe_wireless_status(future<std::shared_ptr<IFeature1D4BWirelessStatus>> found) {
    try {
        auto feature = found.get();
        Subscriber<IIFeature1D4BWirelessStatus::Report>::subscribe(feature, m_executor);
        DEVIO_TRACE(kTag, kInfo, "Device::load_feature_root subscribing to 1d4b");
    } catch (const DevioException& error) {
        error.extract();
        // errcode is the value that extract() just recorded from the exception. An absent feature
        // is final, so it does not set the reload flag.
        if (errcode == ErrorCode::FeatureNotPresent) {
            return; // a device without the feature is no error
        }
        // Any other failure is swallowed, and the next load_feature_root runs the firmware step
        // again.
        m_reload_fwinfo = true;
        DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo_then_1D4B 1d4b bailing due to error %s, succeeding",
                    errstring().c_str());
    } catch (const std::exception&) {
        m_reload_fwinfo = true;
        DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo_then_1D4B 1d4b bailing due to error, succeeding");
    }
}

future<void> Device::load_fwinfo() {
    DEVIO_TRACE(kTag, kInfo, "getting feature 0003");
    // Looks up feature 0003, then reads its string in read_fwinfo_string.
    auto lookup = feature_async<IFeature0003FirmwareInfo>();
    lookup.on(job_executor());
    return lookup.then(
        [this](future<std::shared_ptr<IFeature0003FirmwareInfo>> found) {
            return read_fwinfo_string(std::move(found));
        },
        "GetFwInfoString");
}

future<void> Device::read_fwinfo_string(future<std::shared_ptr<IFeature0003FirmwareInfo>> found) {
    std::shared_ptr<IFeature0003FirmwareInfo> feature;
    std::exception_ptr lookup_failure;
    try {
        // The lookup's failure is kept, so it can be rethrown as it was if nothing else can take
        // its place.
        feature = found.get();
        DEVIO_TRACE(kTag, kInfo, "got feature 0003");
    } catch (const DevioException& error) {
        lookup_failure = std::current_exception();
        error.extract();
        DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo could not get IFeature0003FirmwareInfo, err=%s",
                    errstring().c_str());
    } catch (const std::exception&) {
        lookup_failure = std::current_exception();
        DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo could not get IFeature0003FirmwareInfo");
    }
    bool known = false;
    {
        std::lock_guard lock(m_fwinfo_mutex);
        // Whether a baseline string is already recorded. It decides below whether this read
        // records the baseline or arms the later comparison.
        known = !m_fwinfo.empty();
        DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo fwinfo is %s", m_fwinfo.c_str());
    }
    if (!feature) {
        // With no feature and no baseline there is nothing to compare against, so the load fails.
        // Its caller ignores that failure.
        if (!known) {
            DEVIO_TRACE(kTag, kInfo, "load_fwinfo failing (no fwinfo and no feature0003, err %s)",
                        errstring().c_str());
            std::rethrow_exception(lookup_failure);
        }
        DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo has fwinfo, will fwcheck");
        // A baseline exists, so the write thread's check will read the string live before the next
        // command.
        m_need_fwcheck = true;
        return make_ready_future();
    }
    DEVIO_TRACE(kTag, kInfo, "getting fw info string");
    auto read = feature->GetFwInfoString();
    read.on(job_executor());
    return read.then(
        [this, known](future<device_firmware_info_detail::FwInfoString> answered) {
            // known is the snapshot taken before the read, not a fresh one.
            return process_fwinfo(known, std::move(answered));
        },
        "process fwinfo");
}

future<void> Device::process_fwinfo(bool known, future<device_firmware_info_detail::FwInfoString> answered) {
    DEVIO_TRACE(kTag, kInfo, "getting fw info string finished");
    device_firmware_info_detail::FwInfoString response;
    try {
        response = answered.get();
    } catch (const DevioException& error) {
        DEVIO_TRACE(kTag, kInfo, "getting fw info string finished, exception");
        // Only the very first read fails the load. With a baseline in place, the check on the
        // write thread takes over. Other exception types are not caught and fail the future.
        if (!known) {
            error.extract();
            DEVIO_TRACE(kTag, kInfo,
                        "load_fwinfo failing (no fwinfo and could not read fwinfo_from_cached_0003, err %s)",
                        errstring().c_str());
            throw;
        }
        return arm_fwcheck_without_flush();
    } catch (const executor_error&) {
        DEVIO_TRACE(kTag, kInfo, "getting fw info string finished, exception");
        if (!known) {
            DEVIO_TRACE(kTag, kInfo, "load_fwinfo failing (no fwinfo and could not read fwinfo_from_cached_0003)");
            throw;
        }
        return arm_fwcheck_without_flush();
    }
    DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo read fwinfo_from_cached_0003, GetFwInfoString string is %s",
                response.fwInfoString.c_str());
    // Held while the flush is queued: the write thread's check takes it only after this job.
    std::lock_guard lock(m_fwinfo_mutex);
    // The index, version and entity are kept as hints for wt_read_fwinfo, even when this read
    // records the baseline.
    m_fwinfo_feature_index = response.featureIndex;
    m_fwinfo_feature_version = response.featureVersion;
    m_fwinfo_entity = response.entity;
    if (!known) {
        // The first string becomes the baseline that wt_do_fwcheck compares against.
        m_fwinfo = response.fwInfoString;
        return make_ready_future();
    }
    DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo has fwinfo, will fwcheck");
    // The new string is not compared here; the comparison is left to wt_do_fwcheck.
    m_need_fwcheck = true;
    // A disconnected device is checked before its next command.
    if (!m_connected) {
        return make_ready_future();
    }
    DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo device connected so flushing fwcheck");
    // An empty uncached request gives the write thread a command now, and with it the check,
    // instead of waiting for the next real command. Its data is discarded.
    auto flushed = send({}, Cached::No, {}, MatchFunction(), 0, RequestOptions::None);
    flushed.on(immediate());
    return flushed.then([](future<std::vector<Byte>> done) { done.get(); }, "ignore fwcheck flush data");
}

// Same as the tail of process_fwinfo when a baseline exists and the read failed: only the flag is
// set, and nothing is sent.
future<void> Device::arm_fwcheck_without_flush() {
    DEVIO_TRACE(kTag, kInfo, "Device::load_fwinfo has fwinfo, will fwcheck");
    m_need_fwcheck = true;
    return make_ready_future();
}

// The live read, on the write thread: raw requests past the queue and the response cache.

bool Device::wt_fwinfo_request(Byte feature_index, Byte function, std::vector<Byte> params, std::size_t padded_size,
                               std::vector<Byte>& reply) {
    // Built as a request to the device itself with this object's swid, and zero-padded to a short
    // report.
    std::vector<Byte> command =
        hidpp::request_to_self(feature_index, hidpp::function_byte(function, swid()), params);
    command.resize(hidpp::kShortReportSize, Byte{0});
    auto request = std::make_shared<DeviceRequest>(command, Cached::No, std::vector<unsigned int>{},
                                                   m_feature_protocol.load(), RequestOptions::None);
    // Processed once, directly on the write thread, with Cached::No, so the answer is read from
    // the device.
    request->set_as_original_cmd(true);
    wt_process_request_once(request);
    if (!request->result()) {
        return false;
    }
    reply = request->response();
    // Short replies are zero-padded so that fixed offsets read 0 rather than past the end. For
    // example, a 10-byte reply padded to 16 has bytes 10 to 15 set to 0. Longer replies are kept
    // whole.
    if (reply.size() < padded_size) {
        reply.resize(padded_size, Byte{0});
    }
    return true;
}

bool Device::wt_fwinfo_payload(unsigned int index, Byte function, Byte param, std::vector<Byte>& payload) {
    std::vector<Byte> reply;
    if (!wt_fwinfo_request(static_cast<Byte>(index), function, {param},
                           device_firmware_info_detail::kFirmwareReplySize, reply)) {
        return false;
    }
    // The payload is everything after the HID++ header of hidpp::kHeaderSize bytes.
    payload.assign(reply.begin() + hidpp::kHeaderSize, reply.end());
    return true;
}

std::string Device::wt_read_fwinfo() {
    DEVIO_TRACE(kTag, kInfo, "wt_read_fwinfo enter");
    // Index 0 means no index is remembered yet.
    unsigned int index = 0;
    unsigned int version = 0;
    {
        std::lock_guard lock(m_fwinfo_mutex);
        index = m_fwinfo_feature_index;
        version = m_fwinfo_feature_version;
    }
    // A remembered index is tried first. If it yields an empty string, the index is looked up
    // again through the Root.
    if (index != 0) {
        std::string text = wt_read_fwinfo_from_index(index, version);
        if (!text.empty()) {
            DEVIO_TRACE(kTag, kInfo, "wt_read_fwinfo exit, hinted index returning %s", text.c_str());
            return text;
        }
        DEVIO_TRACE(kTag, kInfo, "wt_read_fwinfo exit, hinted index %d failed with err %s", index,
                    errstring().c_str());
    }
    std::vector<Byte> reply;
    // Asks the Root at index 0, function GetFeature, for feature id 0x0003, split into a high and
    // a low byte, plus a zero byte.
    if (!wt_fwinfo_request(device_firmware_info_detail::kRootIndex, device_firmware_info_detail::kGetFeature,
                           {device_firmware_info_detail::kFirmwareInfoIdHigh,
                            device_firmware_info_detail::kFirmwareInfoIdLow, 0x00},
                           device_firmware_info_detail::kGetFeatureReplySize, reply)) {
        DEVIO_TRACE(kTag, kInfo, "wt_read_fwinfo exit, fetching index failed with err %s", errstring().c_str());
        return {};
    }
    index = reply[device_firmware_info_detail::kGetFeatureIndexByte];
    version = reply[device_firmware_info_detail::kGetFeatureVersionByte];
    {
        std::lock_guard lock(m_fwinfo_mutex);
        // The answered index and version become the hints for the next live read.
        m_fwinfo_feature_index = index;
        m_fwinfo_feature_version = version;
    }
    std::string text = wt_read_fwinfo_from_index(index, version);
    if (text.empty()) {
        DEVIO_TRACE(kTag, kInfo, "wt_read_fwinfo exit, fetched index failed with err %s", errstring().c_str());
    } else {
        DEVIO_TRACE(kTag, kInfo, "wt_read_fwinfo exit, fetched index returning %s", text.c_str());
    }
    return text;
}

// Returns the active firmware string from the feature at index, or an empty string on failure;
// errstring() then tells why.
std::string Device::wt_read_fwinfo_from_index(unsigned int index, unsigned int version) {
    DEVIO_TRACE(kTag, kInfo, "enter, index=%d version=%d", index, version);
    // Returns `text` after the trace that says how it was found (or why it is empty).
    const auto traced = [](std::string text, const char* found, const char* failed) {
        if (text.empty()) {
            DEVIO_TRACE(kTag, kInfo, failed, errstring().c_str());
        } else {
            DEVIO_TRACE(kTag, kInfo, found, text.c_str());
        }
        return text;
    };
    // Version 0 has no entity count, so entity 0 is read with no active requirement and no unit
    // id.
    if (version == 0) {
        return traced(wt_read_fwinfo_from_entity(index, 0, false, false, 0), "v0 exit, returning %s",
                      "v0 exit, failed with err %s");
    }
    std::vector<Byte> payload;
    if (!wt_fwinfo_payload(index, device_firmware_info_detail::kGetEntityCount, 0x00, payload)) {
        DEVIO_TRACE(kTag, kInfo, "exit, failed getting entity count with err %s", errstring().c_str());
        return {};
    }
    unsigned int count = 0;
    unsigned int unit_id = 0;
    Feature0003FirmwareInfo::DecodeFwEntityCountResponse(payload, &count, &unit_id);
    // For pids on the withheld list, the unit id is forced to 0 before the strings are built.
    if (Feature0003FirmwareInfo::UnitIdWithheld(m_pid)) {
        DEVIO_TRACE(kTag, kInfo, "zeroing unitId for pid 0x%04x", m_pid);
        unit_id = 0;
    }
    unsigned int hint = 0;
    {
        std::lock_guard lock(m_fwinfo_mutex);
        hint = m_fwinfo_entity;
    }
    // The remembered entity is tried first; a hint at or beyond the count is skipped.
    if (hint < count) {
        std::string text = wt_read_fwinfo_from_entity(index, hint, true, true, unit_id);
        if (!text.empty()) {
            DEVIO_TRACE(kTag, kInfo, "exit, used hint, returning %s", text.c_str());
            return text;
        }
    }
    DEVIO_TRACE(kTag, kInfo, "trying rest of entities");
    // The other entities follow in order. The first one that yields a string becomes the new hint.
    // For example, with a count of 3 and a hint of 1, the order is 1, then 0, then 2.
    for (unsigned int entity = 0; entity < count; ++entity) {
        if (entity == hint) {
            continue;
        }
        std::string text = wt_read_fwinfo_from_entity(index, entity, true, true, unit_id);
        if (!text.empty()) {
            {
                std::lock_guard lock(m_fwinfo_mutex);
                m_fwinfo_entity = entity;
            }
            DEVIO_TRACE(kTag, kInfo, "exit, searched, returning %s", text.c_str());
            return text;
        }
    }
    // When no entity gives an active string, entity 0 is read once more with the active
    // requirement dropped.
    return traced(wt_read_fwinfo_from_entity(index, 0, false, true, unit_id), "exit, none active, returning %s",
                  "exit, none active, failed with err %s");
}

std::string Device::wt_read_fwinfo_from_entity(unsigned int index, unsigned int entity, bool active_required,
                                               bool with_unit_id, unsigned int unit_id) {
    std::vector<Byte> payload;
    if (!wt_fwinfo_payload(index, device_firmware_info_detail::kGetFwInfo, static_cast<Byte>(entity),
                           payload)) {
        return {};
    }
    // Decoding is left to StringFromFwInfoResponse. A failed request gives an empty string before
    // any decoding.
    return Feature0003FirmwareInfo::StringFromFwInfoResponse(payload, active_required, with_unit_id, unit_id);
}

// The check before a command.

bool Device::wt_do_fwcheck() {
    // No check is pending, so the command goes ahead.
    if (!m_need_fwcheck) {
        DEVIO_TRACE(kTag, kInfo, "skipping wt_do_fwcheck");
        return true;
    }
    DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck entry (needed a fwcheck)");
    {
        std::lock_guard lock(m_fwinfo_mutex);
        // Without a baseline there is nothing to compare. The pending flag is cleared and the
        // command goes ahead.
        if (m_fwinfo.empty()) {
            DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck exit, true, skipping check due to initial fwinfo not read yet");
            m_need_fwcheck = false;
            return true;
        }
    }
    const std::string live = wt_read_fwinfo();
    // A failed live read blocks the command and leaves m_need_fwcheck set, so the next command
    // checks again.
    if (live.empty()) {
        DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck exit, false, error reading fw info, err=%s", errstring().c_str());
        return false;
    }
    DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck read fwinfo %s", live.c_str());
    DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck, no longer need fwcheck since we are performing it");
    // Cleared before the comparison, so a changed firmware is reported once, not before each
    // command.
    m_need_fwcheck = false;
    {
        std::lock_guard lock(m_fwinfo_mutex);
        if (live == m_fwinfo) {
            DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck exit, true, fw version matched (%s)", live.c_str());
            return true;
        }
        DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck fwinfo differs (old=%s new=%s)", m_fwinfo.c_str(), live.c_str());
        // Clearing the baseline makes the next load_fwinfo record the new string as its first
        // read.
        m_fwinfo.clear();
    }
    report_firmware_change();
    DEVIO_TRACE(kTag, kInfo, "wt_do_fwcheck exit, false, FwVersionChanged");
    ErrorStatus(ErrorCode::FwVersionChanged).extract();
    return false;
}

// Forgets what was learnt, then tells the subscribers; the write thread waits for neither.
void Device::report_firmware_change() {
    try {
        // The forget step runs as a job on m_executor. If creating that job throws
        // std::bad_weak_ptr, it is caught below.
        auto forgotten = m_executor.run_impl([this] { return forget_async(nullptr); }, "forget cached device info");
        forgotten.on(job_executor());
        forgotten
            .then(
                [this](future<void> done) {
                    // If forgetting fails, this rethrows, and the subscribers are not told.
                    done.get();
                    DEVIO_TRACE(kTag, kInfo, "-api- Device::wt_do_fwcheck pid=0x%x producing onFirmwareChanged",
                                m_pid);
                    produce_connect([](IIDevice::Connect* target,
                                       std::shared_ptr<IDevice> self) { target->onFirmwareChanged(self); },
                                    "Device::Connect::onFirmwareChanged");
                },
                "report FW changed")
            .ignore();
    } catch (const std::bad_weak_ptr&) {
        // The Device is going: nobody is left to forget or to tell.
    }
}

} // namespace devio
