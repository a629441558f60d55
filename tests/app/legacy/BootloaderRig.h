#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventRecorder.h"
#include "LegacyFixture.h"
#include "app/legacy/DFU.h"
#include "app/legacy/DFUProtocol.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/IntelHexWriter.h"
#include "app/legacy/MLApi.h"
#include "support/SimulatedBootloader.h"

namespace legacytest {

inline constexpr long kDirectBootloaderPid = 0xFFB0;
inline constexpr long kSorvikBootloaderPid = 0xFFB2;
inline constexpr long kPikraBootloaderPid = 0xFFB8;

// An Intel HEX text: one data record per piece (address, bytes), then the end-of-file record.
inline std::string HexText(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& pieces) {
    std::vector<legacy::HexRecord> records;
    for (const auto& [address, data] : pieces) {
        records.push_back({address, data});
    }
    return legacy::WriteIntelHex(records);
}

// `count` lines of 16 bytes from `address` on, each byte telling its address apart.
inline std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> Lines(std::uint16_t address, std::size_t count) {
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint16_t>(address + i * 16);
        std::vector<std::uint8_t> bytes(16);
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            bytes[b] = static_cast<std::uint8_t>((at + b) * 7 + 1);
        }
        lines.emplace_back(at, std::move(bytes));
    }
    return lines;
}

inline legacy::SFirmware Firmware(const std::string& bytes) {
    legacy::SFirmware firmware;
    firmware.size = static_cast<std::uint32_t>(bytes.size());
    firmware.data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(firmware.data.get(), bytes.data(), bytes.size());
    return firmware;
}

// The end of the engine log, as a support person reads it.
inline std::string EngineLog() {
    std::vector<char> buffer(16384);
    unsigned length = static_cast<unsigned>(buffer.size());
    std::uint16_t leftOut = 0;
    return ML_GetEngineLog(buffer.data(), &length, &leftOut) == ML_SUCCESS ? std::string(buffer.data())
                                                                           : std::string();
}

inline legacy::SFirmware Signature(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(0x80 + i);
    }
    return Firmware(bytes);
}

// The older engine started on this thread with an older receiver that leaves for its simulated
// bootloader when its entry code is written, and comes back with the `returning` firmware when the
// bootloader leaves. The bootloader keeps its flash between visits; its commands left unanswered
// let the engine's wait for them run out at once on the fake clock, and a slow answer moves the fake
// clock on by its delay while the engine waits for it.
// The engine runs outside a worker operation, so the rig holds the worker's operation lock: the
// worker's refresh of the devices' states never talks to the device the engine drives.
class BootloaderRig {
public:
    BootloaderRig(testsupport::SimBootloaderKind kind, long bootloaderPid)
        : bootloader(std::make_shared<testsupport::SimulatedBootloader>(kind)), m_pid(bootloaderPid),
          m_loop(devio::MacOSAbstractionLayer().CFRunLoopGetCurrent()),
          m_engineOnly(legacy::Singleton<legacy::CDFU>::Instance().OperationLock()) {
        returning.major = 0x13;
    }
    ~BootloaderRig() { ML_Deinitialize(); }

    // For a test that lets the worker run its operations on this rig.
    void letTheWorkerRun() {
        if (m_engineOnly.owns_lock()) {
            m_engineOnly.unlock();
        }
    }

    // Starts the engine with the receiver present; its handle.
    ML_HANDLE startWithReceiver() {
        testsupport::LegacyReceiverAnswers answers = departing;
        if (!receiverStays) {
            answers.on_bootloader_entry = [this] { later([this] { enterBootloader(); }); };
        }
        m_receiverSim = testsupport::SimulatedReceiver::legacy(answers);
        m_receiverNode = world.addReceiver(m_receiverSim);
        EXPECT_EQ(ML_SUCCESS, ML_Initialize(EventRecorder::Callback, &recorder));
        const auto arrivals = recorder.events(ML_EVENT_DEVICE_ARRIVAL);
        return arrivals.empty() ? 0 : arrivals.front().handle;
    }
    // Starts the engine with the bootloader present; its handle.
    ML_HANDLE startWithBootloader() {
        EXPECT_EQ(ML_SUCCESS, ML_Initialize(EventRecorder::Callback, &recorder));
        addBootloader();
        EXPECT_TRUE(pumpUntil([&] { return !recorder.events(ML_EVENT_DEVICE_ARRIVAL).empty(); }));
        const auto arrivals = recorder.events(ML_EVENT_DEVICE_ARRIVAL);
        return arrivals.empty() ? 0 : arrivals.back().handle;
    }
    // What the worker does before it switches the receiver.
    void prepareUpdate(ML_HANDLE receiver) {
        auto& enumerator = legacy::Singleton<legacy::CEnumerator>::Instance();
        enumerator.pendingModelId = 0x046D0000u | static_cast<std::uint32_t>(kMlReceiverPid);
        enumerator.SetPendingHandle(receiver);
    }

