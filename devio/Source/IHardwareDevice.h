#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Future.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"

namespace devio {

class IHardwareBus;
class IHardwareDevice;

// One platform HID device, or a device decorating another. The defaults make a plain device one
// whole piece that speaks HID++ 2.0 and writes long reports.
class IIHardwareDevice {
public:
    class Connect {
    public:
        virtual void onConnect(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onDisconnect(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onAccessDenied() {}
        virtual void onAccessRestored() {}
        virtual ~Connect() = default;
    };

    // Every report written (onWrite) and, for traffic monitors, every report read (onTrafficRead).
    // onWrite is raised inside write(), on the thread that called it, before write() returns: the
    // written report with Success, or an empty report with the failure's code. The Device relies on
    // it to hide a sensitive request's bytes from its monitors; tests/support/HardwareDeviceContract.h
    // holds every transport to it.
    class Write {
    public:
        virtual void onWrite(std::vector<Byte> /*report*/, ErrorCode /*code*/, unsigned int /*value*/) {}
        virtual void onTrafficRead(std::vector<Byte> /*report*/, ErrorCode /*code*/, unsigned int /*value*/) {
        }
        virtual ~Write() = default;
    };

    class Read {
    public:
        virtual void onRead(std::vector<Byte> /*report*/, unsigned int /*a*/, unsigned int /*b*/) {}
        virtual ~Read() = default;
    };

    class FastDisconnect {
    public:
        virtual void onFastDisconnect() {}
        virtual ~FastDisconnect() = default;
    };

    static constexpr int kDefaultCommandTimeoutMs = 3000;
    static constexpr int kWholePiece = 2;

    virtual ~IIHardwareDevice() = default;

    // The link is up and usable.
    virtual bool connected() = 0;
    // First non-zero while another program holds the device exclusively; second the platform result
    // of the last open attempt.
    virtual std::pair<int, int> denied() { return {0, 0}; }
    // True at once when already open; reopens a closed device. False leaves its reason in the
    // thread's last-error record.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Resolved once the report has gone out; byte 0 may be replaced by the transport's report id.
    // Raises its Write::onWrite events before it returns, on the calling thread (see Write).
    virtual future<void> write(std::vector<Byte> report, bool need_read) = 0;
    // Empty once the bus is gone.
    virtual std::shared_ptr<IHardwareBus> bus() = 0;
    virtual std::string path() = 0;
    virtual void paths(std::vector<std::string>* out) { out->push_back(path()); }
    virtual int pid() = 0;
    virtual std::string name() = 0;
    virtual future<std::string> name_async() = 0;
    // What a receiver reports for a paired device; 0 for other devices.
    virtual unsigned int activity() { return 0; }
    virtual BusType bus_type() = 0;
    // Slot number + 1 behind a receiver.
    virtual int bus_port() = 0;
    // Notes that a caller's own command is being sent now, so that the transport times real commands.
    virtual void storeCommandTime() {}
    virtual int commandTimeoutInMs() { return kDefaultCommandTimeoutMs; }
    virtual int lastResponseTimeMs() { return 0; }
    virtual void setActualResponseTimeMs(int /*ms*/) {}
    virtual void* handle() { return nullptr; }
    // Asked after a time-out or a failed write; false means the link is gone.
    virtual bool verify_connection_following_timeout() { return true; }
    // True when a reset was done.
    virtual bool hardware_reset() { return false; }
    // Pieces of one physical device share it; the combining filter groups them by it.
    virtual std::string common_ancestor() { return path(); }
    virtual int this_piece() { return kWholePiece; }
    virtual int expected_piece_mask() { return kWholePiece; }
    virtual int piece_max_write_size() { return static_cast<int>(hidpp::kLongReportSize); }
    virtual FeatureProtocol feature_protocol() { return FeatureProtocol::Hpp20; }
};

// A hardware device with its job-queue access and its four event producers. A class that raises one
// of them names it, e.g. Producer<IIHardwareDevice::Read>::produce(...). Destroying it tells no
// subscriber.
class IHardwareDevice : public IIHardwareDevice,
                        public virtual IJobQueueAccess,
                        public Producer<IIHardwareDevice::FastDisconnect>,
                        public Producer<IIHardwareDevice::Connect>,
                        public Producer<IIHardwareDevice::Read>,
                        public Producer<IIHardwareDevice::Write> {
public:
    ~IHardwareDevice() override = default;
};

} // namespace devio
