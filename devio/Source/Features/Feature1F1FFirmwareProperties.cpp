/*
 * Keeps a list of a HID++ 2.0 device's firmware properties and moves their values over feature
 * 0x1F1F. GetAll asks for the count and resizes the list under m_listMutex. It then makes one
 * property object per index that holds the feature weakly, and fills in its name and its
 * information. Each request about one property goes through exchange, which wants a 16-byte reply
 * echoing the index. Property objects call back into the feature through owner() to write values
 * and to subscribe. Change reports reach onFeatureReport, which splits them into records, stores
 * each value and fires that property's Notification. A property's fields are guarded by its own
 * m_mutex, and the list by m_listMutex.
 */
#include "devio/Source/Features/Feature1F1FFirmwareProperties.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <utility>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1F1F, regHIDPP200x1F1F, IFeature1F1FFirmwareProperties, 0x1F1F,
                   Feature1F1FFirmwareProperties, FeatureProtocol::Hpp20)

namespace feature1f1f_detail {

constexpr const char* kTag = "Feature1F1FFirmwareProperties";
constexpr unsigned kInfo = 2;

constexpr int kGetCount = 0;
constexpr int kGetInfo = 1;
constexpr int kGetName = 2;
constexpr int kGetValue = 3;
constexpr int kSetValue = 4;
constexpr int kSubscribe = 5;
constexpr int kUnsubscribe = 6;
constexpr int kChangeEvent = 0;

// Every reply about one property is a whole 16-byte payload.
constexpr std::size_t kPropertyReply = 16;
// Closes the record list in requests, and ends parsing when it appears as an index in change
// reports.
constexpr Byte kEndOfList = 0xFF;
// In replies, requests and change records the value starts two bytes after the index.
constexpr unsigned int kValueAt = 2;
constexpr std::size_t kValueSize = 4;
// Written into params[1] of SetValue as the size of the one value record sent.
constexpr Byte kValueRecordSize = 4;
// GetInfo hands getCurrMinMaxFromBuffer the reply from byte 3 on. The value, minimum and maximum
// are then at 0, 4 and 8 of that slice, which are reply bytes 3, 7 and 11, and all fit in a
// 16-byte reply.
constexpr std::size_t kInfoValuesAt = 3;
constexpr std::size_t kMinimumAt = 4;
constexpr std::size_t kMaximumAt = 8;

constexpr Byte kPersistBit = 0x80;
constexpr Byte kRangeBit = 0x01;
constexpr Byte kReadOnlyBit = 0x02;
// The info byte (reply[1] of GetInfo) holds the size in its low four bits and the type in bits 4
// to 6. For example, 0x14 gives size 4 and type 1, a float, while 0x84 gives size 4, an integer,
// and can persist.
constexpr Byte kSizeMask = 0x0F;
constexpr int kTypeShift = 4;
constexpr Byte kTypeMask = 0x07;
constexpr Byte kInt32Type = 0;
constexpr Byte kFloatType = 1;

Byte index_byte(const IFeature1F1FFirmwareProperty& property) {
    return static_cast<Byte>(property.index());
}

} // namespace feature1f1f_detail

// --- the feature ---

bool Feature1F1FFirmwareProperties::GetCount(unsigned int* count) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature1f1f_detail::kGetCount, {}, reply, 1)) {
        return false;
    }
    DEVIO_TRACE(feature1f1f_detail::kTag, feature1f1f_detail::kInfo,
                "Feature1F1FFirmwareProperties::GetCount(*count = %d)", reply[0]);
    write_out(count, reply[0]);
    return true;
}

// Both checks must pass: a reply of the right length whose byte 0 differs from the property's
// index is still a failure.
bool Feature1F1FFirmwareProperties::exchange(int function, const std::vector<Byte>& params,
                                             const IFeature1F1FFirmwareProperty& property,
                                             std::vector<Byte>& reply) {
    return wire::request(*this, function, params, reply, feature1f1f_detail::kPropertyReply) &&
           wire::echo_matches(reply, 0, feature1f1f_detail::index_byte(property));
}

bool Feature1F1FFirmwareProperties::GetInfo(IFeature1F1FFirmwareProperty* property) {
    std::vector<Byte> reply;
    // The null test comes first, so *property is only dereferenced when there is a property.
    if (!property || !exchange(feature1f1f_detail::kGetInfo, {feature1f1f_detail::index_byte(*property)},
                               *property, reply)) {
        return false;
    }
    // For example, reply[1] = 0x84 and reply[2] = 0x01 give a writable integer of four bytes that
    // can persist and has a range.
    property->setInfo((reply[2] & feature1f1f_detail::kReadOnlyBit) != 0,
                      (reply[1] & feature1f1f_detail::kPersistBit) != 0,
                      (reply[2] & feature1f1f_detail::kRangeBit) != 0, reply[1]);
    // Must follow setInfo: the decode branches on the type and range flags that setInfo has just
    // set.
    property->getCurrMinMaxFromBuffer(
        std::vector<Byte>(reply.begin() + feature1f1f_detail::kInfoValuesAt, reply.end()));
    return true;
}

