#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// The type code of a firmware entity (0 main application, 1 bootloader, 5 radio stack); no value
// is named.
enum class FirmwareType : int {};

// HID++ 2.0 feature 0x0003: the device's firmware entities, its model ids and its firmware
// information string.
class IFeature0003FirmwareInfo {
public:
    struct GetEntityCountResponse {
        unsigned int count = 0;
        unsigned int unitId = 0;
        unsigned int transport = 0;
        unsigned int pid1 = 0;
        unsigned int pid2 = 0;
        unsigned int pid3 = 0;
        unsigned int extendedModelId = 0;
    };
    struct GetFwInfoResponse {
        int entity = 0;
        int type = 0;
        std::string prefix;
        unsigned short bcdVersion = 0;
        unsigned short bcdBuild = 0;
        std::string version;
        std::string build;
        bool active = false;
        std::vector<Byte> extra_data;
    };
    struct GetFwInfoStringResponse {
        std::string fwInfoString;
        unsigned int featureIndex = 0;
        unsigned int featureVersion = 0;
        unsigned int entity = 0;
    };
    struct GetFwFormattedVersionResponse {
        std::string formattedVersion;
    };
    struct GetModelIdResponse {
        unsigned int model = 0;
    };
    struct GetExtendedModelIdResponse {
        unsigned int extendedModelId = 0;
    };
    struct GetDeviceSerialNumberResponse {
        std::string serialNumber;
        std::vector<Byte> serialNumberBytes;
    };

    virtual ~IFeature0003FirmwareInfo() = default;
    virtual future<GetEntityCountResponse> GetEntityCount(Cached cached) = 0;
    virtual future<GetFwInfoResponse> GetFwInfo(int entity, Cached cached) = 0;
    virtual future<GetFwInfoStringResponse> GetFwInfoString() = 0;
    virtual future<GetFwFormattedVersionResponse> GetFwFormattedVersion() = 0;
    virtual future<GetModelIdResponse> GetModelId() = 0;
    virtual future<GetExtendedModelIdResponse> GetExtendedModelId() = 0;
    virtual future<GetDeviceSerialNumberResponse> GetDeviceSerialNumber(Cached cached) = 0;
    virtual bool GetEntityCount(unsigned int* count, unsigned int* unitId, unsigned int* transport,
                                unsigned int* pid1, unsigned int* pid2, unsigned int* pid3,
                                unsigned int* extendedModelId, Cached cached) = 0;
    virtual bool GetFwInfo(int entity, int* type, std::string* prefix, unsigned short* bcdVersion,
                           unsigned short* bcdBuild, unsigned int* rdnf, std::vector<Byte>* extra_data,
                           Cached cached) = 0;
    virtual bool GetFwInfo(int entity, int* type, std::string* prefix, std::string* version,
                           std::string* build, unsigned int* rdnf, std::vector<Byte>* extra_data,
                           Cached cached) = 0;
    virtual std::string GetFwInfoString(unsigned int* featureIndex, unsigned int* featureVersion,
                                        unsigned int* entity) = 0;
    virtual bool GetFwFormattedVersion(std::string* text) = 0;
    virtual bool GetFwFormattedVersion(FirmwareType type, std::string* text, unsigned short* build,
                                       unsigned short* version, unsigned int* rdnf) = 0;
    virtual bool GetFwVersionInfo(int fwType, std::string* prefix, unsigned short* bcdVersion,
                                  unsigned short* bcdBuild, unsigned int* rdnf,
                                  std::vector<Byte>* extra_data) = 0;
    virtual bool GetModelId(unsigned int* model) = 0;
    virtual bool GetExtendedModelId(unsigned int* extendedModelId, Cached cached) = 0;
    virtual bool GetDeviceSerialNumber(std::string* serialNumber, std::vector<Byte>* serialNumberBytes,
                                       Cached cached) = 0;
};

