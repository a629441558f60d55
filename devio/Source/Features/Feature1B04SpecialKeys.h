/*
 * Declares the interface of HID++ 2.0 feature 0x1B04: response structs for its device functions,
 * three listener interfaces for its notifications, and a feature class that provides each read and
 * the set in two forms. The future-returning forms send and decode. The bool forms block on those
 * futures and fill caller pointers only on success. Feature1B04SpecialKeys derives from three
 * Producer bases at once, so its code names which producer it uses.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1B04: the device's special keys and buttons, how each reports (diverted to the
// host or not, remapped), and their diverted input as events.
class IIFeature1B04SpecialKeys {
public:
    // count is byte 0 of the GetCount reply.
    struct GetCountResponse {
        unsigned int count = 0;
    };
    // Filled from reply bytes 0–8 in field order. ctrlId and secondId are 16-bit big-endian
    // values; value5 and value6 are single bytes widened to unsigned int.
    struct GetCtrlIdInfoResponse {
        unsigned int ctrlId = 0;
        unsigned int secondId = 0;
        Byte flags = 0;
        unsigned int value5 = 0;
        unsigned int value6 = 0;
        Byte flags7 = 0;
        Byte additionalFlags = 0;
    };
    // Decoded from reply byte 2 (flags), bytes 3–4 (remap) and byte 5 (additionalFlags).
    struct GetCtrlIdReportingResponse {
        Byte flags = 0; // bit 0: diverted
        unsigned int remap = 0;
        Byte additionalFlags = 0;
    };

    // The one-vector onKeyChange is fed by key events. The two-vector overload is fed by key-code
    // events and always gets five controls and five codes. OnKeyDiverted's bit1 is bit 1 of the
    // reply flags.
    class KeyReport {
    public:
        virtual ~KeyReport() = default;
        virtual void onKeyChange(std::vector<unsigned int> /*controls*/) {}
        // Another program on the host set a control's reporting.
        virtual void OnKeyDiverted(unsigned int /*swid*/, unsigned int /*control*/, bool /*bit1*/,
                                   bool /*diverted*/, unsigned int /*remap*/) {}
        virtual void onKeyChange(std::vector<unsigned int> /*controls*/, std::vector<unsigned int> /*codes*/) {}
    };
    // Fed by raw XY events: signed x and y from the first four payload bytes.
    class RawXYReport {
    public:
        virtual ~RawXYReport() = default;
        virtual void onRawXY(int /*x*/, int /*y*/) {}
    };
    // Fed by raw wheel events: bit4 and lowNibble are split from the head byte, and delta is a
    // signed 16-bit value.
    class RawWheelReport {
    public:
        virtual ~RawWheelReport() = default;
        virtual void onRawWheel(bool /*bit4*/, unsigned int /*lowNibble*/, int /*delta*/) {}
    };

    virtual ~IIFeature1B04SpecialKeys() = default;
};

// produce is inherited from three Producer bases, so an unqualified call would be ambiguous.
// Callers write Producer<KeyReport>::produce and so on to pick the base.
class IFeature1B04SpecialKeys : public IIFeature1B04SpecialKeys,
                                public Producer<IIFeature1B04SpecialKeys::KeyReport>,
                                public Producer<IIFeature1B04SpecialKeys::RawXYReport>,
                                public Producer<IIFeature1B04SpecialKeys::RawWheelReport> {
public:
    // Asynchronous forms. SetCtrlIdReportingAsync returns a failed future without sending when
    // set_configured refuses.
    virtual future<GetCountResponse> GetCount() = 0;
    virtual future<GetCtrlIdInfoResponse> GetCtrlIdInfo(unsigned int index) = 0;
    virtual future<GetCtrlIdReportingResponse> GetCtrlIdReporting(unsigned int ctrlId) = 0;
    virtual future<void> SetCtrlIdReportingAsync(unsigned int ctrlId, Byte flags, unsigned int remap,
                                                 Byte additionalFlags) = 0;
    // Blocking forms. On false, the out-pointers are left as the caller passed them.
    virtual bool GetCount(unsigned int* count) = 0;
    virtual bool GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId, Byte* flags,
                               unsigned int* value5, unsigned int* value6, Byte* flags7,
                               Byte* additionalFlags) = 0;
    virtual bool GetCtrlIdReporting(unsigned int ctrlId, Byte* flags, unsigned int* remap,
                                    Byte* additionalFlags) = 0;
    virtual bool SetCtrlIdReporting(unsigned int ctrlId, Byte flags, unsigned int remap, Byte additionalFlags) = 0;
};

class Feature1B04SpecialKeys : public Feature,
                               public FeatureCreator<Feature1B04SpecialKeys>,
                               public IFeature1B04SpecialKeys {
public:
    using Feature::Feature;

    future<GetCountResponse> GetCount() override;
    future<GetCtrlIdInfoResponse> GetCtrlIdInfo(unsigned int index) override;
    future<GetCtrlIdReportingResponse> GetCtrlIdReporting(unsigned int ctrlId) override;
    future<void> SetCtrlIdReportingAsync(unsigned int ctrlId, Byte flags, unsigned int remap,
                                         Byte additionalFlags) override;
    bool GetCount(unsigned int* count) override;
    bool GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId, Byte* flags,
                       unsigned int* value5, unsigned int* value6, Byte* flags7, Byte* additionalFlags) override;
    bool GetCtrlIdReporting(unsigned int ctrlId, Byte* flags, unsigned int* remap, Byte* additionalFlags) override;
    bool SetCtrlIdReporting(unsigned int ctrlId, Byte flags, unsigned int remap, Byte additionalFlags) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;

private:
    // Sends the function and decodes its reply on the completing thread under `label`.
    template <typename R, typename Decode>
    future<R> request(int function, const std::vector<Byte>& params, Cached cached, Decode decode,
                      const char* label);
    // The blocking wait of the wrappers: the answer, or nothing with the failure in the thread's
    // last-error record (which a success leaves cleared).
    template <typename R>
    std::optional<R> wait(future<R> answer);

    // Each helper decodes one event number and publishes to the matching producer.
    void produce_key_change(const std::vector<Byte>& payload);
    void produce_key_codes(const std::vector<Byte>& payload);
    void produce_raw_xy(const std::vector<Byte>& payload);
    void produce_raw_wheel(const std::vector<Byte>& payload);
};

class IFeatureForceInclusion1B04 {
public:
    IFeatureForceInclusion1B04();
};
static IFeatureForceInclusion1B04 ForceInclusion1B04;

} // namespace devio
