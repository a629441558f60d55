/*
 * Creates feature objects and sends their commands. A process-wide registry maps each protocol's
 * feature ids to creator functions and feature types back to ids; create_feature falls back to a
 * plain Feature for unregistered ids. Each Feature reaches its device through a weak pointer,
 * frames requests with the device's current software id, and sends them asynchronously,
 * synchronously through the last-error record, or without reply. Incoming reports go first to
 * registered FeatureReport consumers and then to the feature's own virtual hooks.
 */
#include "devio/Source/Feature.h"

#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace feature_detail {

constexpr const char* kTag = "Feature";
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;

// Synchronous callers learn of the failure from the thread's last-error record.
void record_device_removed() {
    ErrorStatus(ErrorCode::DeviceRemoved).extract();
}

template <typename T>
future<T> device_removed() {
    // The asynchronous form fails the future with the DeviceRemoved subclass and leaves the
    // last-error record alone.
    return make_exceptional_future<T>(DevioExceptionDeviceRemoved(nullptr, 0));
}

} // namespace feature_detail

// Registry.

Feature::FeatureFactory& Feature::FeatureFactory::instance() {
    // Function-local static: built on first use, with thread-safe initialisation.
    static FeatureFactory factory;
    return factory;
}

void Feature::FeatureFactory::register_feature(const std::type_info& type, int id, FeatureCreator creator,
                                               FeatureProtocol protocol) {
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo,
                "registering feature id 0x%04x protocol %s with type %s", id, feature_protocol_name(protocol),
                type.name());
    FeatureFactory& factory = instance();
    // emplace keeps the first registration of an id or type; a later one for the same key is
    // ignored.
    factory.m_creators[protocol].emplace(id, creator);
    factory.m_ids[protocol].emplace(std::type_index(type), id);
}

std::shared_ptr<Feature> Feature::FeatureFactory::create(int id, int index, std::shared_ptr<IDevice> device,
                                                         FeatureProtocol protocol) {
    // Lookups never insert: they run concurrently once registration is over.
    const FeatureFactory& factory = instance();
    // An unknown protocol or id gives a null pointer, which create_feature answers with a generic
    // Feature.
    const auto by_protocol = factory.m_creators.find(protocol);
    if (by_protocol == factory.m_creators.end()) {
        return {};
    }
    const auto creator = by_protocol->second.find(id);
    if (creator == by_protocol->second.end()) {
        return {};
    }
    return creator->second(id, static_cast<Byte>(index), device, protocol);
}

int Feature::FeatureFactory::id_from_type(FeatureProtocol protocol, std::type_index type) {
    const FeatureFactory& factory = instance();
    const auto by_protocol = factory.m_ids.find(protocol);
    if (by_protocol != factory.m_ids.end()) {
        const auto found = by_protocol->second.find(type);
        if (found != by_protocol->second.end()) {
            return found->second;
        }
    }
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo,
                "could not find feature with protocol %s and type %s", feature_protocol_name(protocol),
                type.name());
    // Unlike create, an unknown type is an error: it throws rather than returning an id.
    throw DevioExceptionFeatureNotPresent(nullptr, 0);
}

std::shared_ptr<Feature> Feature::create_feature(int id, Byte index, std::shared_ptr<IDevice> device,
                                                 FeatureProtocol protocol) {
    // The pid is only for the trace lines; a null device reads as 0.
    const int pid = device ? device->pid() : 0;
    if (auto feature = FeatureFactory::create(id, index, device, protocol)) {
        // typeid of the object rather than the pointer names the registered subclass actually
        // made.
        const auto& made = *feature;
        DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo,
                    "for pid 0x%04x index %d feature id 0x%04x protocol %s found type %s", pid, index, id,
                    feature_protocol_name(protocol), typeid(made).name());
        return feature;
    }
    DEVIO_TRACE(
        feature_detail::kTag, feature_detail::kInfo,
        "for pid 0x%04x index %d feature id 0x%04x protocol %s could not find registered type, creating "
        "generic feature",
        pid, index, id, feature_protocol_name(protocol));
    return std::make_shared<Feature>(id, index, device, protocol);
}

