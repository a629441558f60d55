#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "devio/Source/DeviceRequest.h"
#include "devio/Source/ErrorCode.h"
#include "devio/Source/Future.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/SyncWait.h"
#include "devio/Source/Types.h"

namespace devio {

class IDevice;
class IFeature;

// One HID++ 2.0 (or Verrin++) feature of one device, as its users see it.
class IIFeature {
public:
    // A notification of the feature, and an answer of it that no request of this program asked for.
    class FeatureReport {
    public:
        virtual void onFeatureReport(int /*function*/, const std::vector<Byte>& /*payload*/) {}
        virtual void onUnexpectedResponse(unsigned int /*function*/, unsigned int /*swid*/,
                                          const std::vector<Byte>& /*payload*/) {}
        virtual ~FeatureReport() = default;
    };

    using MatchFunction = std::function<bool(const std::vector<Byte>&, const std::vector<Byte>&)>;

    virtual ~IIFeature() = default;
    virtual int id() = 0;
    virtual bool sendFeatureCommand(int function, const std::vector<Byte>& params, std::vector<Byte>& out,
                                    Cached cached) = 0;
    virtual bool sendFeatureCommandWithMatch(int function, const std::vector<Byte>& params,
                                             std::vector<Byte>& out, Cached cached,
                                             std::vector<unsigned int> match_indices) = 0;
    virtual future<void> sendFeatureCommandNoReply(int function, const std::vector<Byte>& params) = 0;
    virtual bool createFeatureCommand(int function, const std::vector<Byte>& params,
                                      std::vector<Byte>& out) = 0;
    virtual future<std::vector<Byte>> send(int function, const std::vector<Byte>& params, Cached cached,
                                           MatchFunction match_function,
                                           std::vector<unsigned int> match_indices, int priority,
                                           RequestOptions options) = 0;
    virtual bool configured() = 0;
    virtual std::shared_ptr<IDevice> device() = 0;
    virtual bool obsolete() = 0;
    virtual bool sw_hidden() = 0;
    virtual bool eng_hidden() = 0;
    virtual int feature_index() = 0;
    virtual int version() = 0;
    virtual FeatureProtocol feature_protocol() = 0;
    virtual std::shared_ptr<IFeature> as_ifeature() = 0;

    // The same object as a T, or empty with WrongType in the thread's last-error record.
    template <typename T>
    std::shared_ptr<T> as() {
        auto typed = std::dynamic_pointer_cast<T>(as_ifeature());
        if (!typed) {
            ErrorStatus(ErrorCode::WrongType, "cannot cast feature to proper type").extract();
        }
        return typed;
    }
};

class IFeature : public IIFeature, public virtual IJobQueueAccess, public Producer<IIFeature::FeatureReport> {
public:
    ~IFeature() override = default;
};

// The base of every feature object: frames the feature's commands, sends them through its device and
// hands the device's reports for the feature to its handlers. Always owned by a std::shared_ptr.
//
// Threads: operations run on any thread; the report handlers on the device's input path. Identity
// and the table-entry values are written once, by the Device, before the object is handed out.
class Feature : public IFeature, public std::enable_shared_from_this<Feature> {
public:
    using FeatureCreator = std::shared_ptr<Feature> (*)(int id, Byte index, std::weak_ptr<IDevice> device,
                                                        FeatureProtocol protocol);

    // The process-wide registry of feature classes by (protocol, id) and of ids by (protocol,
    // interface type). Filled before main; read-only afterwards, so lookups take no lock.
    class FeatureFactory {
    public:
        // The first registration of a key wins.
        static void register_feature(const std::type_info& type, int id, FeatureCreator creator,
                                     FeatureProtocol protocol);
        // Empty when no class is registered for (protocol, id).
        static std::shared_ptr<Feature> create(int id, int index, std::shared_ptr<IDevice> device,
                                               FeatureProtocol protocol);
        // Throws DevioExceptionFeatureNotPresent when the type is not registered for the protocol.
        static int id_from_type(FeatureProtocol protocol, std::type_index type);

    private:
        static FeatureFactory& instance();

        std::map<FeatureProtocol, std::map<int, FeatureCreator>> m_creators;
        std::map<FeatureProtocol, std::map<std::type_index, int>> m_ids;
    };

