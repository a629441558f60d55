/*
 * Stands in for the IOKit HID calls of the abstraction layer, keeping each device as an in-memory
 * node backed by a simulated HID++ device. Tests add and remove nodes. Managers created through
 * the layer learn of them through matching and removal callbacks, queued on the run loop each
 * manager was scheduled on. Each thread that opens a node gets its own reader, whose callback
 * receives the simulator's reports on that reader's loop. Every layer call is counted by name and
 * may first run a one-shot hook, and where two locks are held at once, the layer's is taken before
 * a node's.
 */
#include "support/InMemoryHidLayer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "devio/Source/Logging/NoDestructor.h"
#include "platform/iokit/MacOSAbstractionLayer.h"
#include "support/SimulatedReceiver.h"

namespace testsupport {

using namespace platform::iokit;

// A device as the layer hands it out. Its constant fields are set at creation, and the rest are
// guarded by mutex.
class InMemoryHidLayer::Node : public IOHIDDevice, public std::enable_shared_from_this<Node> {
public:
    Node(std::string path, HidPropertyMap properties, std::shared_ptr<SimulatedHidppDevice> sim,
         io_service_t service)
        : path(std::move(path)), properties(std::move(properties)), sim(std::move(sim)), service(service) {}

    void listen() {
        // The simulator's listener holds the node only weakly, so a node no one keeps is freed
        // even while its simulator still produces reports; those reports are then dropped.
        std::weak_ptr<Node> weak = weak_from_this();
        sim->setListener({[weak](const Report& report) {
                              if (const auto self = weak.lock()) {
                                  self->post(report);
                              }
                          },
                          {}});
    }

    // One opener of the device: the thread that opened it, the loop it scheduled the device on and
    // the callback it registered. Several parts of the program may open one device, each for itself.
    struct Reader {
        bool opened = false;
        CFRunLoopRef loop;
        std::uint8_t* buffer = nullptr;
        CFIndex buffer_length = 0;
        IOHIDReportCallback callback = nullptr;
        void* context = nullptr;
        std::size_t posted = 0; // reports posted to its loop and not yet handed over or dropped
    };
    using ReaderKey = const void*; // the opener's own run loop

    // From the simulator's thread: the report goes to each reader, on the loop it scheduled.
    void post(const Report& report) {
        // The targets are gathered under the lock, but the closures are queued after it is
        // released, so queuing never happens while the node's mutex is held.
        std::vector<std::pair<ReaderKey, CFRunLoopRef>> targets;
        {
            std::lock_guard lock(mutex);
            for (auto& [key, reader] : readers) {
                if (reader.opened && reader.loop && reader.callback != nullptr) {
                    // Counted per reader so that waitUntilDelivered can tell when every queued
                    // report has been handed over or dropped.
                    ++reader.posted;
                    targets.emplace_back(key, reader.loop);
                }
            }
        }
        for (const auto& [key, loop] : targets) {
            // The closure carries the reader's key and not the reader itself: by the time the loop
            // runs it, the reader may have closed and been erased.
            loop->perform([weak = weak_from_this(), key = key, report] {
                if (const auto self = weak.lock()) {
                    self->deliver(key, report);
                }
            });
        }
    }

    void deliver(ReaderKey key, const Report& report) {
        std::unique_lock lock(mutex);
        const auto found = readers.find(key);
        // The reader closed after the report was queued. Its entry, and its posted count with it,
        // is gone, so there is nothing to decrement.
        if (found == readers.end()) {
            return;
        }
        Reader& reader = found->second;
        --reader.posted;
        if (!reader.opened || reader.callback == nullptr) {
            drained.notify_all();
            return;
        }
        // The report is cut to the registered buffer. A 20-byte report and a 7-byte buffer hand
        // over 7 bytes, with data[0] as the report id; with no buffer the length is 0 and the id
        // passed is 0.
        const std::size_t length = std::min(report.size(), static_cast<std::size_t>(reader.buffer_length));
        if (length > 0) {
            std::memcpy(reader.buffer, report.data(), length);
        }
        const auto call = reader.callback;
        void* const target = reader.context;
        std::uint8_t* const data = reader.buffer;
        // The thread is recorded before the lock is released. Then waitUntilDelivered called from
        // inside the callback sees the delivery in progress and does not wait on itself. A
        // multiset allows one thread to be delivering more than once through nested calls.
        const auto delivering = delivering_on.insert(std::this_thread::get_id());
        // The callback runs unlocked because it may call back into the layer, for example to set a
        // report, which takes this mutex.
        lock.unlock();
        call(target, kIOReturnSuccess, this, kIOHIDReportTypeInput, length > 0 ? data[0] : 0, data,
             static_cast<CFIndex>(length));
        lock.lock();
        // Erases only the entry this call inserted, leaving any other delivery on the same thread
        // counted.
        delivering_on.erase(delivering);
        drained.notify_all();
    }

