#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iokit/CoreFoundationLayer.h"
#include "platform/iokit/HidrawNode.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

class SimulatedReceiver;

// A scripted HID stack in memory: nodes are added and removed by the test, each with its properties
// and a simulated device behind it. Managers report nodes on the loop they are scheduled on; a device
// delivers the simulator's reports to each thread that opened it, on the loop that thread scheduled it
// on, while it keeps it open. A removed node leaves after the reports it sent before. Every call is
// counted.
class InMemoryHidLayer : public devio::CoreFoundationLayer {
public:
    InMemoryHidLayer();
    ~InMemoryHidLayer();
    InMemoryHidLayer(const InMemoryHidLayer&) = delete;
    InMemoryHidLayer& operator=(const InMemoryHidLayer&) = delete;

    // The layer every HID transport of the process uses from the first call on. It is never destroyed:
    // a bus may outlive its released manager for a moment, held by a job that ends later, and its
    // thread uses the layer until then.
    static InMemoryHidLayer& installed();

    // The properties of the maker's USB HID++ interface with short and long collections.
    static platform::iokit::HidPropertyMap hidpp_properties(long product_id);

    devio::IOHIDDeviceRef add_node(const std::string& registry_path,
                                   platform::iokit::HidPropertyMap properties,
                                   std::shared_ptr<SimulatedHidppDevice> sim);
    // A simulated receiver's own link as a node of the maker's HID++ interface.
    devio::IOHIDDeviceRef add_receiver(const std::string& registry_path, SimulatedReceiver& receiver);
    void remove_node(const devio::IOHIDDeviceRef& device);
    // Opening that device fails with this result from now on (0: opens again).
    void fail_open(const devio::IOHIDDeviceRef& device, devio::IOReturn result);
    // The device's IOService path from now on, as when another driver takes the device over.
    void set_registry_path(const devio::IOHIDDeviceRef& device, const std::string& registry_path);
    // Set reports to that device fail with this result from now on (0: go through again).
    void fail_set_report(const devio::IOHIDDeviceRef& device, devio::IOReturn result);
    int calls(const std::string& operation) const;
    // The next call of that operation first runs `hook` on the calling thread, so that a test can
    // act, or hold the caller, at exactly that step.
    void before_next_call(const std::string& operation, std::function<void()> hook);
    // Some thread holds that device open: it has opened it and not yet closed it.
    bool held_open(const devio::IOHIDDeviceRef& device) const;
    // Every device the layer made that someone besides the layer still holds, as "<path> (<n>
    // holders)": once a run has ended and its devices were removed, none may be left.
    std::vector<std::string> held_devices() const;

    devio::IOHIDManagerRef IOHIDManagerCreate(void* allocator, devio::IOOptionBits options) override;
    devio::IOReturn IOHIDManagerClose(const devio::IOHIDManagerRef& manager,
                                      devio::IOOptionBits options) override;
    devio::CFSetRef IOHIDManagerCopyDevices(const devio::IOHIDManagerRef& manager) override;
    void IOHIDManagerSetDeviceMatching(const devio::IOHIDManagerRef& manager,
                                       const devio::HidMatching* matching) override;
    void IOHIDManagerSetDeviceMatchingMultiple(const devio::IOHIDManagerRef& manager,
                                               const std::vector<devio::HidMatching>* multiple) override;
    void IOHIDManagerRegisterDeviceMatchingCallback(const devio::IOHIDManagerRef& manager,
                                                    devio::IOHIDDeviceCallback callback,
                                                    void* context) override;
    void IOHIDManagerRegisterDeviceRemovalCallback(const devio::IOHIDManagerRef& manager,
                                                   devio::IOHIDDeviceCallback callback,
                                                   void* context) override;
    void IOHIDManagerScheduleWithRunLoop(const devio::IOHIDManagerRef& manager,
                                         const devio::CFRunLoopRef& runLoop, const char* mode) override;
    void IOHIDManagerUnscheduleFromRunLoop(const devio::IOHIDManagerRef& manager,
                                           const devio::CFRunLoopRef& runLoop, const char* mode) override;
    devio::io_service_t IOHIDDeviceGetService(const devio::IOHIDDeviceRef& device) override;
    devio::kern_return_t IORegistryEntryGetPath(devio::io_service_t entry, const char* plane,
                                                char* path) override;
    void IOHIDDeviceScheduleWithRunLoop(const devio::IOHIDDeviceRef& device,
                                        const devio::CFRunLoopRef& runLoop, const char* mode) override;
    void IOHIDDeviceUnscheduleFromRunLoop(const devio::IOHIDDeviceRef& device,
                                          const devio::CFRunLoopRef& runLoop, const char* mode) override;
    devio::IOReturn IOHIDDeviceClose(const devio::IOHIDDeviceRef& device,
                                     devio::IOOptionBits options) override;
    devio::IOReturn IOHIDDeviceSetReport(const devio::IOHIDDeviceRef& device, devio::IOHIDReportType type,
                                         devio::CFIndex reportID, const std::uint8_t* report,
                                         devio::CFIndex length) override;
    devio::HidProperty IOHIDDeviceGetProperty(const devio::IOHIDDeviceRef& device, const char* key) override;
    devio::IOReturn IOHIDDeviceOpen(const devio::IOHIDDeviceRef& device,
                                    devio::IOOptionBits options) override;
    void IOHIDDeviceRegisterInputReportCallback(const devio::IOHIDDeviceRef& device, std::uint8_t* report,
                                                devio::CFIndex reportLength,
                                                devio::IOHIDReportCallback callback, void* context) override;
    devio::IOReturn IOHIDDeviceGetReport(const devio::IOHIDDeviceRef& device, devio::IOHIDReportType type,
                                         devio::CFIndex reportID, std::uint8_t* report,
                                         devio::CFIndex* length) override;

private:
    class Node;
    class Manager;

    void count(const char* operation);
    const void* opener();
    std::shared_ptr<Node> node(const devio::IOHIDDeviceRef& device) const;
    std::shared_ptr<Manager> manager(const devio::IOHIDManagerRef& manager) const;

    mutable std::mutex m_mutex; // guards the lists and the counts
    std::vector<std::shared_ptr<Node>> m_nodes;
    std::vector<std::weak_ptr<Node>> m_made; // every node made and not yet ended, listed or not
    // Services are never reused: a node added after a removal must not take a present node's.
    devio::io_service_t m_lastService = 0;
    std::vector<std::weak_ptr<Manager>> m_managers;
    std::map<std::string, int> m_calls;
    std::map<std::string, std::function<void()>> m_hooks; // each runs once, outside the lock
};

} // namespace testsupport
