#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/SerialQueue.h"
#include "support/InMemoryHidLayer.h"
#include "support/ScriptedDeviceRegistry.h"
#include "support/SimulatedBootloader.h"
#include "support/SimulatedDfu.h"
#include "support/SimulatedHidppDevice.h"
#include "support/SimulatedReceiver.h"
#include "support/ToldOnce.h"

namespace testsupport {

// A USB device with an update side: its application firmware, the packet its bootloader refuses,
// if any, and the packet on which it is pulled out for good, if any.
struct EndToEndDevice {
    int pid = 0;
    std::uint16_t version = 0; // major << 8 | minor
    std::uint16_t build = 0;
    std::uint32_t unitId = 0;
    std::size_t imageSize = 0; // the bytes of the image the bootloader takes
    std::optional<std::uint32_t> failingPacket;
    std::optional<std::uint32_t> unpluggedAtPacket;
};

// How long the simulated devices of a run take to answer each report: no time by default.
struct EndToEndAnswerTimes {
    std::chrono::microseconds usbDevice{0};
    std::chrono::microseconds receiverBootloader{0};
};

// The devices of one end-to-end run, on the real clock, on the in-memory HID layer the whole process
// uses and on the scripted device registry: a USB device that restarts into its bootloader and back
// as a new arrival, and an older receiver that leaves for its simulated bootloader when the older
// engine writes its entry code and comes back, with its paired devices, when the bootloader leaves.
class EndToEndWorld {
public:
    static constexpr int kOlderReceiverPid = 0xFF49;
    static constexpr int kOlderBootloaderPid = 0xFFB0;
    static constexpr int kPairedDevices = 2;
    // What the bootloader answers the failing packet with: a status the update takes for an error.
    static constexpr std::uint8_t kRefusedPacketStatus = 0x08;

    explicit EndToEndWorld(EndToEndAnswerTimes answerTimes = {});
    ~EndToEndWorld();
    EndToEndWorld(const EndToEndWorld&) = delete;
    EndToEndWorld& operator=(const EndToEndWorld&) = delete;

    std::shared_ptr<SimulatedHidppDevice> plugUsbDevice(const EndToEndDevice& device);
    // `returning` is the firmware the receiver runs once back from its bootloader.
    void plugOlderReceiver(LegacyReceiverAnswers departing, LegacyReceiverAnswers returning);

    // A row's own moment of the run, told by what the row put in place: a step's click can wait for it.
    ToldOnce& moment() const { return *m_moment; }
    // Run as the world ends, after the program: a row puts back what it replaced in the process.
    void onEnd(std::function<void()> undo) { m_undo.push_back(std::move(undo)); }

    std::shared_ptr<SimulatedHidppDevice> usbDevice() const { return m_usbSim; }
    const std::shared_ptr<SimulatedBootloader>& receiverBootloader() const { return m_bootloader; }
    bool receiverReturned() const { return m_returned; }

private:
    void replugUsbDevice();
    void unplugUsbDevice();
    void enterBootloader();
    void leaveBootloader();
    devio::IOHIDDeviceRef addOlderReceiver(const std::string& path, LegacyReceiverAnswers answers);

    InMemoryHidLayer& m_layer;
    const EndToEndAnswerTimes m_answerTimes;
    const std::shared_ptr<ScriptedDeviceRegistry> m_registry = std::make_shared<ScriptedDeviceRegistry>();
    const std::shared_ptr<SimulatedBootloader> m_bootloader =
        std::make_shared<SimulatedBootloader>(SimBootloaderKind::Direct);

    std::mutex m_mutex; // guards the nodes: the simulators' threads and the move queue replace them
    std::shared_ptr<SimulatedHidppDevice> m_usbSim;
    devio::IOHIDDeviceRef m_usbNode;
    std::shared_ptr<SimulatedHidppDevice> m_receiverSim;
    devio::IOHIDDeviceRef m_receiverNode;
    std::shared_ptr<SimulatedHidppDevice> m_bootloaderSim;
    devio::IOHIDDeviceRef m_bootloaderNode;
    LegacyReceiverAnswers m_returning;
    std::atomic<bool> m_returned{false};
    const std::unique_ptr<ToldOnce> m_moment = std::make_unique<ToldOnce>();
    std::vector<std::function<void()>> m_undo;

    // Where the receiver's moves run: its simulators call out on their own threads, which must not
    // take their own nodes away. Destroyed first.
    platform::bluetooth::SerialQueue m_moves{"end-to-end moves"};
};

} // namespace testsupport
