/*
 * Holds one HID++ command for a device together with the state of its answer: the command bytes,
 * which response bytes must echo it, whether the answer may be cached, the response, its error and
 * a promise that delivers the outcome. Incoming reports are tested with matches_response, the
 * chosen one is stored with set_response, and start_continuation then fulfils the promise with the
 * response or an exception built from the errcode fields. result() is where a stored response
 * becomes success or failure, and set_response, wait and start_continuation all go through it.
 * While sensitive() holds, the request is never cached and its bytes are traced only in shortened
 * form.
 */
#include "devio/Source/DeviceRequest.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/ErrorByteMap.h"
#include "devio/Source/Hex.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace device_request_detail {

constexpr const char* kTag = "DeviceRequest";
constexpr unsigned kVerbose = 4;
constexpr unsigned kInfo = 2;
constexpr std::size_t kWhatBufferSize = 100;
constexpr std::size_t kPingByteVerpp = 4;
constexpr std::size_t kPingByteHpp20 = 6;
// A ping byte position counted from the end of the header. matchCmdPayload adds kHeaderSize back,
// so index kPingMatchIndex compares byte kPingByteHpp20, that is byte 6.
constexpr unsigned int kPingMatchIndex = kPingByteHpp20 - hidpp::kHeaderSize;

const char* yes_no(Cached cached) {
    return cached == Cached::Yes ? "Yes" : "No";
}

} // namespace device_request_detail

// The cache flag is lowered in two steps after construction, and sensitive() wins over the
// caller's choice.
DeviceRequest::DeviceRequest(const std::vector<Byte>& command, Cached cached,
                             std::vector<unsigned int> match_indices, FeatureProtocol protocol,
                             RequestOptions options)
    : m_command(command), m_cached(cached),
      m_match_indices(std::move(match_indices)), m_error{ErrorCode::Success}, m_options(options),
      m_protocol(protocol) {
    if (GetLoggingEnabled()) {
        std::string data = hex_bytes_lowercase(m_command.data(), traceable_size(m_command));
        DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                    "DeviceRequest %p created, data %s, Cached=%s", static_cast<void*>(this), data.c_str(),
                    device_request_detail::yes_no(cached));
    }
    // Register accesses and error sub-ids are never cached.
    if (m_cached == Cached::Yes && m_command.size() > hidpp::kSubIdByte &&
        (m_command[hidpp::kSubIdByte] & hidpp::kRegisterAccessMask) != 0) {
        // A command too short to have a sub-id byte skips this check and keeps its flag.
        m_cached = Cached::No;
        DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                    "DeviceRequest failed cache sanity check, Cached set to No");
    }
    // The response cache is written to disk: a secret must never reach it.
    if (sensitive()) {
        m_cached = Cached::No;
    }
}

DeviceRequest::~DeviceRequest() {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p destructed",
                static_cast<void*>(this));
}

// For a sensitive command, at most the header bytes are shown. For example, a 20-byte sensitive
// command traces min(20, kHeaderSize) bytes, while a normal one traces all 20.
std::size_t DeviceRequest::traceable_size(const std::vector<Byte>& bytes) const {
    return sensitive() ? std::min(bytes.size(), hidpp::kHeaderSize) : bytes.size();
}

std::shared_ptr<DeviceRequest> DeviceRequest::sft() {
    return shared_from_this();
}

future<std::vector<Byte>> DeviceRequest::get_future() {
    return m_promise.get_future();
}