    // A device that leaves has sent its reports before: what it posted reaches its readers first (as
    // a switch's answer that goes out before the device resets), unless a reader closes first.
    // Removed from within a report's delivery, it does not wait for itself.
    void waitUntilDelivered() {
        std::unique_lock lock(mutex);
        if (delivering_on.count(std::this_thread::get_id()) != 0) {
            return;
        }
        // The wait is bounded by kWaitBound and returns even if reports are still pending then. A
        // reader counts as done once it is drained, closed or unscheduled, since its queued
        // reports will then be dropped.
        drained.wait_for(lock, SimulatedHidppDevice::kWaitBound, [&] {
            return delivering_on.empty() &&
                   std::all_of(readers.begin(), readers.end(), [](const auto& entry) {
                       const Reader& reader = entry.second;
                       return reader.posted == 0 || !reader.opened || !reader.loop;
                   });
        });
    }

    // Under `mutex`.
    bool open() const {
        return std::any_of(readers.begin(), readers.end(), [](const auto& entry) { return entry.second.opened; });
    }
    // operator[] creates a default, unopened reader on first use, so scheduling or registering a
    // callback before opening finds an entry to fill.
    Reader& reader(ReaderKey key) { return readers[key]; }
    void closed(ReaderKey key) {
        // Any report still queued for this reader then finds no entry and is dropped; the notify
        // lets a waiter see one reader fewer.
        readers.erase(key);
        drained.notify_all();
    }

    const std::string path;
    const HidPropertyMap properties;
    const std::shared_ptr<SimulatedHidppDevice> sim;
    const io_service_t service;

    std::mutex mutex; // guards the fields below
    IOReturn open_result = kIOReturnSuccess;
    IOReturn set_report_result = kIOReturnSuccess;
    // An empty value means the path given at creation is reported.
    std::string registry_path; // the IOService path; starts as the node's path
    std::map<ReaderKey, Reader> readers;
    // A multiset, because the same thread can be handing over more than one report through nested
    // calls.
    std::multiset<std::thread::id> delivering_on; // loop threads handing a report over
    std::condition_variable drained;
};

class InMemoryHidLayer::Manager : public IOHIDManager {
public:
    struct Callback {
        IOHIDDeviceCallback function = nullptr;
        void* context = nullptr;
    };

    // Posts the call onto the manager's loop, if it is scheduled and the node matches.
    void post(Callback Manager::*which, const std::shared_ptr<Node>& node) {
        std::lock_guard lock(mutex);
        if (!loop || !matches_any(rules, node->properties)) {
            return;
        }
        loop->perform([callback = this->*which, node] {
            if (callback.function != nullptr) {
                // Passes nullptr as the sender and the node as the device.
                callback.function(callback.context, kIOReturnSuccess, nullptr, node);
            }
        });
    }

    std::mutex mutex; // guards the fields below
    std::vector<HidMatching> rules;
    Callback matching;
    Callback removal;
    CFRunLoopRef loop;
};

InMemoryHidLayer::InMemoryHidLayer() = default;

InMemoryHidLayer::~InMemoryHidLayer() {
    // Detaches every listed node from its simulator, so no report arrives at the layer's nodes
    // once the layer is gone.
    for (const auto& node : m_nodes) {
        node->sim->setListener({});
    }
}

InMemoryHidLayer& InMemoryHidLayer::installed() {
    static xlog_support::NoDestructor<InMemoryHidLayer> layer;
    // A local static initialised once, in a thread-safe way by the language's rules, so the layer
    // is installed on the first call only, and later calls just return it.
    static const bool done = [] {
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&layer.get());
        return true;
    }();
    static_cast<void>(done);
    return layer.get();
}

