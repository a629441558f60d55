#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/IHardwareDevice.h"

namespace devio {

class CombinerBus;

// One physical device whose platform reports each of its HID collections as a hardware device of
// its own (a piece). It opens, closes and checks its pieces together, sends each write to the
// lowest-valued piece that can carry it, and merges the pieces' events into its own. It follows a
// kind of piece event only while someone follows that kind on it.
//
// Subscription hooks run on the subscribing thread, add_piece and remove_piece on the manager's
// job thread, piece events on the pieces' threads: m_hook_mutex serialises the hooks and the piece
// changes end to end, across their calls into the pieces; m_state_mutex guards the pieces and the
// flags only while they are read or changed, and is the only lock the piece-event handlers take.
// Neither is held while an event is produced.
class CombinerDevice : public IHardwareDevice,
                       public Subscriber<IIHardwareDevice::Read>,
                       public Subscriber<IIHardwareDevice::Write>,
                       public Subscriber<IIHardwareDevice::FastDisconnect>,
                       public Subscriber<IIHardwareDevice::Connect>,
                       public std::enable_shared_from_this<CombinerDevice> {
public:
    CombinerDevice(std::shared_ptr<CombinerBus> bus, std::shared_ptr<IHardwareDevice> piece);
    ~CombinerDevice() override;

    bool connected() override;
    bool open() override;
    void close() override;
    future<void> write(std::vector<Byte> report, bool need_read) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override;
    void paths(std::vector<std::string>* out) override;
    int pid() override;
    std::string name() override;
    future<std::string> name_async() override;
    BusType bus_type() override;
    int bus_port() override;
    bool verify_connection_following_timeout() override;
    bool hardware_reset() override;
    FeatureProtocol feature_protocol() override;

    void on_subscribe(IIHardwareDevice::Read* subscriber) override;
    void on_unsubscribe(IIHardwareDevice::Read* subscriber) override;
    void on_subscribe(IIHardwareDevice::FastDisconnect* subscriber) override;
    void on_unsubscribe(IIHardwareDevice::FastDisconnect* subscriber) override;
    void on_subscribe(IIHardwareDevice::Connect* subscriber) override;
    void on_unsubscribe(IIHardwareDevice::Connect* subscriber) override;
    void on_subscribe(IIHardwareDevice::Write* subscriber) override;

    // The pieces' events.
    void onRead(std::vector<Byte> report, unsigned int number, unsigned int length) override;
    void onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int number) override;
    void onWrite(std::vector<Byte> report, ErrorCode code, unsigned int number) override;
    void onFastDisconnect() override;
    void onConnect(std::shared_ptr<IHardwareDevice> piece) override;
    void onDisconnect(std::shared_ptr<IHardwareDevice> piece) override;

    // Every bit of the first piece's expected mask is covered by the pieces present.
    bool whole();
    // Keeps a piece already held under the same piece value; always true.
    bool add_piece(std::shared_ptr<IHardwareDevice> piece);
    // Closes and drops the piece of the same path; true when no piece is left.
    bool remove_piece(std::shared_ptr<IHardwareDevice> piece);

private:
    using Pieces = std::map<int, std::shared_ptr<IHardwareDevice>>;

    struct Flags {
        bool reading = false;
        bool fast_disconnect = false;
        bool connect = false;
        bool logging_writes = false;
    };

    Pieces pieces();
    // Sets or clears a kind's flag and follows or leaves that kind on every piece.
    template <typename E>
    void follow(bool Flags::*flag);
    template <typename E>
    void leave(bool Flags::*flag);

    const std::weak_ptr<CombinerBus> m_combiner;
    const std::string m_path;
    const int m_pid;
    const std::string m_name;
    const int m_expected_mask;
    weak_executor_from_this<CombinerDevice> m_executor;
    std::mutex m_hook_mutex;
    std::mutex m_state_mutex;
    Pieces m_pieces; // guarded by m_state_mutex; changed only under m_hook_mutex too
    Flags m_flags;   // guarded by m_state_mutex; changed only under m_hook_mutex too
};

} // namespace devio
