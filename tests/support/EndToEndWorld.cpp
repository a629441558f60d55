/*
 * Builds the simulated devices the end-to-end program meets and moves them the way hardware would:
 * a USB device that leaves and comes back when it restarts, or leaves for good at its unplug step,
 * and an older receiver that is replaced by its bootloader and later returns at a new path. Every
 * node is added to or removed from the installed in-memory HID layer under m_mutex. The receiver's
 * moves are posted to m_moves and run there, not on the simulator thread that reports them. The
 * constructor installs the world's registry, and the destructor undoes all of this in reverse.
 */
#include "support/EndToEndWorld.h"

#include <utility>

#include "platform/iokit/MacOSAbstractionLayer.h"

namespace testsupport {

namespace {

// Distinct paths, so the returning receiver appears under a path its first arrival never used.
const std::string kUsbPath = "sim://end-to-end/usb";
const std::string kReceiverPath = "sim://end-to-end/receiver";
const std::string kBootloaderPath = "sim://end-to-end/receiver-bootloader";
const std::string kReturnedPath = "sim://end-to-end/receiver-returned";
const std::string kHub = "/end-to-end/receiver-hub";

// The USB interface of an older receiver: short and long collections, and a version number.
platform::iokit::HidPropertyMap olderReceiverProperties() {
    // Starts from the shared HID++ properties of the pid and overrides only the usage pairs and
    // the version number.
    auto properties = InMemoryHidLayer::hidpp_properties(EndToEndWorld::kOlderReceiverPid);
    properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = platform::iokit::HidUsagePairs{{0xFF00, 1}, {0xFF00, 2}};
    properties[platform::iokit::kIOHIDVersionNumberKey] = 0x1201L;
    return properties;
}

// Its bootloader's interface: one collection of 32-byte reports.
platform::iokit::HidPropertyMap olderBootloaderProperties() {
    // Unlike the receiver, it has a single usage pair and a 32-byte maximum for both input and
    // output reports.
    auto properties = InMemoryHidLayer::hidpp_properties(EndToEndWorld::kOlderBootloaderPid);
    properties[platform::iokit::kIOHIDDeviceUsagePairsKey] = platform::iokit::HidUsagePairs{{0xFFB0, 1}};
    properties[platform::iokit::kIOHIDMaxInputReportSizeKey] = 32L;
    properties[platform::iokit::kIOHIDMaxOutputReportSizeKey] = 32L;
    return properties;
}

} // namespace

EndToEndWorld::EndToEndWorld(EndToEndAnswerTimes answerTimes)
    : m_layer(InMemoryHidLayer::installed()), m_answerTimes(answerTimes) {
    // The returning receiver is named by its registry path, known before its reference is made.
    m_registry->nameReferencesBy([this](const platform::iokit::IOHIDDeviceRef& reference) {
        char path[platform::iokit::kIORegistryPathSize] = {};
        m_layer.IORegistryEntryGetPath(m_layer.IOHIDDeviceGetService(reference), platform::iokit::kIOServicePlane,
                                       path);
        return std::string(path);
    });
    // Replaced globally, and set back to null in the destructor.
    platform::registry::DeviceRegistry::replace(m_registry);
}

EndToEndWorld::~EndToEndWorld() {
    // Draining first means that no queued enterBootloader or leaveBootloader runs while the nodes
    // below are removed; both of them take m_mutex and touch those nodes.
    m_moves.drain();
    std::lock_guard lock(m_mutex);
    if (m_usbSim) {
        // An empty hook means a restart that is still in flight cannot re-add the USB node during
        // teardown; the wait then lets the simulator finish its current work.
        m_usbSim->setRestartHook([](bool) {});
        m_usbSim->waitUntilIdle();
    }
    for (auto* node : {&m_usbNode, &m_receiverNode, &m_bootloaderNode}) {
        // A node already cleared by an unplug or a move is skipped.
        if (*node) {
            m_layer.remove_node(*node);
        }
    }
    platform::registry::DeviceRegistry::replace(nullptr);
    for (const auto& undo : m_undo) {
        undo();
    }
}

std::shared_ptr<SimulatedHidppDevice> EndToEndWorld::plugUsbDevice(const EndToEndDevice& device) {
    SimConfig config;
    config.pid = device.pid;
    config.path = kUsbPath;
    auto sim = std::make_shared<SimulatedHidppDevice>(config);
    // With no pace the answer times are default-constructed; with a pace, each USB packet takes
    // the paced device's time.
    sim->setLatency(m_answerTimes.usbDevice);
    SimFirmware firmware;
    firmware.entities = {{0, "MPM", device.version, device.build, true}};
    firmware.unit_id = device.unitId;
    sim->setFirmware(firmware);
    SimDfuSettings settings;
    settings.control_id = 0x00C1; // the switch into the bootloader needs no power cycle
    settings.image_size = device.imageSize;
    settings.version_from_image = true;
    sim->enableDfu(settings);
    if (device.failingPacket) {
        // The refused status stops the transfer at that packet.
        sim->setDfuStep(*device.failingPacket, SimDfuStep::answer(kRefusedPacketStatus));
    }
    if (device.unpluggedAtPacket) {
        sim->setDfuStep(*device.unpluggedAtPacket, SimDfuStep::unplugged());
        // The unplugged step calls back into the world, which removes the node and never re-adds
        // it.
        sim->setUnplugHook([this] { unplugUsbDevice(); });
    }
    std::lock_guard lock(m_mutex);
    m_usbSim = sim;
    m_usbNode = m_layer.add_node(kUsbPath, InMemoryHidLayer::hidpp_properties(device.pid), sim);
    // The hook is set only after the node exists, so replugUsbDevice always has a node to remove.
    sim->setRestartHook([this](bool) { replugUsbDevice(); });
    return sim;
}

// On the simulator's read thread, after the restart's link events: a USB device that restarts
// leaves the bus and comes back as a new arrival.
void EndToEndWorld::replugUsbDevice() {
    std::lock_guard lock(m_mutex);
    m_layer.remove_node(m_usbNode);
    // The path is the same, but the reference is new, so the program sees the device arrive again.
    m_usbNode = m_layer.add_node(kUsbPath, InMemoryHidLayer::hidpp_properties(m_usbSim->config().pid), m_usbSim);
}

// On the simulator's read thread: the device is gone and does not come back.
void EndToEndWorld::unplugUsbDevice() {
    std::lock_guard lock(m_mutex);
    // A second unplug finds the node already empty and does nothing.
    if (m_usbNode) {
        m_layer.remove_node(m_usbNode);
        m_usbNode = {};
    }
}

void EndToEndWorld::plugOlderReceiver(LegacyReceiverAnswers departing, LegacyReceiverAnswers returning) {
    // Entering the bootloader is deferred to m_moves, so the node swap does not run on the
    // receiver simulator's own thread; the returning answers are kept for leaveBootloader.
    departing.on_bootloader_entry = [this] { m_moves.async([this] { enterBootloader(); }); };
    m_returning = std::move(returning);
    std::lock_guard lock(m_mutex);
    m_receiverNode = addOlderReceiver(kReceiverPath, std::move(departing));
}

devio::IOHIDDeviceRef EndToEndWorld::addOlderReceiver(const std::string& path, LegacyReceiverAnswers answers) {
    // Each call replaces m_receiverSim, so after the return it refers to the new receiver.
    m_receiverSim = SimulatedReceiver::legacy(std::move(answers));
    return m_layer.add_node(path, olderReceiverProperties(), m_receiverSim);
}

void EndToEndWorld::enterBootloader() {
    std::lock_guard lock(m_mutex);
    // Answers still in flight finish before the receiver's node is removed.
    m_receiverSim->waitUntilIdle();
    m_layer.remove_node(m_receiverNode);
    m_receiverNode = {};
    SimConfig config;
    config.personality = SimPersonality::Bootloader;
    m_bootloaderSim = std::make_shared<SimulatedHidppDevice>(config);
    m_bootloaderSim->setBootloader(m_bootloader);
    m_bootloaderSim->setLatency(m_answerTimes.receiverBootloader);
    // Leaving is deferred to m_moves in the same way as entering.
    m_bootloaderSim->onLeave([this] { m_moves.async([this] { leaveBootloader(); }); });
    m_bootloaderNode = m_layer.add_node(kBootloaderPath, olderBootloaderProperties(), m_bootloaderSim);
}

void EndToEndWorld::leaveBootloader() {
    std::lock_guard lock(m_mutex);
    // Once the bootloader node is gone, a repeated leave returns early.
    if (!m_bootloaderNode) {
        return;
    }
    m_bootloaderSim->waitUntilIdle();
    m_layer.remove_node(m_bootloaderNode);
    m_bootloaderNode = {};
    // The registry learns of the return before the new node is added at kReturnedPath with the
    // kept answers.
    m_registry->returnReceiver(kReturnedPath, kHub, m_returning.paired, true);
    m_receiverNode = addOlderReceiver(kReturnedPath, m_returning);
    m_returned = true;
}

} // namespace testsupport