std::shared_ptr<DeviceRequest> DeviceRequest::build_ping_request(int swid, int ping_data,
                                                                 FeatureProtocol protocol) {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                "DeviceRequest %p build_ping_request", static_cast<void*>(this));
    const Byte ping = static_cast<Byte>(ping_data);
    // A zero-filled short report. Only the report id, device index, root sub-id, function byte and
    // one ping byte get set; the rest stays 0.
    std::vector<Byte> report(hidpp::kShortReportSize, Byte{0});
    report[hidpp::kReportIdByte] = hidpp::kShortReportId;
    report[hidpp::kDeviceIndexByte] = hidpp::kDeviceIndexSelf;
    report[hidpp::kSubIdByte] = 0x00; // Root feature
    // 0x10 is OR'ed with swid masked by kSwidMask, so bits of swid outside the mask are dropped.
    report[hidpp::kFunctionByte] =
        static_cast<Byte>(0x10 | (swid & hidpp::kSwidMask)); // get protocol version
    // Verpp puts the ping at byte 4 but gives no match indices, so any answer with the same header
    // matches.
    if (protocol == FeatureProtocol::Verpp) {
        report[device_request_detail::kPingByteVerpp] = ping;
        return std::make_shared<DeviceRequest>(report, Cached::No, std::vector<unsigned int>{}, protocol,
                                               RequestOptions::None);
    }
    if (protocol == FeatureProtocol::Hpp20) {
        // Only the answer that echoes the ping byte matches.
        report[device_request_detail::kPingByteHpp20] = ping;
        return std::make_shared<DeviceRequest>(
            report, Cached::No, std::vector<unsigned int>{device_request_detail::kPingMatchIndex},
            FeatureProtocol::Hpp20, RequestOptions::None);
    }
    // Any other protocol gets no ping byte and no match indices.
    return std::make_shared<DeviceRequest>(report, Cached::No, std::vector<unsigned int>{}, protocol,
                                           RequestOptions::None);
}

const std::vector<Byte>& DeviceRequest::command() const {
    return m_command;
}

// Built lazily from the bytes after the header and kept until update() clears it. A command no
// longer than the header gives an empty payload, so the check runs again on each call.
const std::vector<Byte>& DeviceRequest::command_payload() {
    if (m_command_payload.empty() && m_command.size() > hidpp::kHeaderSize) {
        m_command_payload.assign(m_command.begin() + hidpp::kHeaderSize, m_command.end());
    }
    return m_command_payload;
}

void DeviceRequest::update(const std::shared_ptr<IDeviceRequest>& newer) {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p updated",
                static_cast<void*>(this));
    m_command = newer->command();
    m_command_payload.clear();
}

// Keeps the function bits and replaces only the swid bits. A command shorter than the header is
// left unchanged.
void DeviceRequest::set_swid(unsigned int swid) {
    if (m_command.size() >= hidpp::kHeaderSize) {
        m_command[hidpp::kFunctionByte] = static_cast<Byte>(
            (m_command[hidpp::kFunctionByte] & hidpp::kFunctionMask) | (swid & hidpp::kSwidMask));
    }
}

void DeviceRequest::set_cached(Cached cached) {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                "DeviceRequest %p set_cached %d", static_cast<void*>(this), static_cast<int>(cached));
    // sensitive() overrides the argument, as it does in the constructor.
    m_cached = sensitive() ? Cached::No : cached;
}

void DeviceRequest::set_as_original_cmd(bool original) {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                "DeviceRequest %p set_as_original_cmd", static_cast<void*>(this));
    m_original_cmd = original;
}

// Error reports are checked first. One matches when the bytes at kErrorRequestSubIdByte and
// kErrorRequestFunctionByte repeat this command's sub-id and function byte and the device index
// fits. Only after that is a normal answer matched by header and payload.
bool DeviceRequest::matches_response(const std::vector<Byte>& report) const {
    const bool command_has_header = m_command.size() >= hidpp::kHeaderSize;
    if (report.size() >= hidpp::kMinErrorReportSize && command_has_header) {
        const bool repeats_request =
            report[hidpp::kErrorRequestSubIdByte] == m_command[hidpp::kSubIdByte] &&
            report[hidpp::kErrorRequestFunctionByte] == m_command[hidpp::kFunctionByte];
        const Byte report_index = report[hidpp::kDeviceIndexByte];
        const Byte command_index = m_command[hidpp::kDeviceIndexByte];
        if (report[hidpp::kSubIdByte] == ErrorByteMap::kHpp20ErrorReport && repeats_request &&
            report_index == command_index) {
            return true;
        }
        // A receiver answers HID++ 1.0 errors for itself with index 0.
        if (report[hidpp::kSubIdByte] == ErrorByteMap::kHpp10ErrorReport && repeats_request &&
            (report_index == command_index ||
             (report_index == 0x00 && command_index == hidpp::kDeviceIndexSelf))) {
            return true;
        }
    }
    // An empty command or an empty report never matches as a normal answer.
    if (m_command.empty() || report.empty()) {
        return false;
    }
    return matchCmdHeader(report) && matchCmdPayload(report);
}

