/*
 * Drives the LEDs of feature 0x1300: it counts them, reads each LED's info, state and non-volatile
 * config, and switches software control and sets state and config. Four functions turn LED types,
 * capability masks, states and configs into names. Every call that takes an index first passes it
 * through index_refused. Most calls go through read, which sends, checks a minimum reply length
 * and traces which of the two steps failed. Setting a state builds its parameter bytes in
 * state_params and sends them through sendFeatureCommand, or, for the no-wait and async forms,
 * through sendState, which hands same_led to send.
 */
#include "devio/Source/Features/Feature1300LEDControl.h"

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1300, regHIDPP200x1300, IFeature1300LEDControl, 0x1300,
                   Feature1300LEDControl, FeatureProtocol::Hpp20)

namespace feature1300_detail {

constexpr const char* kTag = "Feature1300LEDControl";
constexpr unsigned kDebug = 3;

constexpr int kGetLEDCount = 0;
constexpr int kGetLEDInfo = 1;
constexpr int kHasSWControl = 2;
constexpr int kSetSWControl = 3;
constexpr int kGetLEDState = 4;
constexpr int kSetLEDState = 5;
constexpr int kGetNvConfig = 6;
constexpr int kSetNvConfig = 7;

// GetLEDInfo needs six bytes; the state and the non-volatile config need two, of which byte 1 is
// read.
constexpr std::size_t kInfoSize = 6;
constexpr std::size_t kStateMinimum = 2;
// A shorter state reply is zero-padded to this size before GetLEDStateAdditionalInfo reads bytes 3
// to 5.
constexpr std::size_t kAdditionalInfoSize = 6;
constexpr Byte kExtraPresent = 1;

// Each table is indexed by a device value or a bit number, so its order is part of the decoding.
// kNvConfigNames has None at both 0 and 3, and each of kCapabilityNames ends in a space.
constexpr const char* kTypeNames[] = {"Unknown", "Battery", "DPI", "Profile", "Logo", "Cosmetic"};
constexpr const char* kCapabilityNames[] = {"Off ",     "On ",       "Blink ",     "Traveling ",
                                            "RampUp ",  "RampDown ", "HeartBeat ", "Breathing "};
constexpr const char* kStateNames[] = {"Off", "On", "Blink", "Traveling", "RampUp", "RampDown", "HeartBeat", "Breathing"};
constexpr const char* kNvConfigNames[] = {"None", "AlwaysOff", "AlwaysOn", "None", "OnThenOff"};

template <typename... Args>
void trace(const char* signature, const char* format, Args... args) {
    if (GetLoggingEnabled()) {
        xTrace2a(kTag, kDebug, signature, format, args...);
    }
}

// A negative index is refused before anything is sent.
bool index_refused(int index, const char* name, const char* signature) {
    // Only negatives are refused. An index above 255 passes and is cut to its low byte by the
    // later Byte cast, so 257 addresses LED 1.
    if (index >= 0) {
        return false;
    }
    trace(signature, "Feature1300LEDControl::%s has invalid index", name);
    // The error goes through ErrorStatus with Hpp20InvalidArgument before the refusal is reported.
    ErrorStatus(ErrorCode::Hpp20InvalidArgument).extract();
    return true;
}

// Index, state, then the three parameters: 9 bytes, so a long report.
std::vector<Byte> state_params(int index, LEDState state, int param1, int param2, int param3) {
    // One index byte, then state and the three parameters through append_be16 each: 1 + 4 × 2
    // bytes.
    std::vector<Byte> params{static_cast<Byte>(index)};
    for (const unsigned value : {static_cast<unsigned>(state), static_cast<unsigned>(param1),
                                 static_cast<unsigned>(param2), static_cast<unsigned>(param3)}) {
        wire::append_be16(params, value);
    }
    return params;
}

// A waiting set-state request for the same LED (first byte) takes the newest bytes.
bool same_led(const std::vector<Byte>& queued, const std::vector<Byte>& added) {
    // An empty vector on either side never matches.
    return !queued.empty() && !added.empty() && queued[0] == added[0];
}

} // namespace feature1300_detail

const char* IFeature1300LEDControl::LEDTypeToString(LEDType type) {
    const auto value = static_cast<std::uint32_t>(type);
    // A value past the table, such as 6, falls back to Unknown.
    return value < std::size(feature1300_detail::kTypeNames) ? feature1300_detail::kTypeNames[value]
                                                             : feature1300_detail::kTypeNames[0];
}