// HID++ properties for a device of the given product id, under the vendor id kMakerVendorId, as
// seen over USB; tests may change entries before adding a node.
HidPropertyMap InMemoryHidLayer::hidpp_properties(long product_id) {
    return {{kIOHIDVendorIDKey, static_cast<long>(kMakerVendorId)},
            {kIOHIDProductIDKey, product_id},
            {kIOHIDTransportKey, std::string(kTransportUsb)},
            {kIOHIDProductKey, std::string("Simulated HID++ device")},
            {kIOHIDDeviceUsagePairsKey, HidUsagePairs{{0xFF00, 1}, {0xFF00, 2}}},
            {kIOHIDMaxInputReportSizeKey, 20L},
            {kIOHIDMaxOutputReportSizeKey, 20L},
            {kIOHIDMaxFeatureReportSizeKey, 0L}};
}

IOHIDDeviceRef InMemoryHidLayer::add_receiver(const std::string& registry_path, SimulatedReceiver& receiver) {
    auto properties = hidpp_properties(receiver.config().pid);
    properties[kIOHIDProductKey] = std::string("Simulated receiver");
    // The node shares the receiver's wire as its simulator, so reports on that wire reach the
    // node's readers.
    return add_node(registry_path, std::move(properties), receiver.sharedWire());
}

IOHIDDeviceRef InMemoryHidLayer::add_node(const std::string& registry_path, HidPropertyMap properties,
                                          std::shared_ptr<SimulatedHidppDevice> sim) {
    std::shared_ptr<Node> node;
    std::vector<std::shared_ptr<Manager>> managers;
    {
        std::lock_guard lock(m_mutex);
        // Each node gets the next service number, so services stay unique for the layer's life.
        node = std::make_shared<Node>(registry_path, std::move(properties), std::move(sim),
                                      ++m_lastService);
        m_nodes.push_back(node);
        // Drops entries of nodes already freed, so m_made grows only with nodes that are still
        // alive.
        m_made.erase(std::remove_if(m_made.begin(), m_made.end(), [](const auto& made) { return made.expired(); }),
                     m_made.end());
        m_made.push_back(node);
        for (const auto& weak : m_managers) {
            if (auto manager = weak.lock()) {
                managers.push_back(std::move(manager));
            }
        }
    }
    // Called only now, after make_shared: weak_from_this would be empty inside the constructor. It
    // runs outside the layer's lock, as do the notices to managers.
    node->listen();
    for (const auto& manager : managers) {
        manager->post(&Manager::matching, node);
    }
    return node;
}

void InMemoryHidLayer::remove_node(const IOHIDDeviceRef& device) {
    const auto gone = node(device);
    if (gone) {
        // Waits before the node is unlisted, so reports it sent reach their readers before
        // managers hear of the removal.
        gone->waitUntilDelivered();
    }
    std::vector<std::shared_ptr<Manager>> managers;
    {
        std::lock_guard lock(m_mutex);
        // Unlisting by pointer; a device that is not a node here has nothing to remove, and the
        // function then returns below.
        m_nodes.erase(std::remove(m_nodes.begin(), m_nodes.end(), gone), m_nodes.end());
        for (const auto& weak : m_managers) {
            if (auto manager = weak.lock()) {
                managers.push_back(std::move(manager));
            }
        }
    }
    if (!gone) {
        return;
    }
    // Unhooks the simulator, so it stops posting to the node. Removal goes only to managers that
    // are scheduled and whose rules match the node.
    gone->sim->setListener({});
    for (const auto& manager : managers) {
        manager->post(&Manager::removal, gone);
    }
}

void InMemoryHidLayer::fail_open(const IOHIDDeviceRef& device, IOReturn result) {
    if (const auto found = node(device)) {
        std::lock_guard lock(found->mutex);
        // Stays in force until set again: every later open of this device returns result, and
        // kIOReturnSuccess restores opening.
        found->open_result = result;
    }
}

void InMemoryHidLayer::set_registry_path(const IOHIDDeviceRef& device, const std::string& registry_path) {
    if (const auto found = node(device)) {
        std::lock_guard lock(found->mutex);
        found->registry_path = registry_path;
    }
}

void InMemoryHidLayer::fail_set_report(const IOHIDDeviceRef& device, IOReturn result) {
    if (const auto found = node(device)) {
        std::lock_guard lock(found->mutex);
        // Stays in force like fail_open: each later output or feature write returns result until
        // it is set back to kIOReturnSuccess.
        found->set_report_result = result;
    }
}

bool InMemoryHidLayer::held_open(const IOHIDDeviceRef& device) const {
    const auto found = node(device);
    if (!found) {
        return false;
    }
    std::lock_guard lock(found->mutex);
    return found->open();
}

