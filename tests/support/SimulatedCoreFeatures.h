#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One accessory a simulated hub has behind it (feature 0x0009).
struct SimAccessory {
    std::uint8_t index = 0;
    std::uint8_t flags = 0; // bit 6 known, bit 7 on: an accessory that is on answers at its index
    std::uint8_t max_packet_size = 0;
};

// The simulated device's own answers for its descriptive features: the name and type (0x0005), the
// friendly name (0x0007), keep-alive (0x0008), the crypto identifier (0x0021) and the sub-devices
// of a hub (0x0009). Safe to call from any thread; it never calls back into the simulator.
class SimulatedCoreFeatures {
public:
    using Bytes = std::vector<std::uint8_t>;

    static bool serves(std::uint16_t feature_id);

    // The parameter bytes of the answer to one function; none for a function the feature lacks.
    // `announcements` receives the payloads of the notifications (event 0) the device sends after
    // the answer: a hub announces each of its accessories when asked to discover them.
    std::optional<Bytes> answer(std::uint16_t feature_id, std::uint8_t function, const Bytes& params,
                                std::vector<Bytes>& announcements);
    // Whether an accessory that is on sits at that device index.
    bool hasAccessory(std::uint8_t device_index) const;

    void setDeviceName(std::string name, std::uint8_t type = 0);
    void setFriendlyName(std::string name, std::string default_name, std::uint8_t max_length);
    std::string friendlyName() const;
    void setTimeoutRange(std::uint16_t minimum, std::uint16_t maximum);
    void setIdentifier(Bytes identifier);
    Bytes identifier() const;
    void setAccessories(std::vector<SimAccessory> accessories);

private:
    std::optional<Bytes> nameAndType(std::uint8_t function, const Bytes& params) const;
    std::optional<Bytes> friendlyNameFunction(std::uint8_t function, const Bytes& params);
    std::optional<Bytes> keepAlive(std::uint8_t function, const Bytes& params) const;
    std::optional<Bytes> cryptoIdentifier(std::uint8_t function);
    std::optional<Bytes> subdevices(std::uint8_t function, const Bytes& params, std::vector<Bytes>& announcements) const;

    mutable std::mutex m_mutex;
    // All below under m_mutex.
    std::string m_name = "Simulated HID++ device";
    std::uint8_t m_type = 0;
    std::string m_friendly_name = "Sim";
    std::string m_default_friendly_name = "Simulated";
    std::uint8_t m_friendly_max = 32;
    std::uint16_t m_timeout_min = 1;
    std::uint16_t m_timeout_max = 0xFFFF;
    Bytes m_identifier = Bytes(32, 0x21);
    std::vector<SimAccessory> m_accessories;
};

} // namespace testsupport
