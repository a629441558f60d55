// The feature registry. This file includes no header of the library's feature classes and uses no
// Device: the classes it finds are linked in by the library alone.

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/Feature.h"
#include "support/RecordingFeature.h"

namespace feature_registry_test {

using devio::Feature;
using devio::FeatureProtocol;

// Two classes registered in this order for one id and one interface: the first stays.
class ISecondInterface {
public:
    // The virtual destructor makes the interface polymorphic. The interface serves only as the
    // typeid key under which the registrations below are made.
    virtual ~ISecondInterface() = default;
};
class FirstClass : public Feature, public devio::FeatureCreator<FirstClass> {
public:
    using Feature::Feature;
};
// Only SecondClass derives from ISecondInterface. The registrations name the interface by its
// typeid either way.
class SecondClass : public Feature, public devio::FeatureCreator<SecondClass>, public ISecondInterface {
public:
    using Feature::Feature;
};
// The id that regFirst and regSecondAgain both claim.
constexpr int kContestedId = 0x7E60;
// Each registration receives this by reference. After all three have run, the last test expects it
// to be 1, not 3.
unsigned char inclusion = 0;
// Namespace-scope objects in one translation unit are initialised in order of definition, so this
// registration comes first for kContestedId.
const devio::FeatureRegistration regFirst(inclusion, typeid(ISecondInterface), kContestedId,
                                          &devio::FeatureCreator<FirstClass>::create_feature,
                                          FeatureProtocol::Hpp20);
// This is a second id under the same interface. Because regFirst came first, id_from_type for the
// interface still answers kContestedId.
const devio::FeatureRegistration regSecond(inclusion, typeid(ISecondInterface), kContestedId + 1,
                                           &devio::FeatureCreator<SecondClass>::create_feature,
                                           FeatureProtocol::Hpp20);
// This repeats kContestedId with SecondClass. The table below expects FirstClass for that id, so
// the earlier registration holds.
const devio::FeatureRegistration regSecondAgain(inclusion, typeid(ISecondInterface), kContestedId,
                                                &devio::FeatureCreator<SecondClass>::create_feature,
                                                FeatureProtocol::Hpp20);

// typeid is applied to the object, not the pointer, so name() gives the most derived class. The
// names are mangled, as in "N5devio7FeatureE" for devio::Feature.
std::string dynamic_type(const std::shared_ptr<Feature>& feature) {
    const Feature& object = *feature;
    return typeid(object).name();
}

// create_feature chooses a class by protocol and id, and falls back to a plain Feature when
// nothing is registered for the pair. It also sets the feature's index and protocol.
TEST(FeatureRegistryTest, MakesTheClassRegisteredForProtocolAndIdElseAPlainFeature) {
    struct Case {
        int id;
        devio::Byte index;
        FeatureProtocol protocol;
        std::string type; // mangled, as the run-time type information gives it
    };
    // The same id can give different classes under different protocols. For example, 0x0000 gives
    // Root under Hpp20, VerrinRoot under Verpp and a plain Feature under Hpp10. RecordingFeature's
    // id and 0x8080 give their classes under Hpp20 only.
    const Case cases[] = {
        {0x0000, 0, FeatureProtocol::Hpp20, "N5devio15Feature0000RootE"},
        {0x0000, 0, FeatureProtocol::Verpp, "N5devio21Feature0000VerrinRootE"},
        {0x0001, 1, FeatureProtocol::Hpp20, "N5devio21Feature0001FeatureSetE"},
        {0x0001, 1, FeatureProtocol::Verpp, "N5devio27Feature0001VerrinFeatureSetE"},
        // Gaming features, kept linked by their files' force-inclusion classes.
        {0x8010, 2, FeatureProtocol::Hpp20, "N5devio15Feature8010GkeyE"},
        {0x8020, 3, FeatureProtocol::Hpp20, "N5devio16Feature8020MkeysE"},
        {0x8030, 4, FeatureProtocol::Hpp20, "N5devio13Feature8030MRE"},
        {0x8040, 5, FeatureProtocol::Hpp20, "N5devio28Feature8040BrightnessControlE"},
        {0x8060, 6, FeatureProtocol::Hpp20, "N5devio21Feature8060ReportRateE"},
        {0x8090, 7, FeatureProtocol::Hpp20, "N5devio21Feature8090ModeStatusE"},
        {0x8100, 8, FeatureProtocol::Hpp20, "N5devio26Feature8100OnboardProfilesE"},
        {0x8110, 9, FeatureProtocol::Hpp20, "N5devio25Feature8110MouseButtonSpyE"},
        {0x8111, 10, FeatureProtocol::Hpp20, "N5devio28Feature8111LatencyMonitoringE"},
        {0x8120, 11, FeatureProtocol::Hpp20, "N5devio28Feature8120GamingAttachmentsE"},
        {0x9001, 12, FeatureProtocol::Hpp20, "N5devio22Feature9001TestPMW3816E"},
        {0x1234, 7, FeatureProtocol::Hpp20, "N5devio7FeatureE"},
        {0x0003, 2, FeatureProtocol::Verpp, "N5devio7FeatureE"},
        {testsupport::RecordingFeature::kId, 5, FeatureProtocol::Hpp20,
         typeid(testsupport::RecordingFeature).name()},
        {testsupport::RecordingFeature::kId, 5, FeatureProtocol::Verpp, "N5devio7FeatureE"},
        {kContestedId, 3, FeatureProtocol::Hpp20, typeid(FirstClass).name()},
        {0x0000, 0, FeatureProtocol::Hpp10, "N5devio7FeatureE"},
        {0x8070, 4, FeatureProtocol::Hpp20, "N5devio26Feature8070ColorLEDEffectsE"},
        {0x8071, 4, FeatureProtocol::Hpp20, "N5devio21Feature8071RGBEffectsE"},
        {0x8080, 4, FeatureProtocol::Hpp20, "N5devio25Feature8080PerKeyLightingE"},
        {0x8081, 4, FeatureProtocol::Hpp20, "N5devio25Feature8081PerKeyLightingE"},
        {0x8080, 4, FeatureProtocol::Verpp, "N5devio7FeatureE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "id 0x" << c.id << " protocol " << static_cast<int>(c.protocol));
        // No device is given, so every feature made here has none.
        auto feature = Feature::create_feature(c.id, c.index, nullptr, c.protocol);
        ASSERT_NE(feature, nullptr);
        EXPECT_EQ(dynamic_type(feature), c.type);
        EXPECT_EQ(feature->id(), c.id);
        EXPECT_EQ(feature->feature_index(), c.index);
        EXPECT_EQ(feature->feature_protocol(), c.protocol);
        EXPECT_EQ(feature->device(), nullptr);
        // device() found no device and recorded DeviceRemoved, as FeatureTest also shows.
        EXPECT_EQ(devio::errcode, devio::ErrorCode::DeviceRemoved);
    }
}

// Each feature file FeatureXXXXName.cpp of the library registers the class FeatureXXXXName for the
// id 0xXXXX under one protocol: a file the link dropped leaves a plain Feature there.
TEST(FeatureRegistryTest, EveryFeatureFileOfTheLibraryHasItsClassRegistered) {
    // The id's four hex digits follow "Feature" at offset 7. For example, "Feature8010Gkey" gives
    // "8010", which parses as 0x8010.
    constexpr std::size_t kIdAt = std::string_view("Feature").size();
    constexpr std::size_t kIdDigits = 4;
    // DEVIO_FEATURE_FILES is a single string of class names separated by whitespace, which >>
    // reads one by one.
    std::istringstream files(DEVIO_FEATURE_FILES);
    std::string file;
    bool any = false;
    while (files >> file) {
        SCOPED_TRACE(file);
        any = true;
        const int id = std::stoi(file.substr(kIdAt, kIdDigits), nullptr, 16);
        const std::string type = "N5devio" + std::to_string(file.size()) + file + "E";
        std::string made;
        // The file's protocol is not known here, so all three are tried. A match under any one of
        // them fills made.
        for (const auto protocol : {FeatureProtocol::Hpp10, FeatureProtocol::Hpp20, FeatureProtocol::Verpp}) {
            const std::string candidate = dynamic_type(Feature::create_feature(id, 0, nullptr, protocol));
            if (candidate == type) {
                made = candidate;
            }
        }
        EXPECT_EQ(made, type);
    }
    // Without this check, an empty list would let the loop pass without testing anything.
    EXPECT_TRUE(any) << "the build named no feature file";
}

TEST(FeatureRegistryTest, IdOfAnInterfaceIsThatOfItsFirstRegistrationUnderTheProtocol) {
    EXPECT_EQ(Feature::id_from_type(FeatureProtocol::Hpp20, typeid(testsupport::IRecordingFeature)),
              testsupport::RecordingFeature::kId);
    // The interface was registered for two ids. The answer is that of regFirst, the first
    // registration.
    EXPECT_EQ(Feature::id_from_type(FeatureProtocol::Hpp20, typeid(ISecondInterface)), kContestedId);
    // IRecordingFeature has no Verpp registration, so the lookup throws rather than returning an
    // id.
    EXPECT_THROW(Feature::id_from_type(FeatureProtocol::Verpp, typeid(testsupport::IRecordingFeature)),
                 devio::DevioExceptionFeatureNotPresent);
    // A failed lookup adds nothing: the same question fails again the same way.
    EXPECT_THROW(Feature::id_from_type(FeatureProtocol::Verpp, typeid(testsupport::IRecordingFeature)),
                 devio::DevioExceptionFeatureNotPresent);
    // The three registrations of this file left inclusion at 1.
    EXPECT_EQ(inclusion, 1);
}

} // namespace feature_registry_test
