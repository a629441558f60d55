/*
 * Implements the G-key feature through the shared feature skeleton. The count and layout requests
 * decode their replies into the caller's out-parameters and ask for cached responses, so repeated
 * calls need not reach the device. Software control is a one-byte command. Incoming reports for
 * the button event go to every subscriber.
 */
#include "devio/Source/Features/Feature8010Gkey.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// Ties feature number 0x8010 and the HID++ 2.0 protocol to this class, together with the
// force-inclusion type the header declares.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8010, regHIDPP200x8010, IFeature8010Gkey, 0x8010, Feature8010Gkey,
                   FeatureProtocol::Hpp20)

namespace feature8010_detail {

constexpr const char* kTag = "Feature8010Gkey";
constexpr unsigned kInfo = 2;

// Function numbers sent with each request. The layout reply must carry at least kReadMinimum bytes
// before it is decoded.
constexpr int kGetCount = 0;
constexpr int kGetPhysicalLayout = 1;
constexpr int kEnableSoftwareControl = 2;
constexpr std::size_t kReadMinimum = 1;

// Only reports with function 0 and at least four payload bytes reach subscribers.
constexpr int kButtonEvent = 0;
constexpr std::size_t kButtonEventMinimum = 4;

} // namespace feature8010_detail

Feature8010Gkey::Feature8010Gkey(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8010Gkey::GetCount(int& count) {
    if (!skeleton::read_byte(*this, feature8010_detail::kGetCount, {}, count, Cached::Yes)) {
        return false;
    }
    // Traced only after a successful read, so failures leave no trace here.
    DEVIO_TRACE(feature8010_detail::kTag, feature8010_detail::kInfo, "Feature8010Gkey::GetCount(count = %d)",
                count);
    return true;
}

bool Feature8010Gkey::GetPhysicalLayout(GkeyLayout& layout) {
    // The layout is the 16-bit value wire::be16 reads at reply offset 0, widened into the enum.
    return skeleton::query(
        *this, feature8010_detail::kGetPhysicalLayout, {}, {feature8010_detail::kReadMinimum},
        [&](const std::vector<Byte>& reply) { layout = static_cast<GkeyLayout>(wire::be16(reply, 0)); },
        Cached::Yes);
}

bool Feature8010Gkey::EnableSoftwareControl(bool enable) {
    // The flag travels as a single parameter byte: true sends 1, false sends 0.
    return skeleton::command(*this, feature8010_detail::kEnableSoftwareControl,
                             {static_cast<Byte>(enable ? 1 : 0)});
}

void Feature8010Gkey::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Subscribers get the whole payload unparsed.
    skeleton::notify<Report>(
        *this, function, payload, feature8010_detail::kButtonEvent, feature8010_detail::kButtonEventMinimum,
        "IFeature8010Gkey::Report::onButtonReport", skeleton::whole_payload(&Report::onButtonReport));
}

} // namespace devio