int Feature::id_from_type(FeatureProtocol protocol, std::type_index type) {
    return FeatureFactory::id_from_type(protocol, type);
}

// The object.

Feature::Feature(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol)
    : m_id(id), m_index(index), m_device(std::move(device)), m_protocol(protocol) {
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo, "feature protocol for feature 0x%04x set to %s",
                m_id, feature_protocol_name(protocol));
    // When the device is already gone, the feature keeps its own job queue and m_pid is not set
    // here.
    if (auto locked = m_device.lock()) {
        // The feature's events run on the same queue as its device's.
        share_internal_job_queue(locked->internal_job_queue());
        m_pid = locked->pid();
    } else {
        DEVIO_TRACE(feature_detail::kTag, feature_detail::kError, "could not lock device");
    }
}

void Feature::set_feature_protocol(FeatureProtocol protocol) {
    m_protocol = protocol;
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo,
                "feature protocol for feature 0x%04x updated to %s", m_id, feature_protocol_name(protocol));
}

void Feature::set_table_entry(bool obsolete, bool sw_hidden, bool eng_hidden, int version) {
    m_obsolete = obsolete;
    m_sw_hidden = sw_hidden;
    m_eng_hidden = eng_hidden;
    m_version = version;
}

// On failure this records DeviceRemoved, which is how the synchronous callers below report it
// after returning false.
std::shared_ptr<IDevice> Feature::device() {
    auto locked = m_device.lock();
    if (!locked) {
        feature_detail::record_device_removed();
    }
    return locked;
}

std::shared_ptr<IFeature> Feature::as_ifeature() {
    return shared_from_this();
}

// The function byte is rebuilt from device.swid() on every call, so each command carries the
// device's current software id. A command longer than kShortReportSize gets the long report id; a
// shorter one keeps the report id request_to_self chose.
std::vector<Byte> Feature::frame(IDevice& device, int function, const std::vector<Byte>& params) const {
    std::vector<Byte> command =
        hidpp::request_to_self(m_index, hidpp::function_byte(function, device.swid()), params);
    // The transport fills the report up to its size; only the report id follows the length.
    if (command.size() > hidpp::kShortReportSize) {
        command[hidpp::kReportIdByte] = hidpp::kLongReportId;
    }
    return command;
}

bool Feature::createFeatureCommand(int function, const std::vector<Byte>& params, std::vector<Byte>& out) {
    auto locked = device();
    if (!locked) {
        return false;
    }
    out = frame(*locked, function, params);
    return true;
}

future<std::vector<Byte>> Feature::send(int function, const std::vector<Byte>& params, Cached cached,
                                        MatchFunction match_function, std::vector<unsigned int> match_indices,
                                        int priority, RequestOptions options) {
    // Locked directly rather than through device(), so an asynchronous failure does not touch the
    // last-error record.
    auto locked = m_device.lock();
    if (!locked) {
        return feature_detail::device_removed<std::vector<Byte>>();
    }
    const auto command = frame(*locked, function, params);
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo,
                "-api- pid=0x%04x, feature index 0x%02x (id 0x%04x), sending command 0x%01x", m_pid, m_index,
                m_id, function);
    auto response =
        locked->send(command, cached, match_indices, std::move(match_function), priority, options);
    response.on(immediate());
    return response.then(
        [](future<std::vector<Byte>> answered) {
            // get() rethrows a failed send, so the returned future fails the same way. A response
            // of kHeaderSize bytes or fewer gives an empty payload; a longer one gives the bytes
            // after the header.
            const std::vector<Byte> bytes = answered.get();
            if (bytes.size() <= hidpp::kHeaderSize) {
                return std::vector<Byte>{};
            }
            return std::vector<Byte>(bytes.begin() + hidpp::kHeaderSize, bytes.end());
        },
        "extract feature payload from device response");
}

bool Feature::sendFeatureCommand(int function, const std::vector<Byte>& params, std::vector<Byte>& out,
                                 Cached cached) {
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo, "Feature id 0x%04x sending command", m_id);
    // PadToCaller grows a short payload to the size out had on entry; the match variant below
    // returns the payload as received.
    return send_synchronously(function, params, out, cached, {}, AnswerSize::PadToCaller);
}

