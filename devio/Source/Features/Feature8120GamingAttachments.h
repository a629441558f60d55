#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8120: the attachments a gaming device supports and has on now, the ones whose
// changes it is to report, and its change notifications. An attachment is an id from 1 to 7 whose
// meaning is the device's.
class IIFeature8120GamingAttachments {
public:
    // One byte on the wire; valid from 1 to 7.
    enum AttachmentId : std::uint32_t {};

    class Report {
    public:
        virtual ~Report() = default;
        // Empty when the notification did not decode.
        virtual void onAttachmentChanged(const std::vector<AttachmentId>& attachments) = 0;
    };

    virtual ~IIFeature8120GamingAttachments() = default;
    // Empty on failure, with the reason in the thread's record; empty with no new error when the
    // device lists none.
    virtual std::vector<AttachmentId> supportedAttachments() = 0;
    virtual std::vector<AttachmentId> currentAttachments() = 0;
    virtual bool subscribe(std::vector<AttachmentId>& attachments) = 0;
};

class IFeature8120GamingAttachments : public IIFeature8120GamingAttachments,
                                      public Producer<IIFeature8120GamingAttachments::Report> {
public:
    ~IFeature8120GamingAttachments() override = default;
};

class Feature8120GamingAttachments : public Feature,
                                     public FeatureCreator<Feature8120GamingAttachments>,
                                     public IFeature8120GamingAttachments {
public:
    Feature8120GamingAttachments(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8120GamingAttachments() override = default;

    std::vector<AttachmentId> supportedAttachments() override;
    std::vector<AttachmentId> currentAttachments() override;
    bool subscribe(std::vector<AttachmentId>& attachments) override;

    // A count byte and that many ids. Empty with CommandResponseTooShort when the bytes hold fewer
    // ids than counted, empty with Hpp20InvalidArgument when an id is out of range; repeats are kept.
    static std::vector<AttachmentId> parseForAttachments(const std::vector<Byte>& bytes);
    static bool isValidAttachmentId(int id);

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

private:
    std::vector<AttachmentId> read_list(int function);
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8120 {
public:
    IFeatureForceInclusion8120();
};
static IFeatureForceInclusion8120 ForceInclusion8120;

} // namespace devio