std::string IFeature1300LEDControl::LEDCapabilityToString(int mask) {
    std::string names;
    // Bits 8 and up are never looked at. Example: mask 0x05 gives "Off Blink ", with the trailing
    // space.
    for (unsigned bit = 0; bit < std::size(feature1300_detail::kCapabilityNames); ++bit) {
        if ((static_cast<unsigned>(mask) >> bit & 1u) != 0) {
            names += feature1300_detail::kCapabilityNames[bit];
        }
    }
    return names;
}

const char* IFeature1300LEDControl::LEDStateToString(LEDCapability state) {
    // The state must be exactly one power of two from 2 to 128. A state of 4 gives Blink, while 0,
    // 1 and any value with two bits set, such as 6, give Off.
    for (unsigned bit = 1; bit < std::size(feature1300_detail::kStateNames); ++bit) {
        if (static_cast<std::uint32_t>(state) == 1u << bit) {
            return feature1300_detail::kStateNames[bit];
        }
    }
    return feature1300_detail::kStateNames[0];
}

const char* IFeature1300LEDControl::LEDNvConfigToString(int config) {
    // Values 0 to 4 map by index, so 2 is AlwaysOn; negatives and values of 5 or more give None.
    return config >= 0 && static_cast<std::size_t>(config) < std::size(feature1300_detail::kNvConfigNames)
               ? feature1300_detail::kNvConfigNames[config]
               : feature1300_detail::kNvConfigNames[0];
}

bool Feature1300LEDControl::read(int function, const std::vector<Byte>& params, std::size_t minimum,
                                 std::vector<Byte>& reply, const char* name, const char* signature) {
    // A failed send and a short answer trace different messages, so the log tells which step
    // failed; a minimum of 0 accepts any answer.
    if (!sendFeatureCommand(function, params, reply, Cached::No)) {
        feature1300_detail::trace(signature, "Feature1300LEDControl::%s failed", name);
        return false;
    }
    if (!wire::has_minimum(reply, minimum)) {
        feature1300_detail::trace(signature, "Feature1300LEDControl::%s response too short", name);
        return false;
    }
    return true;
}

bool Feature1300LEDControl::GetLEDCount(int& count) {
    std::vector<Byte> reply;
    if (!read(feature1300_detail::kGetLEDCount, {}, 1, reply, "GetLEDCount", __PRETTY_FUNCTION__)) {
        return false;
    }
    // The count is the first byte, 0 to 255.
    count = reply[0];
    return true;
}

bool Feature1300LEDControl::GetLEDInfo(int index, LEDInfo& info) {
    constexpr const char* kName = "GetLEDInfo";
    std::vector<Byte> reply;
    if (feature1300_detail::index_refused(index, kName, __PRETTY_FUNCTION__) ||
        !read(feature1300_detail::kGetLEDInfo, {static_cast<Byte>(index)}, feature1300_detail::kInfoSize,
              reply, kName, __PRETTY_FUNCTION__)) {
        return false;
    }
    // Bytes 3 and 4 form the capability mask through wire::be16; byte 5 is the non-volatile config
    // mask.
    info.index = reply[0];
    info.type = reply[1];
    info.physicalLEDs = reply[2];
    info.capabilities = wire::be16(reply, 3);
    info.nvCapabilities = reply[5];
    // Checked before the names are built, so LEDCapabilityToString's string is not made with
    // logging off.
    if (GetLoggingEnabled()) {
        feature1300_detail::trace(
            __PRETTY_FUNCTION__, "LED[%d]: type=%s physicalLEDs=%d capabilities=( %s) nvCapabilities=%s",
            info.index, LEDTypeToString(static_cast<LEDType>(info.type)), info.physicalLEDs,
            LEDCapabilityToString(info.capabilities).c_str(), LEDNvConfigToString(info.nvCapabilities));
    }
    return true;
}

bool Feature1300LEDControl::HasSWControl(bool& on) {
    std::vector<Byte> reply;
    if (!read(feature1300_detail::kHasSWControl, {}, 1, reply, "HasSWControl", __PRETTY_FUNCTION__)) {
        return false;
    }
    on = reply[0] != 0;
    return true;
}

bool Feature1300LEDControl::SetSWControl(bool on) {
    std::vector<Byte> reply;
    return read(feature1300_detail::kSetSWControl, {static_cast<Byte>(on ? 1 : 0)}, 0, reply, "SetSWControl",
                __PRETTY_FUNCTION__);
}

bool Feature1300LEDControl::GetLEDState(int index, LEDState& state) {
    constexpr const char* kName = "GetLEDState";
    std::vector<Byte> reply;
    if (feature1300_detail::index_refused(index, kName, __PRETTY_FUNCTION__) ||
        !read(feature1300_detail::kGetLEDState, {static_cast<Byte>(index)}, feature1300_detail::kStateMinimum,
              reply, kName, __PRETTY_FUNCTION__)) {
        return false;
    }
    // Byte 0 of the answer is not read.
    state = static_cast<LEDState>(reply[1]);
    return true;
}

