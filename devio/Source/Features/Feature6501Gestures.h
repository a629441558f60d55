#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x6501: gestures of a touch device that describes them itself. The device's
// descriptor, a list of two-byte fields, is read lazily in chunks and parsed into a gesture table and
// feature-wide spec and parameter lists; gestures, specs and parameters are then addressed by their
// positions there.
class IIFeature6501Gestures {
public:
    // The device's numbers, named by nobody here.
    enum GestureId : std::uint32_t {};
    enum EventType : std::uint8_t {};

    struct SpecInfo {
        std::int32_t id = 0;
        std::int32_t width = 0; // bytes
        std::int32_t index = 0; // in the feature-wide spec list
    };
    struct ParamInfo {
        std::int32_t id = 0;
        std::int32_t width = 0; // bytes
        std::int32_t index = 0; // in the feature-wide parameter list
        bool type3 = false;
    };
    struct TaskActionInfo {
        bool type7 = false;
        bool type6 = false;
        std::int32_t value = 0;
    };
    // One gesture; the same record serves for the one being parsed and for a modifier level.
    struct GestureInfo {
        std::int32_t prefix = 0;
        std::int32_t aux_value = 0;
        std::uint32_t gesture_id = 0;
        bool can_enable = false;
        bool can_divert = false;
        bool flag_bit2 = false;
        bool flag_bit3 = false;
        bool flag_bit4 = false;
        bool flag_bit5 = false;
        std::vector<SpecInfo> specs;
        std::vector<ParamInfo> params;
        std::vector<TaskActionInfo> task_actions;
        std::int32_t report_kind = 0; // selects the notification decoder
        std::int32_t enable_index = 0;
        std::int32_t divert_index = 0;
        std::vector<Byte> divert_field_widths; // bits per report field, read with the first divert
        bool widths_read = false;
        std::int32_t leading_count_spec = 0;
    };

    class GestureReport {
    public:
        virtual ~GestureReport() = default;
        virtual void OnGesture(unsigned int index, GestureId id, EventType type) = 0;
        virtual void OnGestureTriggerXY(unsigned int index, GestureId id, EventType type, int x, int y) = 0;
        virtual void OnGestureDxDy(unsigned int index, GestureId id, EventType type, int count, int a, int b, int c,
                                   int d) = 0;
        virtual void OnGestureFingerStart(unsigned int index, GestureId id, EventType type, int a, int b, int c,
                                          int d) = 0;
        virtual void OnGestureFingerProgress(unsigned int index, GestureId id, EventType type, int count, int a, int b,
                                             int c, int d) = 0;
        virtual void OnGestureUnknown(unsigned int index, GestureId id, EventType type, std::vector<Byte> data) = 0;
        // Changes written by another program (`swid`).
        virtual void OnGestureEnabled(unsigned int swid, unsigned int index, bool enabled) = 0;
        virtual void OnGestureDiverted(unsigned int swid, unsigned int index, bool diverted) = 0;
        virtual void OnParamChange(unsigned int swid, unsigned int param_index, std::vector<Byte> value) = 0;
    };
    virtual ~IIFeature6501Gestures() = default;
};

