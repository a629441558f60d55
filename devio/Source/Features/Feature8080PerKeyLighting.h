#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8080: the colours of the individual keys of a device, grouped by key type.
// Colour lists travel in 64-byte reports, at most 14 keys a request.
class IFeature8080PerKeyLighting {
public:
    struct LightingInfo {
        std::uint16_t flags = 0;
        std::uint16_t value1 = 0;
        std::uint16_t value2 = 0;
    };
    // Sent as a 16-bit number; the device's values pass through.
    enum KeyType : std::uint32_t {};
    struct KeyTypeInfo {
        std::uint32_t keyCount = 0;
        Byte extra0 = 0;
        Byte extra1 = 0;
        Byte extra2 = 0;
    };
    struct KeyColorCombination {
        Byte keyId = 0; // 0: an empty slot in a reply
        Byte red = 0;
        Byte green = 0;
        Byte blue = 0;
        bool operator==(const KeyColorCombination&) const = default;
    };
    // Sent as its low 8 bits.
    enum PersistenceOptions : std::uint32_t {};

    virtual ~IFeature8080PerKeyLighting() = default;
    virtual bool GetInfo(LightingInfo& info) = 0;
    virtual bool GetKeyTypeInfo(KeyType type, KeyTypeInfo& info) = 0;
    virtual bool GetKeyColors(KeyType type, std::vector<KeyColorCombination>& colors) = 0;
    virtual bool GetKeyColors(KeyType type, PersistenceOptions options, std::vector<KeyColorCombination>& colors) = 0;
    virtual bool SetKeyColors(KeyType type, const std::vector<KeyColorCombination>& colors) = 0;
    virtual bool SetAllKeysToColor(KeyType type, Byte red, Byte green, Byte blue) = 0;
    virtual bool FlushLEDS() = 0;
    virtual bool FlushLEDS(PersistenceOptions options) = 0;
    virtual future<void> SetKeyColorsAsync(KeyType type, const std::vector<KeyColorCombination>& colors) = 0;
    virtual future<void> SetAllKeysToColorAsync(KeyType type, Byte red, Byte green, Byte blue) = 0;
    virtual future<void> FlushAsync() = 0;
    virtual future<void> FlushAsync(PersistenceOptions options) = 0;
};

// Two device models get their own handling, by product id: 0xC32B's lighting flags lose bit 1, and
// 0xC330 takes only keys 1 and 2 of key type 0x40.
class Feature8080PerKeyLighting : public Feature,
                                  public FeatureCreator<Feature8080PerKeyLighting>,
                                  public IFeature8080PerKeyLighting {
public:
    Feature8080PerKeyLighting(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8080PerKeyLighting() override = default;

    bool GetInfo(LightingInfo& info) override;
    bool GetKeyTypeInfo(KeyType type, KeyTypeInfo& info) override;
    bool GetKeyColors(KeyType type, std::vector<KeyColorCombination>& colors) override;
    bool GetKeyColors(KeyType type, PersistenceOptions options, std::vector<KeyColorCombination>& colors) override;
    bool SetKeyColors(KeyType type, const std::vector<KeyColorCombination>& colors) override;
    bool SetAllKeysToColor(KeyType type, Byte red, Byte green, Byte blue) override;
    bool FlushLEDS() override;
    future<void> SetKeyColorsAsync(KeyType type, const std::vector<KeyColorCombination>& colors) override;
    future<void> SetAllKeysToColorAsync(KeyType type, Byte red, Byte green, Byte blue) override;
    future<void> FlushAsync() override;
    future<void> FlushAsync(PersistenceOptions options) override;
    bool FlushLEDS(PersistenceOptions options) override;

    // The records the device takes for `type`: on 0xC330, type 0x40 writes only keys 1 and 2.
    std::vector<KeyColorCombination> c330Fix(KeyType type, const std::vector<KeyColorCombination>& colors);

private:
    // The device's product id, if the device is still there; the thread's record is left alone.
    std::optional<int> device_pid();
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8080 {
public:
    IFeatureForceInclusion8080();
};
static IFeatureForceInclusion8080 ForceInclusion8080;

} // namespace devio