bool Feature1300LEDControl::GetLEDStateAdditionalInfo(int index, LEDState& state, int& stateParam,
                                                      bool& extraPresent, int& extraValue) {
    // Traces under GetLEDState's name, as it sends the same function.
    constexpr const char* kName = "GetLEDState";
    std::vector<Byte> reply;
    if (feature1300_detail::index_refused(index, kName, __PRETTY_FUNCTION__) ||
        !read(feature1300_detail::kGetLEDState, {static_cast<Byte>(index)}, feature1300_detail::kStateMinimum,
              reply, kName, __PRETTY_FUNCTION__)) {
        return false;
    }
    // Example: a two-byte answer is padded with zeros from byte 2 on, giving stateParam 0,
    // extraPresent false and extraValue 0; byte 2 is never read.
    reply.resize(std::max(reply.size(), feature1300_detail::kAdditionalInfoSize), 0);
    state = static_cast<LEDState>(reply[1]);
    stateParam = reply[3];
    // Only exactly 1 counts as present; any other byte leaves extraValue at 0.
    extraPresent = reply[4] == feature1300_detail::kExtraPresent;
    extraValue = extraPresent ? reply[5] : 0;
    return true;
}

future<std::vector<Byte>> Feature1300LEDControl::sendState(int index, LEDState state, int param1, int param2,
                                                           int param3) {
    // The request goes through send with same_led passed in, which the waiting path of SetLEDState
    // does not use.
    return send(feature1300_detail::kSetLEDState,
                feature1300_detail::state_params(index, state, param1, param2, param3), Cached::No,
                feature1300_detail::same_led, {}, 0, RequestOptions::None);
}

bool Feature1300LEDControl::SetLEDState(int index, LEDState state, int param1, int param2, int param3,
                                        bool noWait) {
    if (feature1300_detail::index_refused(index, "SetLEDState", __PRETTY_FUNCTION__)) {
        return false;
    }
    if (noWait) {
        // Nobody waits for the reply or sees its failure.
        sendState(index, state, param1, param2, param3).ignore();
        return true;
    }
    // The waiting path sends the same parameter bytes through sendFeatureCommand and returns its
    // result.
    std::vector<Byte> reply;
    return sendFeatureCommand(feature1300_detail::kSetLEDState,
                              feature1300_detail::state_params(index, state, param1, param2, param3), reply,
                              Cached::No);
}

bool Feature1300LEDControl::GetNvConfig(int index, LEDNvConfig& config) {
    constexpr const char* kName = "GetNvConfig";
    std::vector<Byte> reply;
    if (feature1300_detail::index_refused(index, kName, __PRETTY_FUNCTION__) ||
        !read(feature1300_detail::kGetNvConfig, {static_cast<Byte>(index)}, feature1300_detail::kStateMinimum,
              reply, kName, __PRETTY_FUNCTION__)) {
        return false;
    }
    // Byte 1 of the answer is the config; byte 0 is not read.
    config = static_cast<LEDNvConfig>(reply[1]);
    return true;
}

bool Feature1300LEDControl::SetNvConfig(int index, LEDNvConfig config) {
    constexpr const char* kName = "SetNvConfig";
    std::vector<Byte> reply;
    // Sends the index byte and the config byte, and accepts an answer of any length.
    return !feature1300_detail::index_refused(index, kName, __PRETTY_FUNCTION__) &&
           read(feature1300_detail::kSetNvConfig, {static_cast<Byte>(index), static_cast<Byte>(config)}, 0,
                reply, kName, __PRETTY_FUNCTION__);
}

future<void> Feature1300LEDControl::SetLEDState_Async(int index, LEDState state, int param1, int param2,
                                                      int param3) {
    // index_refused has already traced and raised its error; the caller also gets a future that
    // fails with DevioExceptionHpp20InvalidArgument.
    if (feature1300_detail::index_refused(index, "SetLEDState", __PRETTY_FUNCTION__)) {
        return make_exceptional_future<void, DevioExceptionHpp20InvalidArgument>(
            DevioExceptionHpp20InvalidArgument(nullptr, 0));
    }
    auto reply = sendState(index, state, param1, param2, param3);
    reply.on(immediate());
    // The continuation only calls get on the answer and drops its bytes, so the returned future
    // carries no data.
    return reply.then([](future<std::vector<Byte>> answered) { answered.get(); },
                      "decoding Feature1300LEDControl::SetLedStateAsync response");
}

} // namespace devio
