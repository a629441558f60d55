/*
 * Implements HID++ 2.0 feature 0x1B04. Each device function goes out through request, which
 * decodes the reply into a response struct; the bool wrappers block on that future through wait
 * and copy fields out only on success. Setting a control's reporting goes through
 * SetCtrlIdReportingAsync, which first asks set_configured and turns a refusal into a failed
 * future without sending anything. Notifications enter at onFeatureReport, which picks a produce_
 * helper by event number; each helper decodes the payload once and publishes it to KeyReport,
 * RawXYReport or RawWheelReport subscribers. A SET reply that no request of ours is waiting for
 * reaches onUnexpectedResponse and is published as OnKeyDiverted.
 */
#include "devio/Source/Features/Feature1B04SpecialKeys.h"

#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Features/SpecialKeyControls.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// Ties feature number 0x1B04 and the HID++ 2.0 protocol to Feature1B04SpecialKeys, its interface
// and the force-inclusion class declared in the header.
DEVIO_FEATURE_FILE(IFeatureForceInclusion1B04, regHIDPP200x1B04, IFeature1B04SpecialKeys, 0x1B04,
                   Feature1B04SpecialKeys, FeatureProtocol::Hpp20)

namespace feature1b04_detail {

constexpr const char* kTag = "Feature1B04SpecialKeys";
constexpr unsigned kInfo = 2;

// Function numbers sent to the device. onUnexpectedResponse compares incoming replies against
// kSetCtrlIdReporting, so that value must match what SetCtrlIdReportingAsync sends.
constexpr int kGetCount = 0;
constexpr int kGetCtrlIdInfo = 1;
constexpr int kGetCtrlIdReporting = 2;
constexpr int kSetCtrlIdReporting = 3;

// Notification event numbers handled by onFeatureReport. Event 3, and any number not listed here,
// falls to the default case and is dropped.
constexpr int kKeyEvent = 0;
constexpr int kRawXYEvent = 1;
constexpr int kKeyCodesEvent = 2;
constexpr int kRawWheelEvent = 4;
// A key-codes event holds five pairs of three bytes each (a two-byte control and a one-byte code),
// which is 15 bytes in all.
constexpr std::size_t kCodePairs = 5;
constexpr std::size_t kCodePairSize = 3;
// Mask for bit 1 of the flags byte in a SET reply. Its result reaches subscribers as the bit1
// argument of OnKeyDiverted.
constexpr Byte kBit1 = 0x02;
// Masks for the head byte of a raw wheel event. For example, a head of 0x13 gives bit4 true and a
// low nibble of 3. Bits 5 to 7 are not read.
constexpr Byte kWheelBit4 = 0x10;
constexpr Byte kLowNibble = 0x0F;

// Both onKeyChange overloads, from key events and from key-code events, are published under this
// one job label.
constexpr const char* kKeyChangeJob = "Feature1B04SpecialKeys::KeyReport::onKeyChange";

// The failure set_configured left, else a plain one: the refused set must not look like success.
std::exception_ptr configuration_refusal() {
    // Copies the thread's last-error record, which set_configured may have written, so that the
    // caller sees its specific failure when there is one.
    ErrorStatus left(errcode, errcode_str, errcode_sys);
    if (left.code() == ErrorCode::Success) {
        left = ErrorStatus(ErrorCode::Failure, "set_configured failed");
    }
    return DevioExceptionFactory::create(left);
}

} // namespace feature1b04_detail

template <typename R, typename Decode>
future<R> Feature1B04SpecialKeys::request(int function, const std::vector<Byte>& params, Cached cached,
                                          Decode decode, const char* label) {
    auto reply = send(function, params, cached, {}, {}, 0, RequestOptions::None);
    // Runs the decode continuation on the thread that completes the reply, with no hop to another
    // queue.
    reply.on(immediate());
    // Missing reply bytes read as 0: a short reply is decoded, never refused.
    return reply.then([decode](future<std::vector<Byte>> answered) { return decode(answered.get()); }, label);
}

