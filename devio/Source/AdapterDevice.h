#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devio/Source/IHardwareDevice.h"

namespace devio {

// A hardware device that hands every operation to the device it wraps and produces that device's
// events again with itself in its place. The framings derive from it and change writing and reading.
// It subscribes to the inner device per event kind, only once a subscriber of that kind arrives, and
// stays subscribed until it is destroyed. Must be owned by a std::shared_ptr before anyone subscribes.
class AdapterDevice : public IHardwareDevice,
                      public Subscriber<IIHardwareDevice::FastDisconnect>,
                      public Subscriber<IIHardwareDevice::Connect>,
                      public Subscriber<IIHardwareDevice::Read>,
                      public Subscriber<IIHardwareDevice::Write>,
                      public std::enable_shared_from_this<AdapterDevice> {
public:
    explicit AdapterDevice(std::shared_ptr<IHardwareDevice> device);
    ~AdapterDevice() override;

    bool connected() override;
    // Another program's hold on the inner device is not handed on.
    std::pair<int, int> denied() override { return {0, 0}; }
    bool open() override;
    void close() override;
    future<void> write(std::vector<Byte> report, bool need_read) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override;
    void paths(std::vector<std::string>* out) override;
    int pid() override;
    std::string name() override;
    future<std::string> name_async() override;
    unsigned int activity() override;
    BusType bus_type() override;
    int bus_port() override;
    void storeCommandTime() override;
    int commandTimeoutInMs() override;
    int lastResponseTimeMs() override;
    void setActualResponseTimeMs(int ms) override;
    void* handle() override;
    bool verify_connection_following_timeout() override;
    bool hardware_reset() override;
    std::string common_ancestor() override;
    int this_piece() override;
    int expected_piece_mask() override;
    int piece_max_write_size() override;
    FeatureProtocol feature_protocol() override;

    void on_subscribe(IIHardwareDevice::FastDisconnect* subscriber) override;
    void on_subscribe(IIHardwareDevice::Connect* subscriber) override;
    void on_subscribe(IIHardwareDevice::Read* subscriber) override;
    void on_subscribe(IIHardwareDevice::Write* subscriber) override;

    // The inner device's events.
    void onFastDisconnect() override;
    void onConnect(std::shared_ptr<IHardwareDevice> device) override;
    void onDisconnect(std::shared_ptr<IHardwareDevice> device) override;
    void onRead(std::vector<Byte> report, unsigned int number, unsigned int length) override;
    void onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int number) override;
    void onWrite(std::vector<Byte> report, ErrorCode code, unsigned int number) override;

protected:
    IHardwareDevice& inner() const { return *m_device; }
    const std::shared_ptr<IHardwareDevice>& inner_shared() const { return m_device; }
    // The framings hand their own Read and FastDisconnect events up through these.
    void produce_read(std::vector<Byte> report, unsigned int number, unsigned int length, const char* name);
    void produce_fast_disconnect(const char* name);
    // A framing's report trace at its byte level: `format` takes the product id and the hex bytes.
    void trace_report(const char* tag, const char* format, const std::vector<Byte>& report);

private:
    std::shared_ptr<IHardwareDevice> m_device; // never changed
    weak_executor_from_this<AdapterDevice> m_executor;
};

} // namespace devio
