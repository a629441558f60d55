/*
 * Answers HID++ function calls for the five feature ids listed in serves, using name,
 * friendly-name, timeout, identifier and accessory state that tests set. answer() takes the mutex
 * and dispatches by feature id to one handler per feature. Each handler maps a function number and
 * parameters to a reply payload, and returns nullopt for an unknown function. Discovery of
 * sub-devices appends one announcement payload per accessory to the caller's vector and
 * acknowledges with an empty reply. Every setter and reader locks the same mutex, so tests can
 * change state while the device answers.
 */
#include "support/SimulatedCoreFeatures.h"

#include <algorithm>
#include <utility>

namespace testsupport {

namespace simulated_core_features_detail {

constexpr std::uint16_t kDeviceNameId = 0x0005;
constexpr std::uint16_t kFriendlyNameId = 0x0007;
constexpr std::uint16_t kKeepAliveId = 0x0008;
constexpr std::uint16_t kSubdevicesId = 0x0009;
constexpr std::uint16_t kCryptoIdentifierId = 0x0021;

constexpr std::size_t kNameChunk = 16;
// One byte of each friendly-name reply carries the echoed index, so 15 characters fill the other
// 15 of 16 bytes.
constexpr std::size_t kFriendlyChunk = 15;
// The identifier is read in two 16-byte halves, 32 bytes in all.
constexpr std::size_t kIdentifierHalf = 16;
// An accessory counts as present for hasAccessory only when this bit is set in its flags.
constexpr std::uint8_t kOnBit = 0x80;

using Bytes = SimulatedCoreFeatures::Bytes;

// Missing parameters read as 0, so a call without parameters starts at index 0.
std::uint8_t byteAt(const Bytes& bytes, std::size_t i) {
    return i < bytes.size() ? bytes[i] : 0;
}

// Up to `size` bytes of `text` from `at` on.
Bytes slice(const std::string& text, std::size_t at, std::size_t size) {
    // An index at or past the end gives an empty chunk. For example, "Mouse" from 3 with size 16
    // gives "se".
    if (at >= text.size()) {
        return {};
    }
    const auto from = text.begin() + static_cast<std::ptrdiff_t>(at);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(std::min(size, text.size() - at)));
}

// High byte first.
void appendBe16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

} // namespace simulated_core_features_detail

bool SimulatedCoreFeatures::serves(std::uint16_t feature_id) {
    return feature_id == simulated_core_features_detail::kDeviceNameId ||
           feature_id == simulated_core_features_detail::kFriendlyNameId ||
           feature_id == simulated_core_features_detail::kKeepAliveId ||
           feature_id == simulated_core_features_detail::kSubdevicesId ||
           feature_id == simulated_core_features_detail::kCryptoIdentifierId;
}

std::optional<SimulatedCoreFeatures::Bytes> SimulatedCoreFeatures::answer(std::uint16_t feature_id,
                                                                          std::uint8_t function,
                                                                          const Bytes& params,
                                                                          std::vector<Bytes>& announcements) {
    std::lock_guard lock(m_mutex);
    switch (feature_id) {
    case simulated_core_features_detail::kDeviceNameId:
        return nameAndType(function, params);
    case simulated_core_features_detail::kFriendlyNameId:
        return friendlyNameFunction(function, params);
    case simulated_core_features_detail::kKeepAliveId:
        return keepAlive(function, params);
    case simulated_core_features_detail::kCryptoIdentifierId:
        return cryptoIdentifier(function);
    case simulated_core_features_detail::kSubdevicesId:
        return subdevices(function, params, announcements);
    default:
        return std::nullopt;
    }
}

std::optional<SimulatedCoreFeatures::Bytes> SimulatedCoreFeatures::nameAndType(std::uint8_t function,
                                                                               const Bytes& params) const {
    switch (function) {
    case 0: // GetCount
        // The name length goes out as one byte, so lengths above 255 wrap.
        return Bytes{static_cast<std::uint8_t>(m_name.size())};
    case 1: // GetDeviceName: the characters from the index on
        return simulated_core_features_detail::slice(m_name,
                                                     simulated_core_features_detail::byteAt(params, 0),
                                                     simulated_core_features_detail::kNameChunk);
    case 2: // GetDeviceType
        return Bytes{m_type};
    default:
        return std::nullopt;
    }
}

std::optional<SimulatedCoreFeatures::Bytes> SimulatedCoreFeatures::friendlyNameFunction(std::uint8_t function,
                                                                                        const Bytes& params) {
    const std::uint8_t at = simulated_core_features_detail::byteAt(params, 0);
    switch (function) {
    case 0: // the three lengths
        // Current length, maximum length and default length, one byte each.
        return Bytes{static_cast<std::uint8_t>(m_friendly_name.size()), m_friendly_max,
                     static_cast<std::uint8_t>(m_default_friendly_name.size())};
    case 1:
    case 2: { // a chunk of the current or the default name, behind the echoed index
        Bytes chunk{at};
        const Bytes characters =
            simulated_core_features_detail::slice(function == 1 ? m_friendly_name : m_default_friendly_name,
                                                  at, simulated_core_features_detail::kFriendlyChunk);
        chunk.insert(chunk.end(), characters.begin(), characters.end());
        return chunk;
    }
    case 3: { // a written chunk lands at its index; the name ends at the first zero byte
        // The name is padded with zeros to the maximum, the chunk in params[1] onward is stored
        // from index at, and anything past the maximum is dropped.
        std::string buffer = m_friendly_name;
        buffer.resize(std::max<std::size_t>(buffer.size(), m_friendly_max), '\0');
        for (std::size_t i = 1; i < params.size() && at + i - 1 < m_friendly_max; ++i) {
            buffer[at + i - 1] = static_cast<char>(params[i]);
        }
        // For example, "Desk" with maximum 8 and a write {2, 'n', 'k'} gives "Denk". With no zero
        // byte, find returns npos and the name is cut to the maximum.
        m_friendly_name = buffer.substr(0, std::min(buffer.find('\0'), std::size_t{m_friendly_max}));
        return Bytes{at};
    }
    case 4: // reset to the default name
        m_friendly_name = m_default_friendly_name;
        return Bytes{};
    default:
        return std::nullopt;
    }
}

