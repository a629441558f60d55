/*
 * Reads and writes the device's configurable properties. The single-request calls ask for a
 * property's flags and size, select a property, read or write one piece of the selected property,
 * or delete a property. The composite readProperty and writeProperty first go through
 * selectAvailable, which checks the flags from getPropertyInfo and selects the property. They then
 * move the data in 16-byte pieces with repeated single reads or writes, relying on that selection.
 */
#include "devio/Source/Features/Feature1807ConfigurableProperties.h"

#include <algorithm>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1807, regHIDPP200x1807, IFeature1807ConfigurableProperties, 0x1807,
                   Feature1807ConfigurableProperties, FeatureProtocol::Hpp20)

namespace feature1807_detail {

constexpr const char* kTag = "Feature1807ConfigurableProperties";
constexpr unsigned kError = 0;

constexpr int kGetPropertyInfo = 0;
constexpr int kSelectProperty = 1;
constexpr int kReadProperty = 2;
constexpr int kWriteProperty = 3;
constexpr int kDeleteProperty = 4;

// Reply bytes getPropertyInfo needs: one flag byte and a big-endian 16-bit size.
constexpr std::size_t kInfoSize = 3;
constexpr Byte kCorruptedBit = 0x04;
constexpr Byte kPresentBit = 0x02;
constexpr Byte kSupportedBit = 0x01;
// Bytes moved per read or write request in the composite calls.
constexpr std::size_t kPiece = 16;

} // namespace feature1807_detail

bool Feature1807ConfigurableProperties::getPropertyInfo(Byte propertyId, bool& corrupted, bool& present,
                                                        bool& supported, unsigned short& size) {
    std::vector<Byte> reply;
    // Cached::No makes the device answer again, so the flags and size are not taken from an
    // earlier reply.
    if (!sendFeatureCommand(feature1807_detail::kGetPropertyInfo, {propertyId}, reply, Cached::No)) {
        DEVIO_TRACE(feature1807_detail::kTag, feature1807_detail::kError, "sendFeatureCommand failed");
        return false;
    }
    // A short reply fails without a trace and leaves every out-value untouched.
    if (!wire::has_minimum(reply, feature1807_detail::kInfoSize)) {
        return false;
    }
    corrupted = (reply[0] & feature1807_detail::kCorruptedBit) != 0;
    present = (reply[0] & feature1807_detail::kPresentBit) != 0;
    supported = (reply[0] & feature1807_detail::kSupportedBit) != 0;
    // Reply bytes 0x01 0x2C give a size of 300.
    size = wire::be16(reply, 1);
    return true;
}

bool Feature1807ConfigurableProperties::selectProperty(Byte propertyId, unsigned short selectValue1,
                                                       unsigned short selectValue2) {
    // Five parameter bytes: the id, then each select value with its high byte first.
    std::vector<Byte> params{propertyId};
    wire::append_be16(params, selectValue1);
    wire::append_be16(params, selectValue2);
    if (!wire::command(*this, feature1807_detail::kSelectProperty, params)) {
        DEVIO_TRACE(feature1807_detail::kTag, feature1807_detail::kError, "sendFeatureCommand failed");
        return false;
    }
    return true;
}

bool Feature1807ConfigurableProperties::readProperty(std::vector<Byte>& data) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1807_detail::kReadProperty, {}, reply, Cached::No)) {
        DEVIO_TRACE(feature1807_detail::kTag, feature1807_detail::kError, "sendFeatureCommand failed");
        return false;
    }
    // The reply is handed over whole with no length check; the composite read trims it to the
    // piece size.
    data = std::move(reply);
    return true;
}

bool Feature1807ConfigurableProperties::writeProperty(const std::vector<Byte>& data) {
    if (!wire::command(*this, feature1807_detail::kWriteProperty, data)) {
        DEVIO_TRACE(feature1807_detail::kTag, feature1807_detail::kError, "sendFeatureCommand failed");
        return false;
    }
    return true;
}

