#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8081: colours for the lighting zones of a device with per-zone RGB lighting,
// and the end of a frame of such writes. Every writer comes synchronous, asynchronous (completes on
// any answer) and as a command (the frame, for the caller to send). One call fills one request.
class IFeature8081PerKeyLighting {
public:
    struct LightingInfo {
        std::array<Byte, 16> data{}; // bytes 0 and 1 are the request; the device's answer fills all
    };
    struct RgbIndividualZones {
        Byte zone = 0;
        Byte red = 0;
        Byte green = 0;
        Byte blue = 0;
    };
    struct RgbValue {
        Byte red = 0;
        Byte green = 0;
        Byte blue = 0;
    };
    struct ConsecutiveRgbZones {
        Byte startZone = 0;
        std::vector<RgbValue> colors;
    };
    struct ConsecutiveRgbZonesDeltaCompression_5bit {
        Byte startZone = 0;
        std::array<Byte, 15> data{}; // packed by the caller
    };
    struct RgbZoneRange {
        Byte firstZone = 0;
        Byte lastZone = 0;
        Byte red = 0;
        Byte green = 0;
        Byte blue = 0;
    };
    struct RangeRgbZones {
        std::vector<RgbZoneRange> ranges;
    };
    struct RgbZonesSingleValue {
        Byte red = 0;
        Byte green = 0;
        Byte blue = 0;
        std::vector<Byte> zones;
    };
    // The device's; carried as its low 8 bits.
    enum PersistenceOptions : std::uint32_t {};

    virtual ~IFeature8081PerKeyLighting() = default;
    virtual bool GetInfo(LightingInfo& info) = 0;
    virtual bool SetIndividualRgbZones(std::vector<RgbIndividualZones> zones) = 0;
    virtual bool SetConsecutiveRgbZones(ConsecutiveRgbZones zones) = 0;
    virtual bool SetConsecutiveRgbZonesDeltaCompression_5bit(ConsecutiveRgbZonesDeltaCompression_5bit zones) = 0;
    virtual bool SetConsecutiveRgbZonesDeltaCompression_4bit(ConsecutiveRgbZones zones) = 0;
    virtual bool SetRangeRgbZones(RangeRgbZones ranges) = 0;
    virtual bool SetRgbZonesSingleValue(RgbZonesSingleValue zones) = 0;
    virtual bool FrameEnd(PersistenceOptions options, unsigned int value1, unsigned int value2) = 0;
    virtual future<void> SetIndividualRgbZones_Async(std::vector<RgbIndividualZones> zones) = 0;
    virtual future<void> SetConsecutiveRgbZones_Async(ConsecutiveRgbZones zones) = 0;
    virtual future<void>
    SetConsecutiveRgbZonesDeltaCompression_5bit_Async(ConsecutiveRgbZonesDeltaCompression_5bit zones) = 0;
    virtual future<void> SetConsecutiveRgbZonesDeltaCompression_4bit_Async(ConsecutiveRgbZones zones) = 0;
    virtual future<void> SetRangeRgbZones_Async(RangeRgbZones ranges) = 0;
    virtual future<void> SetRgbZonesSingleValue_Async(RgbZonesSingleValue zones) = 0;
    virtual future<void> FrameEnd_Async(PersistenceOptions options, unsigned int value1, unsigned int value2) = 0;
    virtual std::vector<Byte> IndividualRgbZones_Command(std::vector<RgbIndividualZones> zones) = 0;
    virtual std::vector<Byte> ConsecutiveRgbZones_Command(ConsecutiveRgbZones zones) = 0;
    virtual std::vector<Byte>
    ConsecutiveRgbZonesDeltaCompression_5bit_Command(ConsecutiveRgbZonesDeltaCompression_5bit zones) = 0;
    virtual std::vector<Byte> ConsecutiveRgbZonesDeltaCompression_4bit_Command(ConsecutiveRgbZones zones) = 0;
    virtual std::vector<Byte> RangeRgbZones_Command(RangeRgbZones ranges) = 0;
    virtual std::vector<Byte> RgbZonesSingleValue_Command(RgbZonesSingleValue zones) = 0;
    virtual std::vector<Byte> FrameEnd_Command(PersistenceOptions options, unsigned int value1,
                                               unsigned int value2) = 0;
};

// A call with more entries than the 16 parameter bytes hold is refused before anything is built:
// false, a failed future or an empty frame, each with Hpp20InvalidArgument.
class Feature8081PerKeyLighting : public Feature,
                                  public FeatureCreator<Feature8081PerKeyLighting>,
                                  public IFeature8081PerKeyLighting {
public:
    Feature8081PerKeyLighting(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8081PerKeyLighting() override = default;

    bool GetInfo(LightingInfo& info) override;
    bool SetIndividualRgbZones(std::vector<RgbIndividualZones> zones) override;
    bool SetConsecutiveRgbZones(ConsecutiveRgbZones zones) override;
    bool SetConsecutiveRgbZonesDeltaCompression_5bit(ConsecutiveRgbZonesDeltaCompression_5bit zones) override;
    bool SetConsecutiveRgbZonesDeltaCompression_4bit(ConsecutiveRgbZones zones) override;
    bool SetRangeRgbZones(RangeRgbZones ranges) override;
    bool SetRgbZonesSingleValue(RgbZonesSingleValue zones) override;
    bool FrameEnd(PersistenceOptions options, unsigned int value1, unsigned int value2) override;
    future<void> SetIndividualRgbZones_Async(std::vector<RgbIndividualZones> zones) override;
    future<void> SetConsecutiveRgbZones_Async(ConsecutiveRgbZones zones) override;
    future<void>
    SetConsecutiveRgbZonesDeltaCompression_5bit_Async(ConsecutiveRgbZonesDeltaCompression_5bit zones) override;
    future<void> SetConsecutiveRgbZonesDeltaCompression_4bit_Async(ConsecutiveRgbZones zones) override;
    future<void> SetRangeRgbZones_Async(RangeRgbZones ranges) override;
    future<void> SetRgbZonesSingleValue_Async(RgbZonesSingleValue zones) override;
    future<void> FrameEnd_Async(PersistenceOptions options, unsigned int value1, unsigned int value2) override;
    std::vector<Byte> IndividualRgbZones_Command(std::vector<RgbIndividualZones> zones) override;
    std::vector<Byte> ConsecutiveRgbZones_Command(ConsecutiveRgbZones zones) override;
    std::vector<Byte>
    ConsecutiveRgbZonesDeltaCompression_5bit_Command(ConsecutiveRgbZonesDeltaCompression_5bit zones) override;
    std::vector<Byte> ConsecutiveRgbZonesDeltaCompression_4bit_Command(ConsecutiveRgbZones zones) override;
    std::vector<Byte> RangeRgbZones_Command(RangeRgbZones ranges) override;
    std::vector<Byte> RgbZonesSingleValue_Command(RgbZonesSingleValue zones) override;
    std::vector<Byte> FrameEnd_Command(PersistenceOptions options, unsigned int value1,
                                       unsigned int value2) override;

private:
    // One writer's parameter bytes; empty when the call holds too many entries.
    using Params = std::optional<std::vector<Byte>>;
    using ReplyTest = std::function<bool(const std::vector<Byte>& reply)>;

    bool write(int function, const Params& params, ReplyTest accepts);
    future<void> write_async(int function, const Params& params, const char* job_name);
    std::vector<Byte> command_frame(int function, const Params& params);
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8081 {
public:
    IFeatureForceInclusion8081();
};
static IFeatureForceInclusion8081 ForceInclusion8081;

} // namespace devio