bool DeviceRequest::matchCmdHeader(const std::vector<Byte>& report) const {
    using hidpp::byte_at;
    // Bytes from kDeviceIndexByte to the end of the header must be equal. Bytes before
    // kDeviceIndexByte are not compared.
    for (std::size_t i = hidpp::kDeviceIndexByte; i < hidpp::kHeaderSize; ++i) {
        if (byte_at(report, i) != byte_at(m_command, i)) {
            return false;
        }
    }
    return true;
}

bool DeviceRequest::matchCmdPayload(const std::vector<Byte>& report) const {
    using hidpp::byte_at;
    // Only the listed payload bytes are compared. With no indices, all_of is true, so the header
    // decides alone.
    return std::all_of(m_match_indices.begin(), m_match_indices.end(), [&](unsigned int index) {
        const std::size_t position = std::size_t{index} + hidpp::kHeaderSize;
        return byte_at(report, position) == byte_at(m_command, position);
    });
}

void DeviceRequest::set_response(const std::vector<Byte>& report) {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p set_response",
                static_cast<void*>(this));
    // The response is stored before result() judges it. On failure, capture_error copies the
    // errcode fields into m_error, which result() checks first.
    m_response = report;
    if (!result()) {
        capture_error();
    }
}

const std::vector<Byte>& DeviceRequest::response() const {
    return m_response;
}

// Pads the response with zeros to at least n bytes so callers can read up to index n - 1. For
// example, a 7-byte response asked for n = 20 gains 13 zero bytes. A longer response is left as
// is.
const std::vector<Byte>& DeviceRequest::response(unsigned int n) {
    if (m_response.size() < n) {
        m_response.resize(n, Byte{0});
    }
    return m_response;
}

std::vector<Byte> DeviceRequest::response_payload() const {
    // A response no longer than the header has no payload.
    if (m_response.size() <= hidpp::kHeaderSize) {
        return {};
    }
    return std::vector<Byte>(m_response.begin() + hidpp::kHeaderSize, m_response.end());
}

// The checks run in this order. A stored error fails first. A response shorter than the header
// counts as success for now. Then ErrorByteMap decides from protocol, sub-id and error byte
// whether this is an error report. Only failures found here write errcode, errcode_str and
// errcode_sys.
bool DeviceRequest::result() {
    if (!m_error.extract()) {
        return false;
    }
    if (m_response.size() < hidpp::kHeaderSize) {
        return true; // no response yet
    }
    const Byte sub_id = m_response[hidpp::kSubIdByte];
    const Byte error_byte = hidpp::byte_at(m_response, hidpp::kErrorCodeByte);
    const auto code = ErrorByteMap::error_code(m_protocol, sub_id, error_byte);
    if (!code) {
        return true;
    }
    // An error report always fails the request, also with error byte 0.
    if (m_response.size() <= hidpp::kErrorCodeByte) {
        // An error report that ends before the error code byte gets CommandResponseTooShort with
        // system code 0.
        errcode = ErrorCode::CommandResponseTooShort;
        errcode_str = "error report without error code";
        errcode_sys = 0;
        return false;
    }
    // Otherwise the mapped code is kept, with the raw error byte as the system code and no text.
    errcode = *code;
    errcode_str = nullptr;
    errcode_sys = error_byte;
    return false;
}

void DeviceRequest::capture_error() {
    m_error = ErrorStatus{errcode, errcode_str, errcode_sys};
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                    "DeviceRequest %p capture_error %s", static_cast<void*>(this), errstring().c_str());
    }
}

