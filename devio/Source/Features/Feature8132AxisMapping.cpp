/*
 * Implements the axis-mapping feature's four requests and its one report on top of the shared
 * skeleton helpers. Each getter refuses a null output pointer before anything is sent. It then
 * sends its function number, with the axis byte where one is taken, and copies fields out of the
 * reply inside a callback. setReportAxis sends the axis and report-axis bytes and reads nothing
 * back. Unsolicited reports arrive through onFeatureReport, which turns a two-byte update into an
 * OnReportAxisUpdated call on each subscriber.
 */
#include "devio/Source/Features/Feature8132AxisMapping.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8132, regHIDPP200x8132, IFeature8132AxisMapping, 0x8132,
                   Feature8132AxisMapping, FeatureProtocol::Hpp20)

namespace feature8132_detail {

// Request function numbers 0 to 3, in the order the interface declares its methods.
constexpr int kGetInfo = 0;
constexpr int kGetAxisInfo = 1;
constexpr int kGetReportAxis = 2;
constexpr int kSetReportAxis = 3;

constexpr std::size_t kAxisInfoBytes = 6; // no reply is read past its end

// Report functions are numbered apart from requests, so report 0 here is the update report, not
// getInfo.
constexpr int kUpdated = 0;
constexpr std::size_t kUpdatedBytes = 2;
constexpr const char* kUpdatedJob = "IFeature8132AxisMapping::Report::OnReportAxisUpdated";

} // namespace feature8132_detail

Feature8132AxisMapping::Feature8132AxisMapping(int id, Byte index, std::weak_ptr<IDevice> device,
                                               FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8132AxisMapping::getInfo(unsigned char* info) {
    if (!info) {
        return skeleton::refuse();
    }
    // Cached::Yes lets a repeated call be answered from the response cache; the info byte is reply
    // byte 0.
    return skeleton::query(
        *this, feature8132_detail::kGetInfo, {}, {},
        [&](const std::vector<Byte>& reply) { *info = wire::byte_at(reply, 0); }, Cached::Yes);
}

bool Feature8132AxisMapping::getAxisInfo(unsigned char axis, AxisInfo* info) {
    if (!info) {
        return skeleton::refuse();
    }
    // The six-byte minimum lets the callback index reply[0] to reply[5] directly; wire::be16 reads
    // bytes 4 and 5 into value5.
    return skeleton::query(*this, feature8132_detail::kGetAxisInfo, {axis},
                           {feature8132_detail::kAxisInfoBytes}, [&](const std::vector<Byte>& reply) {
                               *info = {reply[0], reply[1], reply[3], reply[2], wire::be16(reply, 4)};
                           });
}

bool Feature8132AxisMapping::getReportAxis(unsigned char axis, unsigned char* reportAxis) {
    if (!reportAxis) {
        return skeleton::refuse();
    }
    // No minimum is given, and the report axis is reply byte 1, so a reply of one byte or none
    // yields 0 for it.
    return skeleton::query(*this, feature8132_detail::kGetReportAxis, {axis}, {},
                           [&](const std::vector<Byte>& reply) { *reportAxis = wire::byte_at(reply, 1); });
}

bool Feature8132AxisMapping::setReportAxis(unsigned char axis, unsigned char reportAxis) {
    return skeleton::command(*this, feature8132_detail::kSetReportAxis, {axis, reportAxis});
}

void Feature8132AxisMapping::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Event>(*this, function, payload, feature8132_detail::kUpdated,
                            feature8132_detail::kUpdatedBytes, feature8132_detail::kUpdatedJob,
                            [](const std::vector<Byte>& event) {
                                // The two bytes read here are the ones kUpdatedBytes counts; both
                                // are captured by value, so the returned callback does not depend
                                // on the payload once this lambda returns.
                                const unsigned char axis = event[0];
                                const unsigned char reportAxis = event[1];
                                return [axis, reportAxis](Event* subscriber) {
                                    subscriber->OnReportAxisUpdated(axis, reportAxis);
                                };
                            });
}

} // namespace devio
