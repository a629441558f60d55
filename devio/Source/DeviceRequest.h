#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Future.h"
#include "devio/Source/Types.h"

namespace devio {

// Whether the request engine may answer a request from the device's response cache and store its
// response there.
enum class Cached : int { No = 0, Yes = 1 };

// Option bits of a device request.
enum class RequestOptions : int {
    None = 0,
    NoReply = 1,   // written, no response awaited
    PingFirst = 2, // the engine pings the device before the command
    Sensitive = 4, // parameters are secret: traces show only the header, never cached
};

constexpr RequestOptions operator|(RequestOptions a, RequestOptions b) {
    return static_cast<RequestOptions>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool has_option(RequestOptions options, RequestOptions flag) {
    return (static_cast<int>(options) & static_cast<int>(flag)) != 0;
}

// What a caller may do with a request it sent.
class IRequestControl {
public:
    virtual ~IRequestControl() = default;
    virtual bool wait() = 0;
    virtual const char* what() = 0;
};

class IDeviceRequest : public IRequestControl {
public:
    virtual const std::vector<Byte>& command() const = 0;
    virtual bool result() = 0;
    virtual const std::vector<Byte>& response() const = 0;
    virtual const std::vector<Byte>& response(unsigned int n) = 0;
    virtual std::vector<Byte> response_payload() const = 0;
    virtual void cancel() = 0;
    virtual int status() const = 0;
    virtual bool cancelled() const = 0;
    virtual bool completed() const = 0;
};

// One command on its way through a Device's request engine: the command bytes, the rule that tells
// its answer, the answer or the error, and the promise the caller's future hangs on.
//
// Touched by the caller's thread, the Device's write thread and the input path. The flags are
// atomic; the byte vectors and the error rely on the Device's command and queue mutexes.
class DeviceRequest : public IDeviceRequest, public std::enable_shared_from_this<DeviceRequest> {
public:
    DeviceRequest(const std::vector<Byte>& command, Cached cached, std::vector<unsigned int> match_indices,
                  FeatureProtocol protocol, RequestOptions options);
    ~DeviceRequest() override;

    DeviceRequest(const DeviceRequest&) = delete;
    DeviceRequest& operator=(const DeviceRequest&) = delete;

    // Blocks until the request is fulfilled, then answers result().
    bool wait() override;
    // The command as upper-case hex (at most 32 bytes); valid until the next what() on this thread.
    const char* what() override;
    const std::vector<Byte>& command() const override;
    // The outcome; on false the thread's last-error record holds the error.
    bool result() override;
    const std::vector<Byte>& response() const override;
    // Pads the stored response with zero bytes up to n (never shortens it).
    const std::vector<Byte>& response(unsigned int n) override;
    std::vector<Byte> response_payload() const override;
    void cancel() override;
    // 2 completed, 1 started, 0 neither.
    int status() const override;
    bool cancelled() const override;
    bool completed() const override;
    virtual std::shared_ptr<DeviceRequest> sft();
    virtual future<std::vector<Byte>> get_future();

    // The ping with which the engine resynchronises with the device on behalf of this request.
    std::shared_ptr<DeviceRequest> build_ping_request(int swid, int ping_data, FeatureProtocol protocol);

    const std::vector<Byte>& command_payload();
    void update(const std::shared_ptr<IDeviceRequest>& newer);
    void set_swid(unsigned int swid);

    Cached cached() const { return m_cached; }
    void set_cached(Cached cached);
    RequestOptions options() const { return m_options; }
    bool sensitive() const { return has_option(m_options, RequestOptions::Sensitive); }
    FeatureProtocol protocol() const { return m_protocol; }
    int priority() const { return m_priority; }
    void set_priority(int priority) { m_priority = priority; }

    void set_as_original_cmd(bool original);
    bool is_original_cmd() const { return m_original_cmd; }

    bool matches_response(const std::vector<Byte>& report) const;
    bool matchCmdHeader(const std::vector<Byte>& report) const;
    bool matchCmdPayload(const std::vector<Byte>& report) const;
    void set_response(const std::vector<Byte>& report);

    void capture_error();
    void set_error(ErrorCode code);
    void clear_error();

    void start();
    void complete();
    // Fulfils the promise from the outcome; self keeps the request alive meanwhile.
    void start_continuation(std::shared_ptr<DeviceRequest> self);

private:
    // The bytes a trace may show: all of them, or only the header of a sensitive request.
    std::size_t traceable_size(const std::vector<Byte>& bytes) const;

    promise<std::vector<Byte>> m_promise;
    std::vector<Byte> m_command;
    std::vector<Byte> m_command_payload;
    Cached m_cached;
    std::vector<unsigned int> m_match_indices;
    std::vector<Byte> m_response;
    ErrorStatus m_error;
    std::atomic<bool> m_completed{false};
    std::atomic<bool> m_started{false};
    bool m_original_cmd = false;
    std::atomic<bool> m_cancelled{false};
    int m_priority = 0;
    RequestOptions m_options;
    FeatureProtocol m_protocol;
};

} // namespace devio