template <typename R>
std::optional<R> Feature1B04SpecialKeys::wait(future<R> answer) {
    // Success is judged from errcode after the wait, not from the returned value. A value decoded
    // from a failed exchange is therefore discarded.
    R value = wait_synchronously(std::move(answer), internal_job_queue());
    if (errcode != ErrorCode::Success) {
        return std::nullopt;
    }
    return value;
}

future<IIFeature1B04SpecialKeys::GetCountResponse> Feature1B04SpecialKeys::GetCount() {
    DEVIO_TRACE(feature1b04_detail::kTag, feature1b04_detail::kInfo,
                "Feature1B04SpecialKeys::GetCount() initiate");
    // The count and the control info are sent with Cached::Yes. Reporting state is sent with
    // Cached::No, because SetCtrlIdReporting and other host programs change it.
    return request<GetCountResponse>(
        feature1b04_detail::kGetCount, {}, Cached::Yes,
        [](const std::vector<Byte>& payload) { return GetCountResponse{wire::byte_at(payload, 0)}; },
        "decoding Feature1B04SpecialKeys::GetCountResponse");
}

future<IIFeature1B04SpecialKeys::GetCtrlIdInfoResponse> Feature1B04SpecialKeys::GetCtrlIdInfo(unsigned int index) {
    DEVIO_TRACE(feature1b04_detail::kTag, feature1b04_detail::kInfo,
                "Feature1B04SpecialKeys::GetCtrlIdInfo() initiate");
    // Only the low 8 bits of index are sent. For example, an index of 258 goes out as 2.
    return request<GetCtrlIdInfoResponse>(
        feature1b04_detail::kGetCtrlIdInfo, {static_cast<Byte>(index)}, Cached::Yes,
        [](const std::vector<Byte>& payload) {
            // Reply layout: bytes 0–1 hold ctrlId, bytes 2–3 hold secondId (both big-endian), and
            // bytes 4–8 are single bytes in field order. For example, a reply starting 00 52 00 38
            // gives ctrlId 0x52 and secondId 0x38.
            GetCtrlIdInfoResponse info;
            info.ctrlId = wire::be16(payload, 0);
            info.secondId = wire::be16(payload, 2);
            info.flags = wire::byte_at(payload, 4);
            info.value5 = wire::byte_at(payload, 5);
            info.value6 = wire::byte_at(payload, 6);
            info.flags7 = wire::byte_at(payload, 7);
            info.additionalFlags = wire::byte_at(payload, 8);
            return info;
        },
        "decoding Feature1B04SpecialKeys::GetCtrlIdInfoResponse");
}

future<IIFeature1B04SpecialKeys::GetCtrlIdReportingResponse>
Feature1B04SpecialKeys::GetCtrlIdReporting(unsigned int ctrlId) {
    DEVIO_TRACE(feature1b04_detail::kTag, feature1b04_detail::kInfo,
                "Feature1B04SpecialKeys::GetCtrlIdReporting() initiate");
    std::vector<Byte> params;
    // The control id is sent as two big-endian bytes, the same layout the reply and a SET reply
    // use for their control.
    wire::append_be16(params, ctrlId);
    return request<GetCtrlIdReportingResponse>(
        feature1b04_detail::kGetCtrlIdReporting, params, Cached::No,
        [](const std::vector<Byte>& payload) {
            // Bytes 0–1 of the reply are not read. Flags come from byte 2, remap from bytes 3–4
            // (big-endian) and additional flags from byte 5.
            GetCtrlIdReportingResponse reporting;
            reporting.flags = wire::byte_at(payload, 2);
            reporting.remap = wire::be16(payload, 3);
            reporting.additionalFlags = wire::byte_at(payload, 5);
            return reporting;
        },
        "decoding Feature1B04SpecialKeys::GetCtrlIdReportingResponse");
}