// The nodes are looked at outside the layer's lock: one that ends as this look lets it go ends there,
// and its simulator's threads may call into the layer.
std::vector<std::string> InMemoryHidLayer::held_devices() const {
    std::vector<std::pair<std::shared_ptr<Node>, bool>> alive; // each with whether the layer lists it
    {
        std::lock_guard lock(m_mutex);
        for (const auto& made : m_made) {
            if (auto node = made.lock()) {
                const bool listed = std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
                alive.emplace_back(std::move(node), listed);
            }
        }
    }
    std::vector<std::string> held;
    for (const auto& [node, listed] : alive) {
        // Neither this look nor the layer's list counts.
        const long holders = node.use_count() - 1 - (listed ? 1 : 0);
        if (holders > 0) {
            held.push_back(node->path + " (" + std::to_string(holders) + (holders == 1 ? " holder)" : " holders)"));
        }
    }
    return held;
}

int InMemoryHidLayer::calls(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_calls.find(operation);
    // An operation never called reads 0. Names are the layer functions' own, as __func__ gives
    // them, such as "IOHIDDeviceOpen".
    return it == m_calls.end() ? 0 : it->second;
}

void InMemoryHidLayer::before_next_call(const std::string& operation, std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    // One hook per operation: a later call replaces a hook that has not run yet.
    m_hooks[operation] = std::move(hook);
}

void InMemoryHidLayer::count(const char* operation) {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        ++m_calls[operation];
        if (const auto due = m_hooks.find(operation); due != m_hooks.end()) {
            // The hook is taken out under the lock and run after it is released, before the
            // operation's own work. It runs once, and may itself call into the layer.
            hook = std::move(due->second);
            m_hooks.erase(due);
        }
    }
    if (hook) {
        hook();
    }
}

// A device is opened, scheduled, read and closed by one thread of each part of the program that
// uses it: that thread's run loop tells its readers apart.
const void* InMemoryHidLayer::opener() {
    return CFRunLoopGetCurrent().get();
}

std::shared_ptr<InMemoryHidLayer::Node> InMemoryHidLayer::node(const IOHIDDeviceRef& device) const {
    // A handle not made by this layer yields null, which each operation treats as an unknown
    // device.
    return std::dynamic_pointer_cast<Node>(device);
}

std::shared_ptr<InMemoryHidLayer::Manager> InMemoryHidLayer::manager(const IOHIDManagerRef& manager) const {
    return std::dynamic_pointer_cast<Manager>(manager);
}

IOHIDManagerRef InMemoryHidLayer::IOHIDManagerCreate(void*, IOOptionBits) {
    count(__func__);
    auto made = std::make_shared<Manager>();
    std::lock_guard lock(m_mutex);
    // The layer keeps managers only weakly; a manager lives as long as its caller holds it.
    m_managers.push_back(made);
    return made;
}

IOReturn InMemoryHidLayer::IOHIDManagerClose(const IOHIDManagerRef& handle, IOOptionBits) {
    count(__func__);
    // Closing unschedules the manager, so no later matching or removal call is queued for it.
    IOHIDManagerUnscheduleFromRunLoop(handle, nullptr, kCFRunLoopDefaultMode);
    return kIOReturnSuccess;
}

CFSetRef InMemoryHidLayer::IOHIDManagerCopyDevices(const IOHIDManagerRef& handle) {
    count(__func__);
    const auto own = manager(handle);
    if (!own) {
        return nullptr;
    }
    std::vector<HidMatching> rules;
    {
        // Takes a copy of the rules under the manager's lock and releases it before taking the
        // layer's, so the two locks are never held together here.
        std::lock_guard lock(own->mutex);
        rules = own->rules;
    }
    std::vector<CFTypeRef> values;
    std::lock_guard lock(m_mutex);
    for (const auto& node : m_nodes) {
        if (matches_any(rules, node->properties)) {
            values.push_back(node);
        }
    }
    return std::make_shared<CFSet>(std::move(values));
}

void InMemoryHidLayer::IOHIDManagerSetDeviceMatching(const IOHIDManagerRef& handle,
                                                     const HidMatching* matching) {
    count(__func__);
    // Clears the rules through the multiple form, which counts as an
    // IOHIDManagerSetDeviceMatchingMultiple call too and runs its hook. A null matching leaves the
    // rules empty.
    IOHIDManagerSetDeviceMatchingMultiple(handle, nullptr);
    if (const auto own = manager(handle); own && matching) {
        std::lock_guard lock(own->mutex);
        own->rules = {*matching};
    }
}