class IFeature6501Gestures : public IIFeature6501Gestures, public Producer<IIFeature6501Gestures::GestureReport> {
public:
    ~IFeature6501Gestures() override = default;
    virtual bool GetRawDescriptor(unsigned int index, unsigned int* field) = 0;
    virtual bool GetGestureInfo(unsigned int gesture_index, IIFeature6501Gestures::GestureInfo* info) = 0;
    // Group 0 works against the device at once; an open group caches reads and records writes until
    // GroupClose. An enable or divert of a gesture that is not there or lacks the capability is refused
    // when it is recorded.
    virtual bool IsEnabled(unsigned int gesture_index, bool* enabled, unsigned int group) = 0;
    virtual bool Enable(unsigned int gesture_index, bool enable, unsigned int group) = 0;
    virtual bool IsDiverted(unsigned int gesture_index, bool* diverted, unsigned int group) = 0;
    virtual bool Divert(unsigned int gesture_index, bool divert, unsigned int group) = 0;
    virtual bool GetSpec(unsigned int spec_index, std::vector<Byte>* value, unsigned int group) = 0;
    virtual bool ParamDefault(unsigned int param_index, std::vector<Byte>* value, unsigned int group) = 0;
    virtual bool GetParam(unsigned int param_index, std::vector<Byte>* value, unsigned int group) = 0;
    virtual bool SetParam(unsigned int param_index, std::vector<Byte> value, unsigned int group) = 0;
    virtual unsigned int GroupOpen() = 0;
    virtual bool GroupIsEnabled(unsigned int group, std::vector<int> indices) = 0;
    virtual bool GroupIsDiverted(unsigned int group, std::vector<int> indices) = 0;
    virtual bool GroupGetSpec(unsigned int group, std::vector<int> indices) = 0;
    virtual bool GroupParamDefault(unsigned int group, std::vector<int> indices) = 0;
    virtual bool GroupGetParam(unsigned int group, std::vector<int> indices) = 0;
    virtual bool GroupClose(unsigned int group) = 0;
};

// Threads: the operations run on callers' threads, the report hooks on the thread that completes
// replies. One mutex guards the descriptor state, the groups and the counter; it is held for work in
// memory only, never across a request, and the hooks copy what they need under it and produce outside.
class Feature6501Gestures : public Feature, public FeatureCreator<Feature6501Gestures>, public IFeature6501Gestures {
public:
    struct Group {
        std::map<unsigned int, bool> enabled;
        std::set<unsigned int> pending_enable;
        std::map<unsigned int, bool> diverted;
        std::set<unsigned int> pending_width_read;
        std::set<unsigned int> pending_divert;
        std::map<unsigned int, std::vector<Byte>> specs;
        std::map<unsigned int, std::vector<Byte>> param_defaults;
        std::map<unsigned int, std::vector<Byte>> params;
        std::set<unsigned int> pending_param;
    };