void DeviceRequest::set_error(ErrorCode code) {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p set_error %s",
                static_cast<void*>(this), error_code_name(code));
    m_error = ErrorStatus{code};
}

void DeviceRequest::clear_error() {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p clear_error",
                static_cast<void*>(this));
    m_error = ErrorStatus{ErrorCode::Success};
}

void DeviceRequest::start() {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p start",
                static_cast<void*>(this));
    m_started.exchange(true);
}

void DeviceRequest::complete() {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p complete",
                static_cast<void*>(this));
    m_completed.exchange(true);
}

void DeviceRequest::cancel() {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p cancel",
                static_cast<void*>(this));
    m_cancelled.exchange(true);
}

bool DeviceRequest::cancelled() const {
    return m_cancelled.load();
}

bool DeviceRequest::completed() const {
    return m_completed.load();
}

// Returns 2 once completed, whether or not start() was called; otherwise 1 once started; otherwise
// 0.
int DeviceRequest::status() const {
    if (m_completed.load()) {
        return 2;
    }
    return m_started.load() ? 1 : 0;
}

bool DeviceRequest::wait() {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p wait enter",
                static_cast<void*>(this));
    try {
        // wait(), not get(): get() would move the response out of the state other futures share.
        auto fulfilled = get_future();
        fulfilled.wait();
        fulfilled.ignore();
    } catch (...) {
    }
    // The outcome comes from result(), not from the future. An exception from waiting is
    // swallowed, and the stored response and error decide.
    const bool outcome = result();
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose, "DeviceRequest %p wait exit %d",
                static_cast<void*>(this), outcome ? 1 : 0);
    return outcome;
}

const char* DeviceRequest::what() {
    // One buffer per thread: requests are described from several threads at once.
    thread_local char text[device_request_detail::kWhatBufferSize];
    // At most kMaxWhatBytes bytes, and for a sensitive command no more than the header.
    const std::size_t count = std::min(traceable_size(m_command), hidpp::kMaxWhatBytes);
    char* out = text;
    for (std::size_t i = 0; i < count; ++i) {
        // Each byte becomes two upper-case hex digits, separated by single spaces. For example,
        // bytes 0x10, 0xFF, 0x00 give "10 FF 00".
        const int written = std::snprintf(out, text + sizeof(text) - out, i == 0 ? "%02X" : " %02X",
                                          static_cast<unsigned>(m_command[i]));
        out += written;
    }
    *out = '\0';
    // The text lives in the calling thread's buffer and is overwritten by that thread's next
    // what().
    return text;
}

void DeviceRequest::start_continuation(std::shared_ptr<DeviceRequest> self) {
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                "DeviceRequest %p start_continuation enter", static_cast<void*>(this));
    // On success the promise gets the response. A sensitive response traces only its first four
    // bytes.
    if (result()) {
        if (GetLoggingEnabled()) {
            using hidpp::byte_at;
            const auto& r = m_response;
            if (sensitive()) {
                DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kInfo,
                            "DeviceRequest setting promise to %02X %02X %02X %02X (parameters hidden)",
                            byte_at(r, 0), byte_at(r, 1), byte_at(r, 2), byte_at(r, 3));
            } else {
                DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kInfo,
                            "DeviceRequest setting promise to %02X %02X %02X %02X %02X %02X %02X...",
                            byte_at(r, 0), byte_at(r, 1), byte_at(r, 2), byte_at(r, 3), byte_at(r, 4),
                            byte_at(r, 5), byte_at(r, 6));
            }
        }
        m_promise.set_value(m_response);
    } else {
        // On failure the exception is built from errcode, errcode_str and errcode_sys as they
        // stand.
        ErrorStatus status{errcode, errcode_str, errcode_sys};
        m_promise.set_exception(DevioExceptionFactory::create(status));
    }
    DEVIO_TRACE(device_request_detail::kTag, device_request_detail::kVerbose,
                "DeviceRequest %p start_continuation exit", static_cast<void*>(this));
    (void)self;
}

} // namespace devio