bool Feature1F1FFirmwareProperties::GetName(IFeature1F1FFirmwareProperty* property) {
    std::vector<Byte> reply;
    if (!property || !exchange(feature1f1f_detail::kGetName, {feature1f1f_detail::index_byte(*property)},
                               *property, reply)) {
        return false;
    }
    // Every byte after the index, zeros included.
    property->setName(std::string(reply.begin() + 1, reply.end()));
    return true;
}

bool Feature1F1FFirmwareProperties::GetValue(IFeature1F1FFirmwareProperty* property) {
    std::vector<Byte> reply;
    if (!property || !exchange(feature1f1f_detail::kGetValue,
                               {feature1f1f_detail::index_byte(*property), feature1f1f_detail::kEndOfList},
                               *property, reply)) {
        return false;
    }
    // Decoded by the type set in GetInfo. A property whose type is neither integer nor float keeps
    // its old value.
    property->getCurrFromBuffer(reply, feature1f1f_detail::kValueAt);
    return true;
}

bool Feature1F1FFirmwareProperties::SetValue(IFeature1F1FFirmwareProperty* property) {
    if (!property) {
        return false;
    }
    // Laid out as index, size 4, four value bytes, 0xFF, then zeros. For index 3 and the integer
    // 258 this is 03 04 02 01 00 00 FF 00 and so on.
    std::vector<Byte> params(feature1f1f_detail::kPropertyReply, Byte{0});
    params[0] = feature1f1f_detail::index_byte(*property);
    params[1] = feature1f1f_detail::kValueRecordSize;
    // A property that is neither integer nor float leaves bytes 2 to 5 as zeros.
    property->setCurrToBuffer(params, feature1f1f_detail::kValueAt);
    params[feature1f1f_detail::kValueAt + feature1f1f_detail::kValueSize] = feature1f1f_detail::kEndOfList;
    std::vector<Byte> reply;
    if (!exchange(feature1f1f_detail::kSetValue, params, *property, reply)) {
        return false;
    }
    property->getCurrFromBuffer(reply, feature1f1f_detail::kValueAt);
    return true;
}

bool Feature1F1FFirmwareProperties::Subscribe(IFeature1F1FFirmwareProperty* property) {
    return subscription(feature1f1f_detail::kSubscribe, property, true);
}

bool Feature1F1FFirmwareProperties::Unsubscribe(IFeature1F1FFirmwareProperty* property) {
    return subscription(feature1f1f_detail::kUnsubscribe, property, false);
}

bool Feature1F1FFirmwareProperties::subscription(int function, IFeature1F1FFirmwareProperty* property,
                                                 bool subscribed) {
    std::vector<Byte> reply;
    if (!property ||
        !exchange(function, {feature1f1f_detail::index_byte(*property), feature1f1f_detail::kEndOfList},
                  *property, reply)) {
        return false;
    }
    // Set only after the device answered with the right index, so subscribed() changes only on a
    // successful request.
    property->setSubscribed(subscribed);
    return true;
}

bool Feature1F1FFirmwareProperties::GetAll() {
    unsigned int count = 0;
    if (!GetCount(&count)) {
        return false;
    }
    std::printf("props: %d\n", static_cast<int>(count));
    {
        // The resize keeps entries below the new count and adds empty ones. GetPropertyAt returns
        // null for an index until its slot is filled below.
        std::lock_guard lock(m_listMutex);
        m_properties.resize(count);
    }
    // This aliasing pointer shares the ownership of shared_from_this() but points at this object's
    // interface. It requires the feature to be owned by a shared_ptr, and the property keeps only
    // a weak_ptr made from it.
    const std::shared_ptr<IFeature1F1FFirmwareProperties> self(shared_from_this(), this);
    for (unsigned int i = 0; i < count; ++i) {
        // The property is put in the list before its information is read. A change report that
        // arrives meanwhile finds it with size 0 and no type.
        auto property = std::make_shared<Feature1F1FFirmwareProperty>(self, i);
        {
            std::lock_guard lock(m_listMutex);
            // Another GetAll may have shortened the list meanwhile.
            if (i < m_properties.size()) {
                m_properties[i] = property;
            }
        }
        // The name is read before the information. On a failure, the slots after this index stay
        // empty.
        if (!GetName(property.get()) || !GetInfo(property.get())) {
            return false;
        }
    }
    return true;
}

