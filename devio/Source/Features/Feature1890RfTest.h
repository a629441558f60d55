#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1890: the radio's test modes. Channels run from 1 to 77 and power 0x10 is never
// used; the device is marked configured before a mode is sent. The arguments without names are the
// device's own numbers, passed through (one-byte fields take the low byte).
class IFeature1890RfTest {
public:
    virtual ~IFeature1890RfTest() = default;
    virtual bool RFSendPeriodicMsg(unsigned int a1, unsigned int a2, unsigned int channel, unsigned int power,
                                   unsigned int a5, unsigned int a6, unsigned int a7, unsigned int a8,
                                   unsigned int a9, unsigned int& result) = 0;
    virtual bool RFTxCW(unsigned int channel, unsigned int power, unsigned int a3, unsigned int a4,
                        unsigned int a5) = 0;
    virtual bool RFRxContinuous(unsigned int channel, unsigned int power, unsigned int a3, unsigned int a4,
                                unsigned int a5) = 0;
    virtual bool SetRfTxCWSweep(unsigned int channelmin, unsigned int channelmax, unsigned int power,
                                unsigned int a4, unsigned int a5, unsigned int a6, unsigned int a7) = 0;
    virtual bool SetRfRxContinuousSweep(unsigned int channelMin, unsigned int channelMax, unsigned int power,
                                        unsigned int a4, unsigned int a5, unsigned int a6,
                                        unsigned int a7) = 0;
    virtual bool RFSendPeriodicMsgNoAck(unsigned int a1, unsigned int a2, unsigned int channel,
                                        unsigned int power, unsigned int a5, unsigned int a6, unsigned int a7,
                                        unsigned int a8, unsigned int a9) = 0;
    virtual bool RFReceivePeriodicMsg(unsigned int a1, unsigned int a2, unsigned int channel,
                                      unsigned int power, unsigned int a5, unsigned int a6,
                                      unsigned int a7) = 0;
};

class Feature1890RfTest : public Feature,
                          public FeatureCreator<Feature1890RfTest>,
                          public IFeature1890RfTest {
public:
    using Feature::Feature;

    bool RFSendPeriodicMsg(unsigned int a1, unsigned int a2, unsigned int channel, unsigned int power,
                           unsigned int a5, unsigned int a6, unsigned int a7, unsigned int a8,
                           unsigned int a9, unsigned int& result) override;
    bool RFTxCW(unsigned int channel, unsigned int power, unsigned int a3, unsigned int a4,
                unsigned int a5) override;
    bool RFRxContinuous(unsigned int channel, unsigned int power, unsigned int a3, unsigned int a4,
                        unsigned int a5) override;
    bool SetRfTxCWSweep(unsigned int channelmin, unsigned int channelmax, unsigned int power, unsigned int a4,
                        unsigned int a5, unsigned int a6, unsigned int a7) override;
    bool SetRfRxContinuousSweep(unsigned int channelMin, unsigned int channelMax, unsigned int power,
                                unsigned int a4, unsigned int a5, unsigned int a6, unsigned int a7) override;
    bool RFSendPeriodicMsgNoAck(unsigned int a1, unsigned int a2, unsigned int channel, unsigned int power,
                                unsigned int a5, unsigned int a6, unsigned int a7, unsigned int a8,
                                unsigned int a9) override;
    bool RFReceivePeriodicMsg(unsigned int a1, unsigned int a2, unsigned int channel, unsigned int power,
                              unsigned int a5, unsigned int a6, unsigned int a7) override;

private:
    // A channel argument with the name its refusal line gives it.
    using Channel = std::pair<unsigned int, const char*>;

    // Checks the channels and the power, marks the device configured and sends; each failure is one
    // error line under `function`, the calling operation's signature.
    bool run(const char* function, std::initializer_list<Channel> channels, unsigned int power, int command,
             const std::vector<Byte>& params, std::vector<Byte>& reply);
};

class IFeatureForceInclusion1890 {
public:
    IFeatureForceInclusion1890();
};
static IFeatureForceInclusion1890 ForceInclusion1890;

} // namespace devio