future<void> Feature1B04SpecialKeys::SetCtrlIdReportingAsync(unsigned int ctrlId, Byte flags, unsigned int remap,
                                                             Byte additionalFlags) {
    // The set is sent only after set_configured agrees. Otherwise the returned future already
    // holds the refusal.
    if (!set_configured()) {
        DEVIO_TRACE(feature1b04_detail::kTag, feature1b04_detail::kInfo, "set_configured failed");
        return make_exceptional_future<void>(feature1b04_detail::configuration_refusal());
    }
    DEVIO_TRACE(feature1b04_detail::kTag, feature1b04_detail::kInfo,
                "Feature1B04SpecialKeys::SetCtrlIdReportingAsync() initiate");
    // Parameter layout: whatever reporting_params builds from ctrlId and flags, then remap as two
    // big-endian bytes, then the additional-flags byte.
    std::vector<Byte> params = special_keys::reporting_params(ctrlId, flags);
    wire::append_be16(params, remap);
    params.push_back(additionalFlags);
    auto reply =
        send(feature1b04_detail::kSetCtrlIdReporting, params, Cached::No, {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    // The reply's bytes are discarded. get() still rethrows a failed exchange, so the returned
    // future fails with it.
    return reply.then([](future<std::vector<Byte>> answered) { answered.get(); },
                      "ignore 1B04 SET_REPORTING result");
}

bool Feature1B04SpecialKeys::GetCount(unsigned int* count) {
    // The blocking wrappers share one pattern: wait on the matching future, return false on
    // failure without touching the out-pointers, otherwise copy each field through write_out.
    const auto response = wait(GetCount());
    if (!response) {
        return false;
    }
    write_out(count, response->count);
    return true;
}

bool Feature1B04SpecialKeys::GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId,
                                           Byte* flags, unsigned int* value5, unsigned int* value6, Byte* flags7,
                                           Byte* additionalFlags) {
    const auto response = wait(GetCtrlIdInfo(index));
    if (!response) {
        return false;
    }
    write_out(ctrlId, response->ctrlId);
    write_out(secondId, response->secondId);
    write_out(flags, response->flags);
    write_out(value5, response->value5);
    write_out(value6, response->value6);
    write_out(flags7, response->flags7);
    write_out(additionalFlags, response->additionalFlags);
    return true;
}

bool Feature1B04SpecialKeys::GetCtrlIdReporting(unsigned int ctrlId, Byte* flags, unsigned int* remap,
                                                Byte* additionalFlags) {
    const auto response = wait(GetCtrlIdReporting(ctrlId));
    if (!response) {
        return false;
    }
    write_out(flags, response->flags);
    write_out(remap, response->remap);
    write_out(additionalFlags, response->additionalFlags);
    return true;
}

bool Feature1B04SpecialKeys::SetCtrlIdReporting(unsigned int ctrlId, Byte flags, unsigned int remap,
                                                Byte additionalFlags) {
    // Blocks on the async set through the internal job queue. A set_configured refusal arrives
    // here as the failed future.
    return wait_synchronously(SetCtrlIdReportingAsync(ctrlId, flags, remap, additionalFlags), internal_job_queue());
}

void Feature1B04SpecialKeys::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // The length check comes before the dispatch, so a payload shorter than the key-report minimum
    // is dropped for every event number.
    if (payload.size() < special_keys::kKeyReportMinimum) {
        return;
    }
    switch (event) {
    case feature1b04_detail::kKeyEvent:
        produce_key_change(payload);
        break;
    case feature1b04_detail::kRawXYEvent:
        produce_raw_xy(payload);
        break;
    case feature1b04_detail::kKeyCodesEvent:
        produce_key_codes(payload);
        break;
    case feature1b04_detail::kRawWheelEvent:
        produce_raw_wheel(payload);
        break;
    default:
        break;
    }
}