void InMemoryHidLayer::IOHIDManagerSetDeviceMatchingMultiple(const IOHIDManagerRef& handle,
                                                             const std::vector<HidMatching>* multiple) {
    count(__func__);
    if (const auto own = manager(handle)) {
        std::lock_guard lock(own->mutex);
        own->rules = multiple ? *multiple : std::vector<HidMatching>{};
    }
}

void InMemoryHidLayer::IOHIDManagerRegisterDeviceMatchingCallback(const IOHIDManagerRef& handle,
                                                                  IOHIDDeviceCallback callback,
                                                                  void* context) {
    count(__func__);
    if (const auto own = manager(handle)) {
        std::lock_guard lock(own->mutex);
        // Replaces any callback registered before; calls already queued keep the one they copied.
        own->matching = {callback, context};
    }
}

void InMemoryHidLayer::IOHIDManagerRegisterDeviceRemovalCallback(const IOHIDManagerRef& handle,
                                                                 IOHIDDeviceCallback callback,
                                                                 void* context) {
    count(__func__);
    if (const auto own = manager(handle)) {
        std::lock_guard lock(own->mutex);
        own->removal = {callback, context};
    }
}

void InMemoryHidLayer::IOHIDManagerScheduleWithRunLoop(const IOHIDManagerRef& handle,
                                                       const CFRunLoopRef& runLoop, const char*) {
    count(__func__);
    const auto own = manager(handle);
    if (!own) {
        return;
    }
    {
        std::lock_guard lock(own->mutex);
        own->loop = runLoop;
    }
    std::vector<std::shared_ptr<Node>> present;
    {
        std::lock_guard lock(m_mutex);
        present = m_nodes;
    }
    for (const auto& node : present) {
        // Once scheduled, the manager hears of each device already present, as of one added later;
        // post filters out nodes that do not match its rules.
        own->post(&Manager::matching, node);
    }
}

void InMemoryHidLayer::IOHIDManagerUnscheduleFromRunLoop(const IOHIDManagerRef& handle, const CFRunLoopRef&,
                                                         const char*) {
    count(__func__);
    if (const auto own = manager(handle)) {
        std::lock_guard lock(own->mutex);
        // The loop argument is not compared: any unschedule stops the manager's callbacks.
        own->loop.reset();
    }
}

io_service_t InMemoryHidLayer::IOHIDDeviceGetService(const IOHIDDeviceRef& device) {
    count(__func__);
    const auto found = node(device);
    // 0 for a device this layer did not make.
    return found ? found->service : 0;
}

kern_return_t InMemoryHidLayer::IORegistryEntryGetPath(io_service_t entry, const char*, char* path) {
    count(__func__);
    std::lock_guard lock(m_mutex);
    for (const auto& node : m_nodes) {
        if (node->service == entry) {
            std::lock_guard node_lock(node->mutex);
            // Layer lock, then node lock, in the order the rest of the layer keeps.
            return copy_registry_path(node->registry_path.empty() ? node->path : node->registry_path, path);
        }
    }
    return KERN_INVALID_ARGUMENT;
}

void InMemoryHidLayer::IOHIDDeviceScheduleWithRunLoop(const IOHIDDeviceRef& device,
                                                      const CFRunLoopRef& runLoop, const char*) {
    count(__func__);
    if (const auto found = node(device)) {
        std::lock_guard lock(found->mutex);
        // The reader is the calling thread's own, keyed by its run loop; scheduling creates it if
        // that thread has not opened the device yet.
        found->reader(opener()).loop = runLoop;
    }
}

void InMemoryHidLayer::IOHIDDeviceUnscheduleFromRunLoop(const IOHIDDeviceRef& device,
                                                        const CFRunLoopRef& runLoop, const char*) {
    count(__func__);
    if (const auto found = node(device)) {
        std::lock_guard lock(found->mutex);
        auto& reader = found->reader(opener());
        // Only the loop the reader is scheduled on unschedules it. The notify lets a waiting
        // removal count this reader as done.
        if (reader.loop == runLoop) {
            reader.loop.reset();
            found->drained.notify_all();
        }
    }
}

IOReturn InMemoryHidLayer::IOHIDDeviceClose(const IOHIDDeviceRef& device, IOOptionBits) {
    count(__func__);
    const auto found = node(device);
    if (!found) {
        return kIOReturnError;
    }
    std::lock_guard lock(found->mutex);
    // Ends only the calling thread's reader; others that opened the device keep receiving reports.
    found->closed(opener());
    return kIOReturnSuccess;
}