    Feature6501Gestures(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature6501Gestures() override = default;

    bool GetRawDescriptor(unsigned int index, unsigned int* field) override;
    bool GetGestureInfo(unsigned int gesture_index, GestureInfo* info) override;
    bool IsEnabled(unsigned int gesture_index, bool* enabled, unsigned int group) override;
    bool Enable(unsigned int gesture_index, bool enable, unsigned int group) override;
    bool IsDiverted(unsigned int gesture_index, bool* diverted, unsigned int group) override;
    bool Divert(unsigned int gesture_index, bool divert, unsigned int group) override;
    bool GetSpec(unsigned int spec_index, std::vector<Byte>* value, unsigned int group) override;
    bool ParamDefault(unsigned int param_index, std::vector<Byte>* value, unsigned int group) override;
    bool GetParam(unsigned int param_index, std::vector<Byte>* value, unsigned int group) override;
    bool SetParam(unsigned int param_index, std::vector<Byte> value, unsigned int group) override;
    unsigned int GroupOpen() override;
    bool GroupIsEnabled(unsigned int group, std::vector<int> indices) override;
    bool GroupIsDiverted(unsigned int group, std::vector<int> indices) override;
    bool GroupGetSpec(unsigned int group, std::vector<int> indices) override;
    bool GroupParamDefault(unsigned int group, std::vector<int> indices) override;
    bool GroupGetParam(unsigned int group, std::vector<int> indices) override;
    bool GroupClose(unsigned int group) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;

    // Reads the descriptor until gesture `gi` is in the table or the descriptor is complete.
    bool read_descriptor(unsigned int gi);
    bool validate_group(unsigned int group);
    bool EnableNow(unsigned int gesture_index, bool enable);
    bool DivertNow(unsigned int gesture_index, bool divert);
    // The layout of a diverted gesture's notifications, from its specs; with a group, only noted.
    bool GetDivertFieldWidths(unsigned int gesture_index, unsigned int group);
    bool SetParamNow(unsigned int param_index, std::vector<Byte> value);
    // Decodes one notification packet into at most one event.
    void SendReport(EventType type, std::vector<Byte> data);
    // One field at `bit_position`, most significant bit first; width 0 is a variable-length number.
    // Bits past the data read as 0. Widths above 32 advance the position and give 0.
    static int decode_field(std::vector<Byte>& data, unsigned int& bit_position, unsigned int width, bool is_signed);
    static unsigned int width_of_field(const GestureInfo* gesture, int k);

private:
    enum class ChunkEnd { NextChunk, Complete, Malformed };
    struct FlagKind;
    struct ValueKind;
    static const FlagKind kEnableKind;
    static const FlagKind kDivertKind;
    static const ValueKind kSpecKind;
    static const ValueKind kDefaultKind;
    static const ValueKind kParamKind;

    // Under m_mutex.
    ChunkEnd parse_chunk(const std::vector<Byte>& payload);
    void apply_field(Byte b0, Byte b1);
    void process_group_field(Byte operation);
    void finish_gesture(Byte b0, Byte b1);
    void save_gesture();
    static void copy_modifiers(GestureInfo& destination, const GestureInfo& source);
    static void clear_modifiers(GestureInfo& record);

    // The gesture, once the descriptor holds it; NoMoreItems when the complete table does not.
    std::optional<GestureInfo> gesture_at(unsigned int gi);
    // The gesture, when it has the capability `kind` needs; NoCapability when it has not.
    std::optional<GestureInfo> capable(const FlagKind& kind, unsigned int gi);
    bool is_flag(const FlagKind& kind, unsigned int gi, bool* out, unsigned int group);
    bool set_flag(const FlagKind& kind, unsigned int gi, bool value, unsigned int group);
    bool set_flag_now(const FlagKind& kind, unsigned int gi, bool value);
    bool read_value(const ValueKind& kind, unsigned int index, std::vector<Byte>* value, unsigned int group);
    bool group_reads(unsigned int group, const std::vector<int>& indices,
                     bool (Feature6501Gestures::*read)(unsigned int, unsigned int));
    bool read_enabled_into(unsigned int gi, unsigned int group);
    bool read_diverted_into(unsigned int gi, unsigned int group);
    bool read_spec_into(unsigned int index, unsigned int group);
    bool read_default_into(unsigned int index, unsigned int group);
    bool read_param_into(unsigned int index, unsigned int group);
    void report_changed_bits(unsigned int function, unsigned int swid, const std::vector<Byte>& payload);
    void report_changed_params(unsigned int swid, const std::vector<Byte>& payload);

    std::mutex m_mutex;
    std::int32_t group_counter = 0;                  // m_mutex
    std::map<std::int32_t, Group> groups;            // m_mutex
    std::vector<std::uint16_t> raw_fields;           // m_mutex
    std::unique_ptr<GestureInfo> pending_gesture;    // m_mutex
    std::vector<GestureInfo> modifier_stack;         // m_mutex
    std::vector<GestureInfo> gestures;               // m_mutex
    bool descriptor_complete = false;                // m_mutex
    std::vector<std::uint32_t> spec_widths;          // m_mutex
    std::vector<std::uint32_t> param_widths;         // m_mutex
    std::vector<std::int32_t> enable_bits;           // m_mutex
    std::vector<std::uint32_t> divert_bits;          // m_mutex
    std::int32_t dvi_width = 0;                      // m_mutex
    bool dvi_width_read = false;                     // m_mutex
};

class IFeatureForceInclusionFeature6501Gestures {
public:
    IFeatureForceInclusionFeature6501Gestures();
};
using IFeatureForceInclusion6501 = IFeatureForceInclusionFeature6501Gestures;
static IFeatureForceInclusion6501 ForceInclusion6501;

} // namespace devio
