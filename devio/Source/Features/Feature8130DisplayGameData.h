#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8130: game data on a racing device's display, in up to ten layouts (A to J)
// that the device lists in a small table; texts are fitted to the field lengths the table gives.
class IIFeature8130DisplayGameData {
public:
    struct LayoutD {
        unsigned char param1 = 0;
        unsigned char param2 = 0;
        std::string text;
    };
    struct LayoutE {
        unsigned char param1 = 0;
        unsigned char param2 = 0;
        std::string text1;
        std::string text2;
    };
    struct LayoutF {
        std::string text1;
        std::string text2;
    };
    using LayoutG = LayoutF;
    using LayoutH = LayoutF;
    struct LayoutI {
        std::string text1;
        std::string text2;
        std::string text3;
        std::string text4;
    };
    using LayoutJ = LayoutI;

    struct LayoutDInfo {
        std::size_t textLength = 0;
    };
    struct LayoutEInfo {
        std::size_t text1Length = 0;
        std::size_t text2Length = 0;
    };
    using LayoutFInfo = LayoutEInfo;
    using LayoutGInfo = LayoutEInfo;
    using LayoutHInfo = LayoutEInfo;
    struct LayoutIInfo {
        std::size_t text1Length = 0;
        std::size_t text2Length = 0;
        std::size_t text3Length = 0;
        std::size_t text4Length = 0;
    };
    using LayoutJInfo = LayoutIInfo;

    virtual ~IIFeature8130DisplayGameData() = default;
    virtual bool setIdle() = 0;
    virtual bool layoutASupported() = 0;
    virtual bool setLayoutA() = 0;
    virtual bool layoutBSupported() = 0;
    virtual bool setLayoutB() = 0;
    virtual bool layoutCSupported() = 0;
    virtual bool setLayoutC(unsigned char value) = 0;
    virtual bool layoutDSupported(LayoutDInfo* info) = 0;
    virtual bool setLayoutD(const LayoutD& layout) = 0;
    virtual bool layoutESupported(LayoutEInfo* info) = 0;
    virtual bool setLayoutE(const LayoutE& layout) = 0;
    virtual bool layoutFSupported(LayoutFInfo* info) = 0;
    virtual bool setLayoutF(const LayoutF& layout) = 0;
    virtual bool layoutGSupported(LayoutGInfo* info) = 0;
    virtual bool setLayoutG(const LayoutG& layout) = 0;
    virtual bool layoutHSupported(LayoutHInfo* info) = 0;
    virtual bool setLayoutH(const LayoutH& layout) = 0;
    virtual bool layoutISupported(LayoutIInfo* info) = 0;
    virtual bool setLayoutI(const LayoutI& layout) = 0;
    virtual bool layoutJSupported(LayoutJInfo* info) = 0;
    virtual bool setLayoutJ(const LayoutJ& layout) = 0;
};

class IFeature8130DisplayGameData : public IIFeature8130DisplayGameData {};

// Reads the device's layout table once in its life, on the first query, under its mutex; a reading
// that failed is not repeated. Layouts the table does not list are refused without a request.
class Feature8130DisplayGameData : public Feature,
                                   public FeatureCreator<Feature8130DisplayGameData>,
                                   public IFeature8130DisplayGameData {
public:
    Feature8130DisplayGameData(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool setIdle() override;
    bool layoutASupported() override;
    bool setLayoutA() override;
    bool layoutBSupported() override;
    bool setLayoutB() override;
    bool layoutCSupported() override;
    bool setLayoutC(unsigned char value) override;
    bool layoutDSupported(LayoutDInfo* info) override;
    bool setLayoutD(const LayoutD& layout) override;
    bool layoutESupported(LayoutEInfo* info) override;
    bool setLayoutE(const LayoutE& layout) override;
    bool layoutFSupported(LayoutFInfo* info) override;
    bool setLayoutF(const LayoutF& layout) override;
    bool layoutGSupported(LayoutGInfo* info) override;
    bool setLayoutG(const LayoutG& layout) override;
    bool layoutHSupported(LayoutHInfo* info) override;
    bool setLayoutH(const LayoutH& layout) override;
    bool layoutISupported(LayoutIInfo* info) override;
    bool setLayoutI(const LayoutI& layout) override;
    bool layoutJSupported(LayoutJInfo* info) override;
    bool setLayoutJ(const LayoutJ& layout) override;

    // Reads the layout table unless it was read (or tried) before.
    void initialize();

private:
    static constexpr std::size_t kLayouts = 10;
    static constexpr std::size_t kLengthBytes = 4;

    // A layout the device lists: the byte that selects it and the entry's four length bytes
    // (entry bytes 2 to 5), which each layout assigns to its fields in its own order.
    struct Entry {
        Byte layoutByte = 0;
        std::array<Byte, kLengthBytes> lengths{};
    };
    // A text of a layout and the entry byte that holds its length.
    using Text = std::pair<const std::string*, std::size_t>;

    std::optional<Entry> entry(std::size_t layout);
    void read_table();
    // The capability query of a layout with two or four texts: whether it is listed, and the
    // lengths of its fields from the entry bytes given.
    bool two_lengths(std::size_t layout, LayoutEInfo* info, std::size_t text1_at, std::size_t text2_at);
    bool four_lengths(std::size_t layout, LayoutIInfo* info);
    bool send_layout(std::size_t layout, std::vector<Byte> fixed, std::initializer_list<Text> texts);

    std::mutex m_mutex;
    bool m_initialised = false;                           // m_mutex
    std::array<std::optional<Entry>, kLayouts> m_entries; // m_mutex
};

class IFeatureForceInclusion8130 {
public:
    IFeatureForceInclusion8130();
};
static IFeatureForceInclusion8130 ForceInclusion8130;

} // namespace devio