IOReturn InMemoryHidLayer::IOHIDDeviceSetReport(const IOHIDDeviceRef& device, IOHIDReportType type, CFIndex,
                                                const std::uint8_t* report, CFIndex length) {
    count(__func__);
    const auto found = node(device);
    if (!found) {
        return kIOReturnNotOpen;
    }
    {
        std::lock_guard lock(found->mutex);
        // Any reader's open admits the write, not only the calling thread's.
        if (!found->open()) {
            return kIOReturnNotOpen;
        }
        if (found->set_report_result != kIOReturnSuccess) {
            return found->set_report_result;
        }
    }
    if (type == kIOHIDReportTypeFeature) {
        // A refused feature report is returned as kIOReturnErrnoBase + EPIPE.
        return found->sim->setFeatureReport(Report(report, report + length)) ? kIOReturnSuccess
                                                                             : kIOReturnErrnoBase + EPIPE;
    }
    if (type != kIOHIDReportTypeOutput) {
        return kIOReturnError;
    }
    // Maps each simulated result to an IOKit return; any result not listed is treated as a write
    // error.
    switch (found->sim->write(Report(report, report + length))) {
    case SimWriteResult::Written:
        return kIOReturnSuccess;
    case SimWriteResult::SpuriousWriteError:
        return kIOReturnNotReady;
    case SimWriteResult::NotOpen:
        return kIOReturnNotOpen;
    case SimWriteResult::NotConnected:
        return kIOReturnErrnoBase + ENODEV;
    case SimWriteResult::WriteError:
    default:
        return kIOReturnErrnoBase + EPROTO;
    }
}

HidProperty InMemoryHidLayer::IOHIDDeviceGetProperty(const IOHIDDeviceRef& device, const char* key) {
    count(__func__);
    const auto found = node(device);
    if (!found || key == nullptr) {
        return {};
    }
    const auto it = found->properties.find(key);
    // An unknown key, like an unknown device or a null key, yields an empty property.
    return it == found->properties.end() ? HidProperty{} : it->second;
}

IOReturn InMemoryHidLayer::IOHIDDeviceOpen(const IOHIDDeviceRef& device, IOOptionBits) {
    count(__func__);
    const auto found = node(device);
    if (!found) {
        return kIOReturnError;
    }
    std::lock_guard lock(found->mutex);
    if (found->open_result != kIOReturnSuccess) {
        return found->open_result;
    }
    // Marks only the calling thread's reader as open. The simulator is told on each successful
    // open, while the node's lock is held.
    found->reader(opener()).opened = true;
    found->sim->open();
    return kIOReturnSuccess;
}

void InMemoryHidLayer::IOHIDDeviceRegisterInputReportCallback(const IOHIDDeviceRef& device,
                                                              std::uint8_t* report, CFIndex reportLength,
                                                              IOHIDReportCallback callback, void* context) {
    count(__func__);
    if (const auto found = node(device)) {
        std::lock_guard lock(found->mutex);
        auto& reader = found->reader(opener());
        reader.buffer = report;
        // A null buffer is recorded with length 0, so reports are then handed over with length 0.
        reader.buffer_length = report == nullptr ? 0 : reportLength;
        reader.callback = callback;
        reader.context = context;
    }
}

IOReturn InMemoryHidLayer::IOHIDDeviceGetReport(const IOHIDDeviceRef& device, IOHIDReportType type, CFIndex,
                                                std::uint8_t* report, CFIndex* length) {
    count(__func__);
    const auto found = node(device);
    if (!found || type != kIOHIDReportTypeFeature || report == nullptr || length == nullptr || *length <= 0) {
        return kIOReturnError;
    }
    {
        std::lock_guard lock(found->mutex);
        if (!found->open()) {
            return kIOReturnNotOpen;
        }
    }
    const auto answer = found->sim->getFeatureReport();
    if (!answer) {
        return kIOReturnErrnoBase + EPIPE;
    }
    // *length is the buffer size going in and the copied count coming out. A 7-byte answer and
    // *length 64 give 7; a 20-byte answer and *length 8 are cut to 8.
    const auto count = std::min(answer->size(), static_cast<std::size_t>(*length));
    std::copy_n(answer->begin(), count, report);
    *length = static_cast<CFIndex>(count);
    return kIOReturnSuccess;
}

} // namespace testsupport