bool Feature1807ConfigurableProperties::deleteProperty(Byte propertyId) {
    if (!wire::command(*this, feature1807_detail::kDeleteProperty, {propertyId})) {
        DEVIO_TRACE(feature1807_detail::kTag, feature1807_detail::kError, "sendFeatureCommand failed");
        return false;
    }
    return true;
}

bool Feature1807ConfigurableProperties::readProperty(Byte propertyId, std::vector<Byte>& data) {
    unsigned short size = 0;
    // __PRETTY_FUNCTION__ makes selectAvailable trace its failures under this composite's
    // signature.
    if (!selectAvailable(__PRETTY_FUNCTION__, propertyId, Use::Read, size)) {
        return false;
    }
    data.clear();
    data.reserve(size);
    // A size of 40 takes pieces of 16, 16 and 8; a size of 0 sends no read and returns with `data`
    // empty.
    for (std::size_t remaining = size; remaining > 0;) {
        const std::size_t piece = std::min(remaining, feature1807_detail::kPiece);
        std::vector<Byte> reply;
        if (!readProperty(reply)) {
            DEVIO_TRACE(feature1807_detail::kTag, feature1807_detail::kError, "readProperty failed");
            return false;
        }
        // A piece cut short keeps what came and ends the read.
        const std::size_t taken = std::min(piece, reply.size());
        data.insert(data.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(taken));
        // The short-piece failure is returned without a trace and without a recorded status.
        if (!wire::has_minimum(reply, piece)) {
            return false;
        }
        remaining -= piece;
    }
    return true;
}

bool Feature1807ConfigurableProperties::writeProperty(Byte propertyId, const std::vector<Byte>& data) {
    unsigned short size = 0;
    if (!selectAvailable(__PRETTY_FUNCTION__, propertyId, Use::Write, size)) {
        return false;
    }
    // Pieces follow the length of `data`, not the size from getPropertyInfo: 20 bytes go out as 16
    // then 4, and empty data selects the property but writes nothing.
    for (std::size_t first = 0; first < data.size(); first += feature1807_detail::kPiece) {
        const auto end = data.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(data.size(), first + feature1807_detail::kPiece));
        // Each piece is copied into its own vector for the single-piece write.
        if (!writeProperty(std::vector<Byte>(data.begin() + static_cast<std::ptrdiff_t>(first), end))) {
            DEVIO_TRACE(feature1807_detail::kTag, feature1807_detail::kError, "writeProperty failed");
            return false;
        }
    }
    return true;
}

// A read needs the property supported, present and intact; a write only supported. The lines are
// traced under the composite operation's signature, `function`.
bool Feature1807ConfigurableProperties::selectAvailable(const char* function, Byte propertyId, Use use,
                                                        unsigned short& size) {
    // Returns false so a failure can be traced and returned in one step; nothing is traced while
    // logging is off.
    const auto fail = [function](const char* text) {
        if (GetLoggingEnabled()) {
            xTrace2a(feature1807_detail::kTag, feature1807_detail::kError, function, "%s", text);
        }
        return false;
    };
    bool corrupted = false, present = false, supported = false;
    if (!getPropertyInfo(propertyId, corrupted, present, supported, size)) {
        return fail("getPropertyInfo failed");
    }
    // A write needs only `supported`: a supported but absent or corrupted property is still
    // selected for writing. A read of a present but corrupted property is refused.
    const char* refusal = !supported          ? "The property is not supported"
                          : use == Use::Write ? nullptr
                          : !present          ? "The property is not present"
                          : corrupted         ? "The property is corrupted"
                                              : nullptr;
    if (refusal) {
        fail(refusal);
        // Only these refusals record a Failure status; failures of getPropertyInfo or
        // selectProperty keep the status those calls left.
        ErrorStatus(ErrorCode::Failure).extract();
        return false;
    }
    // Both select values are 0; the piece-by-piece read or write that follows relies on this
    // selection.
    if (!selectProperty(propertyId, 0, 0)) {
        return fail("selectProperty failed");
    }
    return true;
}

} // namespace devio