bool Feature::sendFeatureCommandWithMatch(int function, const std::vector<Byte>& params,
                                          std::vector<Byte>& out, Cached cached,
                                          std::vector<unsigned int> match_indices) {
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo, "Feature id 0x%04x sending command with match",
                m_id);
    return send_synchronously(function, params, out, cached, match_indices, AnswerSize::Exact);
}

bool Feature::send_synchronously(int function, const std::vector<Byte>& params, std::vector<Byte>& out,
                                 Cached cached, const std::vector<unsigned int>& match_indices,
                                 AnswerSize size) {
    auto locked = device();
    if (!locked) {
        return false;
    }
    const auto command = frame(*locked, function, params);
    std::vector<Byte> response;
    // A failed send returns false with out untouched.
    if (!locked->sendSynchronousCommand(command, response, cached, match_indices)) {
        return false;
    }
    // A response shorter than a short report is refused with CommandResponseTooShort before any
    // byte of it is indexed.
    if (response.size() < hidpp::kShortReportSize) {
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return false;
    }
    // The software id is read again: an answer under an id the device has since left is not ours.
    if (response[hidpp::kSubIdByte] != command[hidpp::kSubIdByte] ||
        response[hidpp::kFunctionByte] != hidpp::function_byte(function, locked->swid())) {
        ErrorStatus(ErrorCode::Failure, "response does not match command").extract();
        return false;
    }
    std::vector<Byte> payload(response.begin() + hidpp::kHeaderSize, response.end());
    // Example: out holds 16 bytes on entry and the device answers with 12 after the header;
    // PadToCaller returns 16 bytes, the last 4 zero, while Exact returns 12. A payload longer than
    // out is never cut.
    if (size == AnswerSize::PadToCaller && payload.size() < out.size()) {
        payload.resize(out.size(), Byte{0});
    }
    out = std::move(payload);
    return true;
}

future<void> Feature::sendFeatureCommandNoReply(int function, const std::vector<Byte>& params) {
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo,
                "Feature id 0x%04x sending command not expecting reply", m_id);
    auto locked = m_device.lock();
    if (!locked) {
        return feature_detail::device_removed<void>();
    }
    // The caller gets the device's future as is; this feature adds no continuation.
    return locked->sendCommandNoReply(frame(*locked, function, params));
}

// The default hooks do nothing; subclasses override them to act on reports.
void Feature::onFeatureReport(int /*function*/, const std::vector<Byte>& /*payload*/) {}

void Feature::onUnexpectedResponse(unsigned int /*function*/, unsigned int /*swid*/,
                                   const std::vector<Byte>& /*payload*/) {}

void Feature::processFeatureReport(int function, const std::vector<Byte>& payload) {
    // The function and a copy of the payload are captured, so delivery does not depend on the
    // caller's buffer; the consumers are called before this feature's own hook.
    Producer<IIFeature::FeatureReport>::produce(
        [function, payload](IIFeature::FeatureReport* target) { target->onFeatureReport(function, payload); },
        "Feature::FeatureReport::onFeatureReport");
    onFeatureReport(function, payload);
}

void Feature::processUnexpectedResponse(unsigned int function, unsigned int swid,
                                        const std::vector<Byte>& payload) {
    Producer<IIFeature::FeatureReport>::produce(
        [function, swid, payload](IIFeature::FeatureReport* target) {
            target->onUnexpectedResponse(function, swid, payload);
        },
        "Feature::FeatureReport::onUnexpectedResponse");
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo, "Feature id 0x%04x received unexpected response",
                m_id);
    onUnexpectedResponse(function, swid, payload);
}

// A feature already marked configured returns true without contacting the device. Otherwise the
// result is whether the device accepted the write, while m_configured follows the device's own
// configured state, so it can stay false after a successful write and the next call tries again.
bool Feature::set_configured() {
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo, "Feature id 0x%04x called set_configured", m_id);
    if (m_configured) {
        return true;
    }
    DEVIO_TRACE(feature_detail::kTag, feature_detail::kInfo, "Changing device state to configured");
    auto locked = device();
    if (!locked) {
        return false;
    }
    const bool written = locked->set_configured(shared_from_this());
    m_configured = locked->configured();
    return written;
}

} // namespace devio