// Keeps nothing of its own: every operation asks the device, or its response cache when the
// caller passes Cached::Yes.
class Feature0003FirmwareInfo : public Feature,
                                public FeatureCreator<Feature0003FirmwareInfo>,
                                public IFeature0003FirmwareInfo {
public:
    using FwInfoPredicate = bool (*)(const GetFwInfoResponse&);

    Feature0003FirmwareInfo(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature0003FirmwareInfo() override = default;

    future<GetEntityCountResponse> GetEntityCount(Cached cached) override;
    future<GetFwInfoResponse> GetFwInfo(int entity, Cached cached) override;
    future<GetFwInfoStringResponse> GetFwInfoString() override;
    future<GetFwFormattedVersionResponse> GetFwFormattedVersion() override;
    future<GetModelIdResponse> GetModelId() override;
    future<GetExtendedModelIdResponse> GetExtendedModelId() override;
    future<GetDeviceSerialNumberResponse> GetDeviceSerialNumber(Cached cached) override;
    bool GetEntityCount(unsigned int* count, unsigned int* unitId, unsigned int* transport, unsigned int* pid1,
                        unsigned int* pid2, unsigned int* pid3, unsigned int* extendedModelId,
                        Cached cached) override;
    bool GetFwInfo(int entity, int* type, std::string* prefix, unsigned short* bcdVersion,
                   unsigned short* bcdBuild, unsigned int* rdnf, std::vector<Byte>* extra_data,
                   Cached cached) override;
    bool GetFwInfo(int entity, int* type, std::string* prefix, std::string* version, std::string* build,
                   unsigned int* rdnf, std::vector<Byte>* extra_data, Cached cached) override;
    bool GetFwFormattedVersion(std::string* text) override;
    // The first argument does not narrow the choice: nothing calls this form, and the entity rule
    // alone (a main application or bootloader with a known prefix) decides.
    bool GetFwFormattedVersion(FirmwareType type, std::string* text, unsigned short* build,
                               unsigned short* version, unsigned int* rdnf) override;
    bool GetFwVersionInfo(int fwType, std::string* prefix, unsigned short* bcdVersion,
                          unsigned short* bcdBuild, unsigned int* rdnf,
                          std::vector<Byte>* extra_data) override;
    bool GetModelId(unsigned int* model) override;
    bool GetExtendedModelId(unsigned int* extendedModelId, Cached cached) override;
    std::string GetFwInfoString(unsigned int* featureIndex, unsigned int* featureVersion,
                                unsigned int* entity) override;
    bool GetDeviceSerialNumber(std::string* serialNumber, std::vector<Byte>* serialNumberBytes,
                               Cached cached) override;

    // The first entity, in index order, whose record `predicate` accepts; Failure when none does.
    // A count of 0 reads the count first.
    future<GetFwInfoResponse> FindFwInfo(FwInfoPredicate predicate, Cached cached, unsigned int count);
    GetFwInfoStringResponse FwInfoString(GetFwInfoResponse response, bool appendUnitId, unsigned int unitId);

    // Decoders of raw reply payloads (the 4 header bytes removed). Bytes beyond the payload read as 0.
    static void DecodeFwEntityCountResponse(std::vector<Byte>& reply, unsigned int* count, unsigned int* unitId);
    static void DecodeFwInfo(std::vector<Byte>& reply, int* type, std::string* prefix, unsigned short* bcdVersion,
                             unsigned short* bcdBuild, unsigned int* rdnf, std::vector<Byte>* extra_data);
    // Product ids whose unit id is not theirs to report read it as 0.
    static bool UnitIdWithheld(int pid);
    // Empty with NotActive in the last-error record when `requireActive` and the entity is not running.
    static std::string StringFromFwInfoResponse(std::vector<Byte>& reply, bool requireActive, bool appendUnitId,
                                                unsigned int unitId);

    // The serial text of reply bytes 0 to 11: printable ASCII kept, every other byte a blank; empty
    // when no byte is printable. Bytes past the reply read as 0.
    static std::string decodeSerialNumber(const std::vector<Byte>& reply);

    // The formatted version "major.minor.build" and its helpers.
    static unsigned short convertToBCDIfNeeded(unsigned short value);
    static std::string toBCDString(unsigned short value);
    static bool isUSBPrefix(const std::string& prefix);
    static std::string formatVersion(const std::string& prefix, unsigned short bcdVersion,
                                     unsigned short bcdBuild);

    // The state of the latest search: it lives only while that search has a step pending.
    std::weak_ptr<const void> last_search_state();

private:
    struct Search;
    struct EntityFields {
        int type = 0;
        std::string prefix;
        unsigned short bcdVersion = 0;
        unsigned short bcdBuild = 0;
        unsigned int rdnf = 0;
        std::vector<Byte> extra_data;
    };
    // Reads the entities in index order (Cached::Yes) until `accept` takes one: false on a failed
    // read, a count of 0 or no entity taken.
    bool scan_entities(const std::function<bool(const EntityFields&)>& accept);
    future<GetFwInfoResponse> search_step(std::shared_ptr<Search> search, future<GetFwInfoResponse> read);

    // Continuations that need this object run only while it lives.
    weak_executor_from_this<Feature> m_job_queue;
    weak_executor_from_this<Feature> m_inline;
    std::mutex m_search_mutex;
    std::weak_ptr<const void> m_last_search; // m_search_mutex
};

class IFeatureForceInclusionFeature0003FirmwareInfo {
public:
    IFeatureForceInclusionFeature0003FirmwareInfo();
};
using IFeatureForceInclusion0003 = IFeatureForceInclusionFeature0003FirmwareInfo;
static IFeatureForceInclusionFeature0003FirmwareInfo ForceInclusion0003;

} // namespace devio