unsigned int Feature1F1FFirmwareProperties::GetPropertyCount() {
    std::lock_guard lock(m_listMutex);
    return static_cast<unsigned int>(m_properties.size());
}

std::shared_ptr<IFeature1F1FFirmwareProperty>
Feature1F1FFirmwareProperties::GetPropertyAt(unsigned int index) {
    std::lock_guard lock(m_listMutex);
    return index < m_properties.size() ? m_properties[index] : nullptr;
}

void Feature1F1FFirmwareProperties::onFeatureReport(int event, const std::vector<Byte>& payload) {
    if (event != feature1f1f_detail::kChangeEvent) {
        return;
    }
    // Records of index, one byte and the property's declared size of value bytes; a record that does
    // not fit in the report ends it.
    for (std::size_t pos = 0; pos < payload.size();) {
        if (payload[pos] == feature1f1f_detail::kEndOfList) {
            return;
        }
        // An unknown or not yet filled index ends parsing, because the length of its record cannot
        // be known.
        const auto property = GetPropertyAt(payload[pos]);
        if (!property) {
            return;
        }
        const std::size_t value_at = pos + feature1f1f_detail::kValueAt;
        // Taken from the info byte, and 0 before GetInfo. A size of 0 still moves pos on by two,
        // so the loop always advances.
        const std::size_t size = property->dataSizeInBytes();
        if (value_at + size > payload.size()) {
            return;
        }
        // Only the record's own bytes, at most a value's four: a shorter value reads zeros above them.
        std::vector<Byte> value = wire::bytes_from(payload, value_at);
        value.resize(std::min(size, feature1f1f_detail::kValueSize));
        property->getCurrFromBuffer(value, 0);
        // Sent after the value is stored, so a target that reads the property in onPropertyChanged
        // sees the new value.
        property->sendNotification();
        // For the payload 05 00 10 00 00 00 FF, with property 5 of size 4, the value becomes 16,
        // pos moves to 6, and the 0xFF there ends the loop.
        pos = value_at + size;
    }
}

// --- one property ---

Feature1F1FFirmwareProperty::Feature1F1FFirmwareProperty(
    std::weak_ptr<IFeature1F1FFirmwareProperties> feature, unsigned int index)
    : m_feature(std::move(feature)), m_index(index) {}

std::shared_ptr<IFeature1F1FFirmwareProperties> Feature1F1FFirmwareProperty::owner() const {
    auto feature = m_feature.lock();
    if (!feature) {
        ErrorStatus(ErrorCode::DeviceRemoved).extract();
    }
    return feature;
}

void Feature1F1FFirmwareProperty::sendNotification() {
    // No value travels with the call: targets read it back through the property's getters.
    produce([](Notification* target) { target->onPropertyChanged(); },
            "IFeature1F1FFirmwareProperty::Notification::onPropertyChanged");
}

std::string Feature1F1FFirmwareProperty::name() const {
    std::lock_guard lock(m_mutex);
    return m_name;
}

bool Feature1F1FFirmwareProperty::isReadOnly() const {
    std::lock_guard lock(m_mutex);
    return m_isReadOnly;
}

bool Feature1F1FFirmwareProperty::canPersist() const {
    std::lock_guard lock(m_mutex);
    return m_canPersist;
}

unsigned int Feature1F1FFirmwareProperty::dataSizeInBytes() const {
    std::lock_guard lock(m_mutex);
    return m_dataSize;
}

bool Feature1F1FFirmwareProperty::subscribed() const {
    std::lock_guard lock(m_mutex);
    return m_subscribed;
}

bool Feature1F1FFirmwareProperty::subscribe() {
    const auto feature = owner();
    // The feature's Subscribe sets the subscribed flag, and only on success.
    return feature && feature->Subscribe(this);
}

bool Feature1F1FFirmwareProperty::unsubscribe() {
    const auto feature = owner();
    return feature && feature->Unsubscribe(this);
}

bool Feature1F1FFirmwareProperty::isInt32() const {
    std::lock_guard lock(m_mutex);
    return m_isInt32;
}

int Feature1F1FFirmwareProperty::valueInt32() const {
    std::lock_guard lock(m_mutex);
    return m_valueInt32;
}

int Feature1F1FFirmwareProperty::minValueInt32() const {
    std::lock_guard lock(m_mutex);
    return m_minValueInt32;
}

int Feature1F1FFirmwareProperty::maxValueInt32() const {
    std::lock_guard lock(m_mutex);
    return m_maxValueInt32;
}

bool Feature1F1FFirmwareProperty::setValueInt32(int value) {
    {
        std::lock_guard lock(m_mutex);
        m_valueInt32 = value;
    }
    const auto feature = owner();
    return feature && feature->SetValue(this);
}