    Feature(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature() override = default;
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    // The registered class for (protocol, id), else a plain Feature; never empty.
    static std::shared_ptr<Feature> create_feature(int id, Byte index, std::shared_ptr<IDevice> device,
                                                   FeatureProtocol protocol);
    static int id_from_type(FeatureProtocol protocol, std::type_index type);

    // IIFeature
    int id() override { return m_id; }
    bool sendFeatureCommand(int function, const std::vector<Byte>& params, std::vector<Byte>& out,
                            Cached cached) override;
    bool sendFeatureCommandWithMatch(int function, const std::vector<Byte>& params, std::vector<Byte>& out,
                                     Cached cached, std::vector<unsigned int> match_indices) override;
    future<void> sendFeatureCommandNoReply(int function, const std::vector<Byte>& params) override;
    bool createFeatureCommand(int function, const std::vector<Byte>& params, std::vector<Byte>& out) override;
    future<std::vector<Byte>> send(int function, const std::vector<Byte>& params, Cached cached,
                                   MatchFunction match_function, std::vector<unsigned int> match_indices,
                                   int priority, RequestOptions options) override;
    bool configured() override { return m_configured; }
    std::shared_ptr<IDevice> device() override;
    bool obsolete() override { return m_obsolete; }
    bool sw_hidden() override { return m_sw_hidden; }
    bool eng_hidden() override { return m_eng_hidden; }
    int feature_index() override { return m_index; }
    int version() override { return m_version; }
    FeatureProtocol feature_protocol() override { return m_protocol; }
    std::shared_ptr<IFeature> as_ifeature() override;

    // What the derived classes make of their reports; the base ignores them.
    virtual void onFeatureReport(int function, const std::vector<Byte>& payload);
    virtual void onUnexpectedResponse(unsigned int function, unsigned int swid,
                                      const std::vector<Byte>& payload);

    // Called by the Device's input path.
    void processFeatureReport(int function, const std::vector<Byte>& payload);
    void processUnexpectedResponse(unsigned int function, unsigned int swid,
                                   const std::vector<Byte>& payload);

    bool set_configured();
    void clear_configured() { m_configured = false; }
    void set_feature_protocol(FeatureProtocol protocol);
    // The feature-table entry the device answered with; written by the Device before it hands the
    // object out.
    void set_table_entry(bool obsolete, bool sw_hidden, bool eng_hidden, int version);

protected:
    int pid() const { return m_pid; }

    // The synchronous forms of the feature classes wait here: on failure false with the error in the
    // thread's last-error record; on success the record is left as it was. On the internal job
    // thread a result that is not ready fails instead of waiting for a job queued behind the caller.
    template <typename T>
    bool wait_for_answer(future<T> answer, T& value) {
        const ErrorStatus before(errcode, errcode_str, errcode_sys);
        value = wait_synchronously(std::move(answer), internal_job_queue());
        if (errcode != ErrorCode::Success) {
            return false;
        }
        before.extract();
        return true;
    }

private:
    enum class AnswerSize { PadToCaller, Exact };

    // The command, with the device's software id of this moment; empty when the device is gone.
    std::vector<Byte> frame(IDevice& device, int function, const std::vector<Byte>& params) const;
    bool send_synchronously(int function, const std::vector<Byte>& params, std::vector<Byte>& out,
                            Cached cached, const std::vector<unsigned int>& match_indices, AnswerSize size);

    const int m_id;
    const Byte m_index;
    const std::weak_ptr<IDevice> m_device;
    std::atomic<FeatureProtocol> m_protocol;
    int m_pid = 0;
    // Set by the caller of set_configured, cleared by the Device's job when it drops its configuration.
    std::atomic<bool> m_configured{false};
    bool m_obsolete = false;
    bool m_sw_hidden = false;
    bool m_eng_hidden = false;
    int m_version = 0;
};

// The creator a feature class T registers: one make_shared allocation.
template <typename T>
class FeatureCreator {
public:
    static std::shared_ptr<Feature> create_feature(int id, Byte index, std::weak_ptr<IDevice> device,
                                                   FeatureProtocol protocol) {
        return std::make_shared<T>(id, index, std::move(device), protocol);
    }
};

// Marks a feature file as linked in: its registration object and the constructor of its
// force-inclusion class both come here.
inline void mark_feature_file_linked(unsigned char& inclusion) {
    if (inclusion == 0) {
        inclusion = 1;
    }
}

// A feature file's registration object: marks the file as linked, then registers its class. One
// file-static object per registration (internal linkage), built before main.
class FeatureRegistration {
public:
    FeatureRegistration(unsigned char& inclusion, const std::type_info& type, int id,
                        Feature::FeatureCreator creator, FeatureProtocol protocol) {
        mark_feature_file_linked(inclusion);
        Feature::FeatureFactory::register_feature(type, id, creator, protocol);
    }
};

// Writes `value` through `out` unless it is null: the out pointers of the synchronous forms.
template <typename T, typename V>
void write_out(T* out, const V& value) {
    if (out) {
        *out = value;
    }
}

} // namespace devio

// The link flag of a feature file, the constructor of its force-inclusion class and its registration
// object, all with internal linkage but the constructor. Used inside namespace devio. The flag is
// named after the force-inclusion class, so that feature files compiled as one unit keep one each.
#define DEVIO_FEATURE_FILE(ForceInclusionClass, RegistrationName, Interface, Id, Class, Protocol)            \
    namespace {                                                                                              \
    unsigned char ForceInclusionClass##_linked = 0;                                                          \
    const FeatureRegistration RegistrationName(ForceInclusionClass##_linked, typeid(Interface), Id,          \
                                               &FeatureCreator<Class>::create_feature, Protocol);            \
    }                                                                                                        \
    ForceInclusionClass::ForceInclusionClass() {                                                             \
        mark_feature_file_linked(ForceInclusionClass##_linked);                                              \
    }
