#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// One firmware property of a device: a named 32-bit integer or float with a minimum and a maximum.
// Its values change through the feature's requests and the device's change reports; each change
// report is an event of the property's own.
class IIFeature1F1FFirmwareProperty {
public:
    class Notification {
    public:
        virtual ~Notification() = default;
        // The new value is read from the property.
        virtual void onPropertyChanged() {}
    };

    virtual ~IIFeature1F1FFirmwareProperty() = default;
};

class IFeature1F1FFirmwareProperty : public IIFeature1F1FFirmwareProperty,
                                     public Producer<IIFeature1F1FFirmwareProperty::Notification> {
public:
    virtual void sendNotification() = 0;
    virtual unsigned int index() const = 0;
    virtual std::string name() const = 0;
    virtual bool isReadOnly() const = 0;
    virtual bool canPersist() const = 0;
    virtual unsigned int dataSizeInBytes() const = 0;
    // Follows the device-side subscription this program asked for.
    virtual bool subscribed() const = 0;
    // Through the feature; false with DeviceRemoved once the feature is gone.
    virtual bool subscribe() = 0;
    virtual bool unsubscribe() = 0;
    virtual bool isInt32() const = 0;
    virtual int valueInt32() const = 0;
    virtual int minValueInt32() const = 0;
    virtual int maxValueInt32() const = 0;
    // Stores the value, then asks the feature to write it; a failed write leaves the value stored.
    virtual bool setValueInt32(int value) = 0;
    virtual bool isFloat() const = 0;
    virtual float valueFloat() const = 0;
    virtual float minValueFloat() const = 0;
    virtual float maxValueFloat() const = 0;
    virtual bool setValueFloat(float value) = 0;
    virtual void setName(const std::string& name) = 0;
    virtual void setInfo(bool readOnly, bool persist, bool range, Byte info) = 0;
    // The current value, then minimum and maximum (or the type's extremes when the device gives
    // none), little-endian from byte 0.
    virtual void getCurrMinMaxFromBuffer(const std::vector<Byte>& buffer) = 0;
    virtual void getCurrFromBuffer(const std::vector<Byte>& buffer, unsigned int offset) = 0;
    virtual void setCurrToBuffer(std::vector<Byte>& buffer, unsigned int offset) = 0;
    // Whether the minimum and maximum are known.
    virtual bool hasRange() const = 0;
    virtual void setSubscribed(bool subscribed) = 0;
};

// HID++ 2.0 feature 0x1F1F: the device's firmware properties, read into a list of property objects.
class IIFeature1F1FFirmwareProperties {
public:
    // Declared for the feature's users; every change travels as a property's Notification.
    class Report {
    public:
        virtual ~Report() = default;
    };

    virtual ~IIFeature1F1FFirmwareProperties() = default;
};

// Requests about one property need its index echoed by the reply: a reply that does not is a failure
// without an error code. A null property is refused unsent, without an error code.
class IFeature1F1FFirmwareProperties : public IIFeature1F1FFirmwareProperties,
                                       public Producer<IIFeature1F1FFirmwareProperties::Report> {
public:
    virtual bool GetCount(unsigned int* count) = 0;
    virtual bool GetInfo(IFeature1F1FFirmwareProperty* property) = 0;
    virtual bool GetName(IFeature1F1FFirmwareProperty* property) = 0;
    virtual bool GetValue(IFeature1F1FFirmwareProperty* property) = 0;
    // Writes the property's current value; the property takes the value the device returns.
    virtual bool SetValue(IFeature1F1FFirmwareProperty* property) = 0;
    virtual bool Subscribe(IFeature1F1FFirmwareProperty* property) = 0;
    virtual bool Unsubscribe(IFeature1F1FFirmwareProperty* property) = 0;
    // Rebuilds the list: the count, then each property's name and information. Stops at the first
    // property that fails, keeping what was read.
    virtual bool GetAll() = 0;
    virtual unsigned int GetPropertyCount() = 0;
    // Empty when `index` is not below the count.
    virtual std::shared_ptr<IFeature1F1FFirmwareProperty> GetPropertyAt(unsigned int index) = 0;
};

