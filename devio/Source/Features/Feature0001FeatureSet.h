#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x0001: how many features the device has, and which feature sits at an index.
class IIFeature0001FeatureSet {
public:
    struct GetCountResponse {
        unsigned int count = 0; // without the Root
    };
    struct GetFeatureIdResponse {
        unsigned int featureID = 0;
        bool engineeringHidden = false;
        bool swHidden = false;
        bool obsolete = false;
        unsigned int version = 0;
    };

    virtual ~IIFeature0001FeatureSet() = default;
    virtual future<GetCountResponse> GetCount() = 0;
    virtual future<GetFeatureIdResponse> GetFeatureId(unsigned int index) = 0;
    virtual bool GetCount(unsigned int* count) = 0;
    virtual bool GetFeatureID(unsigned int index, unsigned int* featureID, bool* engineeringHidden,
                              bool* swHidden, bool* obsolete, unsigned int* version) = 0;
};

class IFeature0001FeatureSet : public IIFeature0001FeatureSet {
public:
    ~IFeature0001FeatureSet() override = default;
};

// Under Verrin++ one GetFeatureId answer lists the records of the asked index and the following
// ones; those are kept so that the next indices need no request.
class Feature0001FeatureSet : public Feature,
                              public FeatureCreator<Feature0001FeatureSet>,
                              public IFeature0001FeatureSet {
public:
    Feature0001FeatureSet(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature0001FeatureSet() override = default;

    future<GetCountResponse> GetCount() override;
    future<GetFeatureIdResponse> GetFeatureId(unsigned int index) override;
    bool GetCount(unsigned int* count) override;
    bool GetFeatureID(unsigned int index, unsigned int* featureID, bool* engineeringHidden, bool* swHidden,
                      bool* obsolete, unsigned int* version) override;

private:
    GetFeatureIdResponse decode_feature_id(unsigned int index, FeatureProtocol protocol,
                                           const std::vector<Byte>& payload);

    std::mutex m_cache_mutex;
    std::map<int, GetFeatureIdResponse> m_index_cache; // m_cache_mutex; Verrin++ only
    // Decodes GetFeatureId answers at once, only while this object lives.
    weak_executor_from_this<Feature> m_decoder;
};

class IFeatureForceInclusionFeature0001FeatureSet {
public:
    IFeatureForceInclusionFeature0001FeatureSet();
};
static IFeatureForceInclusionFeature0001FeatureSet ForceInclusionFeature0001FeatureSet;

} // namespace devio
