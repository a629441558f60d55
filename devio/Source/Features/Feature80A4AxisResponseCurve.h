#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x80A4: the response curve of each analogue axis of a racing device as a list
// of points, read in chunks and written in chunks inside an update (start, points, stop).
class IIFeature80A4AxisResponseCurve {
public:
    struct Info {
        Byte value = 0;
        Byte pointsPerRead = 0;  // most points one getAxisPoints request carries
        Byte pointsPerWrite = 0; // most points one setAxisPoints request carries
    };
    struct AxisInfo {
        Byte value1 = 0;
        std::uint16_t value2 = 0;
        std::uint16_t value3 = 0;
        Byte value4 = 0;
        unsigned long value5 = 0; // a 16-bit value
        unsigned long value6 = 0; // a 16-bit value
        Byte value7 = 0;
    };
    struct AxisPoint {
        std::uint16_t first = 0;
        std::uint16_t second = 0;
    };
    struct AxisPointsInfo {
        Byte value = 0; // byte 0 of the last reply
        std::vector<AxisPoint> points;
    };
    struct CalculatedValue {
        Byte value1 = 0;
        std::uint16_t value2 = 0;
        std::uint16_t value3 = 0;
    };

    virtual ~IIFeature80A4AxisResponseCurve() = default;
    virtual bool getInfo(Info* info) = 0;
    virtual bool getAxisInfo(unsigned char axis, AxisInfo* info) = 0;
    virtual bool getAxisPoints(unsigned char axis, unsigned short first, unsigned char count,
                               AxisPointsInfo* points) = 0;
    virtual bool startUpdate(unsigned char axis) = 0;
    virtual bool setAxisPoints(const std::vector<AxisPoint>& points) = 0;
    virtual bool stopUpdate(unsigned char* first, unsigned long* second) = 0;
    virtual bool resetAxis(unsigned char axis) = 0;
    virtual bool getCalculatedValue(unsigned char axis, unsigned short input, CalculatedValue* value) = 0;
};

class IFeature80A4AxisResponseCurve : public IIFeature80A4AxisResponseCurve {};

// One update at a time per object: its mutex is held across the requests of startUpdate,
// setAxisPoints, stopUpdate and resetAxis, so callers on several threads see one update state.
class Feature80A4AxisResponseCurve : public Feature,
                                     public FeatureCreator<Feature80A4AxisResponseCurve>,
                                     public IFeature80A4AxisResponseCurve {
public:
    Feature80A4AxisResponseCurve(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getInfo(Info* info) override;
    bool getAxisInfo(unsigned char axis, AxisInfo* info) override;
    bool getAxisPoints(unsigned char axis, unsigned short first, unsigned char count,
                       AxisPointsInfo* points) override;
    bool startUpdate(unsigned char axis) override;
    bool setAxisPoints(const std::vector<AxisPoint>& points) override;
    bool stopUpdate(unsigned char* first, unsigned long* second) override;
    bool resetAxis(unsigned char axis) override;
    bool getCalculatedValue(unsigned char axis, unsigned short input, CalculatedValue* value) override;

private:
    static constexpr std::uint16_t kNoUpdate = 0xFFFF;

    bool send_points(const std::vector<AxisPoint>& points, std::size_t from, std::size_t count);

    std::mutex m_mutex;
    std::uint16_t m_axisUnderUpdate = kNoUpdate; // m_mutex
};

class IFeatureForceInclusion80A4 {
public:
    IFeatureForceInclusion80A4();
};
static IFeatureForceInclusion80A4 ForceInclusion80A4;

} // namespace devio
