#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// Both go to the device as one byte; their values are the device's.
enum class PrepairingManagementControl : Byte {};
enum class PrepairingDataType : Byte {};

struct PrepairingData {
    PrepairingDataType type{};
    std::vector<Byte> data;
};

// HID++ 2.0 feature 0x1816: hands a device the Bluetooth LE keys of a pairing prepared in advance,
// writes and reads typed pre-pairing data, and drives the pre-pairing. Every key and byte is the
// caller's: nothing is checked, padded, cut or kept. Failures travel in the returned future.
class IFeature1816BleProPrepairing {
public:
    virtual ~IFeature1816BleProPrepairing() = default;
    // Only the low byte of `selector` reaches the device.
    virtual future<void> PrepairingManagement(int selector, PrepairingManagementControl control) = 0;
    virtual future<void> SetLTK(std::vector<Byte> key) = 0;
    virtual future<void> SetIRKRemote(std::vector<Byte> key) = 0;
    virtual future<void> SetIRKLocal(std::vector<Byte> key) = 0;
    virtual future<void> SetCSRKRemote(std::vector<Byte> key) = 0;
    virtual future<void> SetCSRKLocal(std::vector<Byte> key) = 0;
    virtual future<void> SetPrepairingData(PrepairingData data) = 0;
    // A reply under 16 bytes is read as if zero-filled to 16.
    virtual future<PrepairingData> GetPrepairingData(PrepairingDataType type) = 0;
};

// The key setters mark their requests sensitive: no trace, monitor copy or cache holds a key.
class Feature1816BleProPrepairing : public Feature,
                                    public FeatureCreator<Feature1816BleProPrepairing>,
                                    public IFeature1816BleProPrepairing {
public:
    using Feature::Feature;

    future<void> PrepairingManagement(int selector, PrepairingManagementControl control) override;
    future<void> SetLTK(std::vector<Byte> key) override;
    future<void> SetIRKRemote(std::vector<Byte> key) override;
    future<void> SetIRKLocal(std::vector<Byte> key) override;
    future<void> SetCSRKRemote(std::vector<Byte> key) override;
    future<void> SetCSRKLocal(std::vector<Byte> key) override;
    future<void> SetPrepairingData(PrepairingData data) override;
    future<PrepairingData> GetPrepairingData(PrepairingDataType type) override;

    // What a reply payload reads as: byte 0 the type, the rest (at least 15 bytes) the data.
    static PrepairingData decode_prepairing_data(std::vector<Byte> payload);

private:
    future<void> send_dropping_reply(int function, const std::vector<Byte>& params, RequestOptions options);
};

class IFeatureForceInclusion1816 {
public:
    IFeatureForceInclusion1816();
};
static IFeatureForceInclusion1816 ForceInclusion1816;

} // namespace devio
