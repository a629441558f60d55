#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace testsupport {

// How the bootloader answers one data packet, chosen by its wire number.
struct SimDfuStep {
    enum class Kind {
        Status,  // answers with `status`
        Wait,    // answers with the wait status `status` (3 or 25); `then` follows as a notification
        Silence, // takes the packet and never answers
        Unplugged, // takes the packet and never answers: the device is pulled off its bus
    };
    Kind kind = Kind::Status;
    std::uint8_t status = 1;
    std::optional<std::uint8_t> then; // Wait only; none: no notification ever follows

    static SimDfuStep answer(std::uint8_t status) { return {Kind::Status, status, std::nullopt}; }
    static SimDfuStep wait(std::uint8_t wait_status, std::optional<std::uint8_t> then) {
        return {Kind::Wait, wait_status, then};
    }
    static SimDfuStep silence() { return {Kind::Silence, 0, std::nullopt}; }
    static SimDfuStep unplugged() { return {Kind::Unplugged, 0, std::nullopt}; }
};

// The update side of a simulated device: the DFU-control feature of its application and the
// bootloader it switches into.
struct SimDfuSettings {
    std::uint16_t control_id = 0x00C3; // 0x00C0 to 0x00C3, or 0 for none
    // What the reads of the DFU-control generations answer.
    std::uint8_t control_value = 0;    // 0x00C1 byte 1, 0x00C3 byte 1
    bool control_status = false;       // 0x00C2 byte 2 bit 0
    std::uint8_t timeout_seconds = 10; // 0x00C3 byte 2
    std::uint8_t action_type = 0;      // 0x00C3 byte 3: 0 switch at once, 1 after a power cycle
    // The bootloader.
    std::size_t image_size = 4096; // bytes of an image, its first 16 in the start command
    std::uint8_t start_status = 1;
    std::uint8_t final_status = 2;        // the answer to the image's last packet (2, 5 or 6)
    std::uint8_t soft_device_final_status = 6; // the same for an image whose header names the soft device
    std::uint8_t out_of_turn_status = 0x12; // a packet on the wrong function, as a real one gives an error
    std::uint16_t updated_version = 0x0200; // the application's version after the restart
    // The application comes back with the version (major, minor, build) each image's header names
    // for its entity instead of `updated_version`.
    bool version_from_image = false;
};

// The DFU commands of a simulated device, as pure logic: the simulator calls it under its own lock
// and carries out what it asks for (answer, notification, restart).
//
// Status payloads: bytes 0 to 3 hold the wire number of the last packet received (0 for the
// start's header), big-endian, byte 4 the status.
class SimulatedDfu {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Again: the bootloader restarts into itself, as after a soft-device image.
    enum class Restart { None, IntoBootloader, IntoApplication, Again };

    // What an image's header says about it (app/update/EmbeddedFirmwareLayout.h).
    struct HeaderVersion {
        std::uint16_t version = 0; // major << 8 | minor
        std::uint16_t build = 0;
    };

    struct Outcome {
        enum class Answer { Payload, Error, None };
        Answer answer = Answer::None;
        Bytes payload;             // Payload: the parameter bytes; Error: one byte, the code
        std::optional<Bytes> then; // a 0x00D0 status payload the device sends by itself afterwards
        Restart restart = Restart::None;
        bool arm_timeout = false;  // a switch that waits for a power cycle within the time-out
        bool unplugged = false;    // the device is pulled off its bus
    };

    static constexpr std::uint16_t kDfuId = 0x00D0;
    static constexpr std::uint8_t kInvalidArgument = 2; // HID++ 2.0 error code
    static constexpr std::size_t kBlockSize = 16;

    explicit SimulatedDfu(SimDfuSettings settings) : m_settings(settings) {}

    const SimDfuSettings& settings() const { return m_settings; }
    void setSettings(const SimDfuSettings& settings) { m_settings = settings; }
    void setStep(std::uint32_t packet, SimDfuStep step) { m_steps[packet] = step; }

    // A request to the application's DFU-control feature: function and parameter bytes.
    Outcome control(std::uint8_t function, const Bytes& params);
    // A request to the bootloader's 0x00D0.
    Outcome dfu(std::uint8_t function, const Bytes& params);
    // The user power-cycled the device: a pending switch takes effect.
    Restart powerCycle();
    // The time-out of a pending switch passed: the switch is dropped.
    void timeoutPassed() { m_pending_switch = false; }
    bool pendingSwitch() const { return m_pending_switch; }

    // Every byte the bootloader took in order for the image it took last, the start's header first;
    // kept over the restart.
    const Bytes& image() const;
    // The image written last for each entity its header names (header byte 0), kept over restarts.
    const std::map<std::uint8_t, Bytes>& images() const { return m_images; }
    // The version the header of the last image for `entity` names; none without one.
    std::optional<HeaderVersion> headerVersion(std::uint8_t entity) const;

private:
    Outcome switchCommand(const Bytes& params);
    Outcome controlRead() const;
    Outcome status(std::uint32_t packet, std::uint8_t status) const;
    std::uint32_t lastPacket() const;

    SimDfuSettings m_settings;
    std::map<std::uint32_t, SimDfuStep> m_steps;
    std::map<std::uint8_t, Bytes> m_images;
    std::uint8_t m_entity = 0; // of the image being taken
    std::optional<std::uint32_t> m_last; // the wire number of the last packet taken; none before a start
    bool m_pending_switch = false;
    bool m_silent = false; // the last packet went unanswered
};

} // namespace testsupport