bool Feature1F1FFirmwareProperty::isFloat() const {
    std::lock_guard lock(m_mutex);
    return m_isFloat;
}

float Feature1F1FFirmwareProperty::valueFloat() const {
    std::lock_guard lock(m_mutex);
    return m_valueFloat;
}

float Feature1F1FFirmwareProperty::minValueFloat() const {
    std::lock_guard lock(m_mutex);
    return m_minValueFloat;
}

float Feature1F1FFirmwareProperty::maxValueFloat() const {
    std::lock_guard lock(m_mutex);
    return m_maxValueFloat;
}

bool Feature1F1FFirmwareProperty::setValueFloat(float value) {
    {
        std::lock_guard lock(m_mutex);
        m_valueFloat = value;
    }
    const auto feature = owner();
    return feature && feature->SetValue(this);
}

void Feature1F1FFirmwareProperty::setName(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_name = name;
}

void Feature1F1FFirmwareProperty::setInfo(bool readOnly, bool persist, bool range, Byte info) {
    std::lock_guard lock(m_mutex);
    m_isReadOnly = readOnly;
    m_canPersist = persist;
    m_hasRange = range;
    m_info = info;
    // An info byte of 0x14 gives a size of 4 here and type (0x14 >> 4) & 7 = 1, a float.
    m_dataSize = info & feature1f1f_detail::kSizeMask;
    // A type is only ever added: a property read as both stays an integer.
    const Byte type = (info >> feature1f1f_detail::kTypeShift) & feature1f1f_detail::kTypeMask;
    m_isInt32 = m_isInt32 || type == feature1f1f_detail::kInt32Type;
    m_isFloat = m_isFloat || type == feature1f1f_detail::kFloatType;
}

void Feature1F1FFirmwareProperty::getCurrMinMaxFromBuffer(const std::vector<Byte>& buffer) {
    // A unique_lock, so the integer branch can release it before printing.
    std::unique_lock lock(m_mutex);
    if (m_isInt32) {
        m_valueInt32 = wire::le32_signed(buffer, 0);
        if (m_hasRange) {
            m_minValueInt32 = wire::le32_signed(buffer, feature1f1f_detail::kMinimumAt);
            m_maxValueInt32 = wire::le32_signed(buffer, feature1f1f_detail::kMaximumAt);
        } else {
            m_minValueInt32 = std::numeric_limits<int>::min();
            m_maxValueInt32 = std::numeric_limits<int>::max();
            // With no range from the device, the type's extremes are stored and hasRange() then
            // reports true. The next setInfo sets the flag from the device's bit again.
            m_hasRange = true;
        }
        const int value = m_valueInt32, minimum = m_minValueInt32, maximum = m_maxValueInt32;
        // The values are copied before unlocking, so the print does not hold m_mutex.
        lock.unlock();
        std::printf("cmm: %d %d %d\n", value, minimum, maximum);
    } else if (m_isFloat) {
        m_valueFloat = wire::le32_float(buffer, 0);
        if (m_hasRange) {
            m_minValueFloat = wire::le32_float(buffer, feature1f1f_detail::kMinimumAt);
            m_maxValueFloat = wire::le32_float(buffer, feature1f1f_detail::kMaximumAt);
        } else {
            m_minValueFloat = std::numeric_limits<float>::lowest();
            m_maxValueFloat = std::numeric_limits<float>::max();
            m_hasRange = true;
        }
    }
}

// For the integer -5, the bytes FB FF FF FF are read from the offset. A property of neither type
// is left unchanged.
void Feature1F1FFirmwareProperty::getCurrFromBuffer(const std::vector<Byte>& buffer, unsigned int offset) {
    std::lock_guard lock(m_mutex);
    if (m_isInt32) {
        m_valueInt32 = wire::le32_signed(buffer, offset);
    } else if (m_isFloat) {
        m_valueFloat = wire::le32_float(buffer, offset);
    }
}

void Feature1F1FFirmwareProperty::setCurrToBuffer(std::vector<Byte>& buffer, unsigned int offset) {
    std::lock_guard lock(m_mutex);
    if (m_isInt32) {
        wire::put_le32(buffer, offset, static_cast<std::uint32_t>(m_valueInt32));
    } else if (m_isFloat) {
        // The float's bit pattern is sent as it is: 1.0f is 0x3F800000, written as 00 00 80 3F.
        wire::put_le32(buffer, offset, std::bit_cast<std::uint32_t>(m_valueFloat));
    }
}

bool Feature1F1FFirmwareProperty::hasRange() const {
    std::lock_guard lock(m_mutex);
    return m_hasRange;
}

void Feature1F1FFirmwareProperty::setSubscribed(bool subscribed) {
    std::lock_guard lock(m_mutex);
    m_subscribed = subscribed;
}

} // namespace devio