    // Runs one engine step on a thread of its own while this thread handles arrivals and removals.
    template <typename Step>
    ML_STATUS run(Step&& step) {
        auto result = std::async(std::launch::async, std::forward<Step>(step));
        const bool done = pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(done) << "the engine step ended";
        return done ? result.get() : ML_CRITICAL_ERROR;
    }
    template <typename Condition>
    bool pumpUntil(Condition&& condition) {
        return testsupport::eventually(condition, [&] { m_loop->run_once(std::chrono::milliseconds(0)); });
    }

    // The commands the current (or last) bootloader device took, in order.
    std::vector<testsupport::Report> commands() const { return m_bootloaderSim ? m_bootloaderSim->requests() : std::vector<testsupport::Report>{}; }
    std::size_t commandCount(std::uint8_t code, int sub = -1) const {
        std::size_t count = 0;
        for (const auto& command : commands()) {
            if (!command.empty() && command[0] == code && (sub < 0 || (command.size() > 4 && command[4] == sub))) {
                ++count;
            }
        }
        return count;
    }
    bool receiverReturned() const { return m_returned; }
    // The bootloader was pulled off its bus (its fault Unplugged) and is gone.
    bool bootloaderUnplugged() const { return m_unplugged; }
    std::vector<std::uint64_t> parameters(ML_EVENTTYPE type) const {
        std::vector<std::uint64_t> found;
        for (const auto& event : recorder.events(type)) {
            found.push_back(event.parameter);
        }
        return found;
    }

    LegacySurroundings world;
    EventRecorder recorder;
    const std::shared_ptr<testsupport::SimulatedBootloader> bootloader;
    testsupport::LegacyReceiverAnswers departing; // what the receiver runs before its update
    testsupport::LegacyReceiverAnswers returning; // what the receiver runs once back
    bool receiverStays = false;                   // the receiver takes its entry code and stays

private:
    // Runs `job` on this thread's loop, unless the rig is gone by then.
    void later(std::function<void()> job) {
        m_loop->perform([alive = std::weak_ptr<int>(m_alive), job = std::move(job)] {
            if (alive.lock()) {
                job();
            }
        });
    }
    void enterBootloader() {
        m_receiverSim->waitUntilIdle();
        world.layer.remove_node(m_receiverNode);
        addBootloader();
    }
    void addBootloader() {
        testsupport::SimConfig config;
        config.personality = testsupport::SimPersonality::Bootloader;
        m_bootloaderSim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        m_bootloaderSim->setBootloader(bootloader);
        m_bootloaderSim->onUnanswered([clock = world.clock] { clock->expireNextWaitOfThisThread(); });
        m_bootloaderSim->onSlowAnswer(
            [clock = world.clock](std::chrono::milliseconds after, std::function<void()> arrive) {
                clock->answerNextWaitOfThisThreadAfter(after, std::move(arrive));
            });
        m_bootloaderSim->onLeave([this] { later([this] { leaveBootloader(); }); });
        m_bootloaderSim->setUnplugHook([this] { later([this] { unplugBootloader(); }); });
        auto properties = testsupport::InMemoryHidLayer::hidpp_properties(m_pid);
        properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = platform::iokit::HidUsagePairs{{0xFFB0, 1}};
        properties[platform::iokit::kIOHIDMaxInputReportSizeKey] = 32L;
        properties[platform::iokit::kIOHIDMaxOutputReportSizeKey] = 32L;
        m_bootloaderNode = world.layer.add_node("sim://legacy/bootloader/" + std::to_string(++m_visits),
                                                std::move(properties), m_bootloaderSim);
    }
    void leaveBootloader() {
        if (!m_bootloaderNode) {
            return;
        }
        m_bootloaderSim->waitUntilIdle();
        world.layer.remove_node(m_bootloaderNode);
        m_bootloaderNode = {};
        m_receiverSim = testsupport::SimulatedReceiver::legacy(returning);
        m_receiverNode = world.addReceiver(m_receiverSim);
        m_returned = true;
    }

    void unplugBootloader() {
        if (!m_bootloaderNode) {
            return;
        }
        world.layer.remove_node(m_bootloaderNode);
        m_bootloaderNode = {};
        m_unplugged = true;
    }

    const std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    const long m_pid;
    const devio::CFRunLoopRef m_loop;
    std::shared_ptr<testsupport::SimulatedHidppDevice> m_receiverSim;
    std::shared_ptr<testsupport::SimulatedHidppDevice> m_bootloaderSim;
    devio::IOHIDDeviceRef m_receiverNode;
    devio::IOHIDDeviceRef m_bootloaderNode;
    int m_visits = 0;
    std::atomic<bool> m_returned{false};
    std::atomic<bool> m_unplugged{false};
    std::unique_lock<std::mutex> m_engineOnly;
};

} // namespace legacytest