std::optional<SimulatedCoreFeatures::Bytes> SimulatedCoreFeatures::keepAlive(std::uint8_t function,
                                                                             const Bytes& params) const {
    Bytes reply;
    switch (function) {
    case 0:
        simulated_core_features_detail::appendBe16(reply, m_timeout_min);
        simulated_core_features_detail::appendBe16(reply, m_timeout_max);
        return reply;
    case 1: { // the request comes low byte first; the device settles within its range
        // For example, params {0x10, 0x27} request 10000. With a range of 1000 to 5000 the device
        // settles on 5000, answered as 0x13, 0x88.
        const unsigned requested =
            static_cast<unsigned>(simulated_core_features_detail::byteAt(params, 1) << 8 |
                                  simulated_core_features_detail::byteAt(params, 0));
        simulated_core_features_detail::appendBe16(
            reply, std::min<unsigned>(std::max<unsigned>(requested, m_timeout_min), m_timeout_max));
        return reply;
    }
    case 2:
        return reply;
    default:
        return std::nullopt;
    }
}

std::optional<SimulatedCoreFeatures::Bytes> SimulatedCoreFeatures::cryptoIdentifier(std::uint8_t function) {
    // setIdentifier pads or cuts any identifier to 32 bytes, which matches the two halves read
    // here.
    const auto half = [this](std::size_t from) {
        return Bytes(m_identifier.begin() + static_cast<std::ptrdiff_t>(from),
                     m_identifier.begin() +
                         static_cast<std::ptrdiff_t>(from + simulated_core_features_detail::kIdentifierHalf));
    };
    switch (function) {
    case 0:
        return half(0);
    case 1:
        return half(simulated_core_features_detail::kIdentifierHalf);
    case 2: // a new identifier: every byte moves on by one
        for (auto& value : m_identifier) {
            // Each byte wraps from 0xFF to 0x00.
            ++value;
        }
        return Bytes{};
    default:
        return std::nullopt;
    }
}

std::optional<SimulatedCoreFeatures::Bytes>
SimulatedCoreFeatures::subdevices(std::uint8_t function, const Bytes& params,
                                  std::vector<Bytes>& announcements) const {
    switch (function) {
    case 0: // the number of accessories, no device flags
        return Bytes{static_cast<std::uint8_t>(m_accessories.size()), 0};
    case 1: { // one accessory's flags and maximum packet size
        // The accessory is found by the index in params[0]; an unknown index answers zero flags
        // and zero packet size.
        const auto found =
            std::find_if(m_accessories.begin(), m_accessories.end(), [&](const SimAccessory& a) {
                return a.index == simulated_core_features_detail::byteAt(params, 0);
            });
        if (found == m_accessories.end()) {
            return Bytes{0, 0};
        }
        return Bytes{found->flags, found->max_packet_size};
    }
    case 2: // discover: acknowledged, then each accessory is announced
        // Announcements follow the stored order; each one holds index, flags and maximum packet
        // size.
        for (const auto& accessory : m_accessories) {
            announcements.push_back({accessory.index, accessory.flags, accessory.max_packet_size});
        }
        return Bytes{};
    default:
        return std::nullopt;
    }
}

bool SimulatedCoreFeatures::hasAccessory(std::uint8_t device_index) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_accessories.begin(), m_accessories.end(), [&](const SimAccessory& a) {
        return a.index == device_index && (a.flags & simulated_core_features_detail::kOnBit) != 0;
    });
}

void SimulatedCoreFeatures::setDeviceName(std::string name, std::uint8_t type) {
    std::lock_guard lock(m_mutex);
    m_name = std::move(name);
    m_type = type;
}

void SimulatedCoreFeatures::setFriendlyName(std::string name, std::string default_name, std::uint8_t max_length) {
    std::lock_guard lock(m_mutex);
    m_friendly_name = std::move(name);
    m_default_friendly_name = std::move(default_name);
    m_friendly_max = max_length;
}

std::string SimulatedCoreFeatures::friendlyName() const {
    std::lock_guard lock(m_mutex);
    return m_friendly_name;
}

void SimulatedCoreFeatures::setTimeoutRange(std::uint16_t minimum, std::uint16_t maximum) {
    std::lock_guard lock(m_mutex);
    m_timeout_min = minimum;
    m_timeout_max = maximum;
}

void SimulatedCoreFeatures::setIdentifier(Bytes identifier) {
    std::lock_guard lock(m_mutex);
    // Pads with zeros or truncates, so any length becomes 32 bytes.
    identifier.resize(2 * simulated_core_features_detail::kIdentifierHalf, 0);
    m_identifier = std::move(identifier);
}

SimulatedCoreFeatures::Bytes SimulatedCoreFeatures::identifier() const {
    std::lock_guard lock(m_mutex);
    return m_identifier;
}

void SimulatedCoreFeatures::setAccessories(std::vector<SimAccessory> accessories) {
    std::lock_guard lock(m_mutex);
    m_accessories = std::move(accessories);
}

} // namespace testsupport