void Feature1B04SpecialKeys::produce_key_change(const std::vector<Byte>& payload) {
    // The control list is built once and captured into the job. Each subscriber receives its own
    // copy, because onKeyChange takes the vector by value.
    Producer<KeyReport>::produce([controls = special_keys::control_ids(payload)](
                                     KeyReport* subscriber) { subscriber->onKeyChange(controls); },
                                 feature1b04_detail::kKeyChangeJob);
}

void Feature1B04SpecialKeys::produce_key_codes(const std::vector<Byte>& payload) {
    std::vector<unsigned int> controls;
    std::vector<unsigned int> codes;
    // Pair k starts at byte 3k. For example, k = 4 reads the control from bytes 12–13 and the code
    // from byte 14. Both vectors always end up with five entries.
    for (std::size_t k = 0; k < feature1b04_detail::kCodePairs; ++k) {
        controls.push_back(wire::be16(payload, feature1b04_detail::kCodePairSize * k));
        codes.push_back(wire::byte_at(payload, feature1b04_detail::kCodePairSize * k + 2));
    }
    Producer<KeyReport>::produce(
        [controls, codes](KeyReport* subscriber) { subscriber->onKeyChange(controls, codes); },
        feature1b04_detail::kKeyChangeJob);
}

void Feature1B04SpecialKeys::produce_raw_xy(const std::vector<Byte>& payload) {
    // x comes from bytes 0–1 and y from bytes 2–3, each read by be16_signed.
    const int x = wire::be16_signed(payload, 0);
    const int y = wire::be16_signed(payload, 2);
    Producer<RawXYReport>::produce([x, y](RawXYReport* subscriber) { subscriber->onRawXY(x, y); },
                                   "Feature1B04SpecialKeys::RawXYReport::onRawXY");
}

void Feature1B04SpecialKeys::produce_raw_wheel(const std::vector<Byte>& payload) {
    const Byte head = wire::byte_at(payload, 0);
    const bool bit4 = (head & feature1b04_detail::kWheelBit4) != 0;
    const unsigned int low = head & feature1b04_detail::kLowNibble;
    // The wheel delta comes from bytes 1–2, just after the head byte.
    const int delta = wire::be16_signed(payload, 1);
    Producer<RawWheelReport>::produce(
        [bit4, low, delta](RawWheelReport* subscriber) { subscriber->onRawWheel(bit4, low, delta); },
        "Feature1B04SpecialKeys::RawWheelReport::onRawWheel");
}

void Feature1B04SpecialKeys::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                  const std::vector<Byte>& payload) {
    DEVIO_TRACE(feature1b04_detail::kTag, feature1b04_detail::kInfo,
                "Feature1B04SpecialKeys::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Only SET-reporting replies are published. Unexpected replies to any other function are only
    // traced.
    if (function != feature1b04_detail::kSetCtrlIdReporting) {
        return;
    }
    // A SET reply repeats the reporting layout: the control in bytes 0–1, flags in byte 2 and
    // remap in bytes 3–4.
    const unsigned int control = wire::be16(payload, 0);
    const Byte flags = wire::byte_at(payload, 2);
    const bool diverted = (flags & special_keys::kDivertedBit) != 0;
    const bool bit1 = (flags & feature1b04_detail::kBit1) != 0;
    const unsigned int remap = wire::be16(payload, 3);
    DEVIO_TRACE(feature1b04_detail::kTag, feature1b04_detail::kInfo,
                "sending OnKeyDiverted(swid=0x%x control=%d, diverted=%d, remap=%d)", swid, control,
                diverted ? 1 : 0, remap);
    // Argument order matters: bit1 comes before diverted, while the trace above logs only
    // diverted.
    Producer<KeyReport>::produce(
        [=](KeyReport* subscriber) { subscriber->OnKeyDiverted(swid, control, bit1, diverted, remap); },
        "Feature1B04SpecialKeys::KeyReport::OnKeyDiverted");
}

} // namespace devio
