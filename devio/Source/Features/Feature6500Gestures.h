#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x6500: touch gestures with fixed ids, enabled one by one, and their
// notifications as tap, scroll, swipe, zoom and rotate events.
class IIFeature6500Gestures {
public:
    class Report {
    public:
        enum GestureId : std::uint16_t {
            Gesture7101 = 0x7101, // tap
            Gesture7801 = 0x7801, // scroll
            Gesture7802 = 0x7802,
            Gesture7902 = 0x7902, // swipe
            Gesture7903 = 0x7903,
            Gesture7904 = 0x7904,
            Gesture7A41 = 0x7A41,
            Gesture7B02 = 0x7B02, // zoom
            Gesture7C02 = 0x7C02, // rotate
        };
        // The four-bit event type of a packet: 1 starts a gesture, 2 updates it, 3 ends it.
        enum EventType : std::uint8_t { EventType0 = 0, EventType1 = 1, EventType2 = 2, EventType3 = 3 };
        enum Direction : std::uint8_t { None = 0, Up = 1, Down = 2, Left = 3, Right = 4 };

        virtual ~Report() = default;
        virtual void OnGestureScrollEvent(GestureId, EventType, int, int, int) {}
        virtual void OnGestureZoomEvent(GestureId, EventType, int, int, int /*start*/, int /*current*/) {}
        virtual void OnGestureTapEvent(GestureId, EventType) {}
        virtual void OnGestureSwipeEvent(GestureId, EventType, int /*dx*/, int /*dy*/, int, Direction) {}
        virtual void OnGestureRotateEvent(GestureId, EventType, int, int, int /*start*/, int /*current*/) {}
    };
    virtual ~IIFeature6500Gestures() = default;
};

class IFeature6500Gestures : public IIFeature6500Gestures, public Producer<IIFeature6500Gestures::Report> {
public:
    ~IFeature6500Gestures() override = default;
    virtual bool GetGestureCount(int* gesture_count) = 0;
    virtual bool GetGestureIDInfo(int gesture_index, int* gesture_id, int* task_id, int* flags) = 0;
    virtual bool IsEnabled(short gesture_id, short* enabled) = 0;
    virtual bool Enable(short gesture_id, int enable) = 0;
    virtual bool GetGestureParam(int first, int second, int* value) = 0;
    virtual bool GetGestureParam(int first, int second, std::vector<Byte>* value) = 0;
    virtual bool SetGestureParam(int first, int second, int value) = 0;
    virtual void onFeatureReport(int event, const std::vector<Byte>& payload) = 0;
};

class Feature6500Gestures : public Feature, public FeatureCreator<Feature6500Gestures>, public IFeature6500Gestures {
public:
    using Feature::Feature;
    ~Feature6500Gestures() override = default;

    bool GetGestureCount(int* gesture_count) override;
    bool GetGestureIDInfo(int gesture_index, int* gesture_id, int* task_id, int* flags) override;
    bool IsEnabled(short gesture_id, short* enabled) override;
    bool Enable(short gesture_id, int enable) override;
    // The device offers no single-value parameter read or any parameter write: both fail with
    // Failure, "not supported", and send nothing.
    bool GetGestureParam(int first, int second, int* value) override;
    // Overwrites the vector's existing bytes from reply byte 4 on; its size does not change.
    bool GetGestureParam(int first, int second, std::vector<Byte>* value) override;
    bool SetGestureParam(int first, int second, int value) override;

    // Splits the notification into its packets and hands each to the handler of its gesture id.
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;

    using GestureId = Report::GestureId;
    using EventType = Report::EventType;
    // Each decodes one packet's data (at least five bytes, zero-extended) and produces one event.
    void handleTapEvent(GestureId id, EventType type, const std::vector<Byte>& data);
    void handleScrollEvent(GestureId id, EventType type, const std::vector<Byte>& data);
    void handleSwipeEvent(GestureId id, EventType type, const std::vector<Byte>& data);
    void handleZoomEvent(GestureId id, EventType type, const std::vector<Byte>& data);
    void handleRotateEvent(GestureId id, EventType type, const std::vector<Byte>& data);

private:
    // Touched only by the handlers, on the device's report thread, one notification at a time.
    Report::Direction swipe_direction = Report::None;
    std::int32_t zoom_start = 0;
    std::int32_t zoom_current = 0;
    std::int32_t rotate_start = 0;
    std::int32_t rotate_current = 0;
};

class IFeatureForceInclusionFeature6500Gestures {
public:
    IFeatureForceInclusionFeature6500Gestures();
};
using IFeatureForceInclusion6500 = IFeatureForceInclusionFeature6500Gestures;
static IFeatureForceInclusionFeature6500Gestures ForceInclusion6500;

} // namespace devio