class Feature1F1FFirmwareProperties : public Feature,
                                      public FeatureCreator<Feature1F1FFirmwareProperties>,
                                      public IFeature1F1FFirmwareProperties {
public:
    using Feature::Feature;

    bool GetCount(unsigned int* count) override;
    bool GetInfo(IFeature1F1FFirmwareProperty* property) override;
    bool GetName(IFeature1F1FFirmwareProperty* property) override;
    bool GetValue(IFeature1F1FFirmwareProperty* property) override;
    bool SetValue(IFeature1F1FFirmwareProperty* property) override;
    bool Subscribe(IFeature1F1FFirmwareProperty* property) override;
    bool Unsubscribe(IFeature1F1FFirmwareProperty* property) override;
    bool GetAll() override;
    unsigned int GetPropertyCount() override;
    std::shared_ptr<IFeature1F1FFirmwareProperty> GetPropertyAt(unsigned int index) override;

    // Change reports: records of (index, one byte, the value in the property's size), closed by 0xFF or
    // the payload's end.
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;

private:
    // One request about `property` whose reply must be whole and echo its index (else
    // CommandResponseInvalid).
    bool exchange(int function, const std::vector<Byte>& params, const IFeature1F1FFirmwareProperty& property,
                  std::vector<Byte>& reply);
    bool subscription(int function, IFeature1F1FFirmwareProperty* property, bool subscribed);

    // Never held across a request: replies complete on the report thread, which takes it too.
    std::mutex m_listMutex;
    std::vector<std::shared_ptr<IFeature1F1FFirmwareProperty>> m_properties; // m_listMutex
};

// A property as the feature's GetAll makes it. It holds its feature weakly: a property may outlive it.
class Feature1F1FFirmwareProperty : public IFeature1F1FFirmwareProperty {
public:
    Feature1F1FFirmwareProperty(std::weak_ptr<IFeature1F1FFirmwareProperties> feature, unsigned int index);

    void sendNotification() override;
    unsigned int index() const override { return m_index; }
    std::string name() const override;
    bool isReadOnly() const override;
    bool canPersist() const override;
    unsigned int dataSizeInBytes() const override;
    bool subscribed() const override;
    bool subscribe() override;
    bool unsubscribe() override;
    bool isInt32() const override;
    int valueInt32() const override;
    int minValueInt32() const override;
    int maxValueInt32() const override;
    bool setValueInt32(int value) override;
    bool isFloat() const override;
    float valueFloat() const override;
    float minValueFloat() const override;
    float maxValueFloat() const override;
    bool setValueFloat(float value) override;
    void setName(const std::string& name) override;
    void setInfo(bool readOnly, bool persist, bool range, Byte info) override;
    void getCurrMinMaxFromBuffer(const std::vector<Byte>& buffer) override;
    void getCurrFromBuffer(const std::vector<Byte>& buffer, unsigned int offset) override;
    void setCurrToBuffer(std::vector<Byte>& buffer, unsigned int offset) override;
    bool hasRange() const override;
    void setSubscribed(bool subscribed) override;

private:
    // The feature, or empty with DeviceRemoved in the last-error record.
    std::shared_ptr<IFeature1F1FFirmwareProperties> owner() const;

    const std::weak_ptr<IFeature1F1FFirmwareProperties> m_feature;
    const unsigned int m_index;

    // Guards the values below: callers and the report thread's change reports both write them.
    mutable std::mutex m_mutex;
    std::string m_name;          // m_mutex
    bool m_isReadOnly = false;   // m_mutex
    bool m_canPersist = false;   // m_mutex
    unsigned int m_dataSize = 0; // m_mutex
    bool m_hasRange = false;     // m_mutex
    bool m_subscribed = false;   // m_mutex
    Byte m_info = 0;             // m_mutex
    bool m_isInt32 = false;      // m_mutex
    int m_valueInt32 = 0;        // m_mutex
    int m_minValueInt32 = 0;     // m_mutex
    int m_maxValueInt32 = 0;     // m_mutex
    bool m_isFloat = false;      // m_mutex
    float m_valueFloat = 0;      // m_mutex
    float m_minValueFloat = 0;   // m_mutex
    float m_maxValueFloat = 0;   // m_mutex
};

class IFeatureForceInclusion1F1F {
public:
    IFeatureForceInclusion1F1F();
};
static IFeatureForceInclusion1F1F ForceInclusion1F1F;

} // namespace devio
