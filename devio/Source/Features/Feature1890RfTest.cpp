/*
 * Runs the radio test functions 0 to 6 of feature 0x1890. Each public method packs its arguments
 * with one of the three builders and hands the block to run. run checks channels and power, calls
 * set_configured, then sends the command uncached. Only RFSendPeriodicMsg uses the reply; the
 * others succeed on the send alone. Refusals and failures are traced when logging is on.
 */
#include "devio/Source/Features/Feature1890RfTest.h"

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1890, regHIDPP200x1890, IFeature1890RfTest, 0x1890,
                   Feature1890RfTest, FeatureProtocol::Hpp20)

namespace feature1890_detail {

constexpr const char* kTag = "Feature1890RfTest";
// Trace level used for every message here.
constexpr unsigned kError = 0;

constexpr int kSendPeriodicMsg = 0;
constexpr int kTxCW = 1;
constexpr int kRxContinuous = 2;
constexpr int kTxCWSweep = 3;
constexpr int kRxContinuousSweep = 4;
constexpr int kSendPeriodicMsgNoAck = 5;
constexpr int kReceivePeriodicMsg = 6;

// As the refusal lines say: 0 < channel < 78.
constexpr unsigned int kFirstChannel = 1;
constexpr unsigned int kLastChannel = 77;
// run refuses exactly this power value; every other value is sent as its low byte.
constexpr unsigned int kForbiddenPower = 0x10;
// RFSendPeriodicMsg needs two reply bytes for its result.
constexpr std::size_t kResultSize = 2;

// name is passed twice because the channel format has two %s. The other formats have none and
// leave it null.
void trace_error(const char* function, const char* format, const char* name = nullptr) {
    if (GetLoggingEnabled()) {
        xTrace2a(kTag, kError, function, format, name, name);
    }
}

// Keeps the low 8 bits, so 0x1234 becomes 0x34.
Byte low(unsigned int value) {
    return static_cast<Byte>(value);
}

// a1 (4 bytes), a2, channel, power, the single bytes of `bytes`, `word` as two bytes, then `tail`.
std::vector<Byte> periodic_params(unsigned int a1, unsigned int a2, unsigned int channel, unsigned int power,
                                  std::initializer_list<unsigned int> bytes, unsigned int word,
                                  std::initializer_list<unsigned int> tail) {
    std::vector<Byte> params;
    // a1 goes first as 4 big-endian bytes. RFSendPeriodicMsg builds 4 + 3 + 2 + 2 + 2 = 13 bytes;
    // RFReceivePeriodicMsg, with one byte on each side of the word, builds 11.
    wire::append_be32(params, a1);
    wire::append(params, {low(a2), low(channel), low(power)});
    for (unsigned int value : bytes) {
        params.push_back(low(value));
    }
    wire::append_be16(params, word & 0xFFFF);
    for (unsigned int value : tail) {
        params.push_back(low(value));
    }
    return params;
}

std::vector<Byte> continuous_params(unsigned int channel, unsigned int power, unsigned int a3,
                                    unsigned int a4, unsigned int a5) {
    // Six bytes: channel, power, a3 as a big-endian word, a4, a5.
    std::vector<Byte> params{low(channel), low(power)};
    wire::append_be16(params, a3 & 0xFFFF);
    wire::append(params, {low(a4), low(a5)});
    return params;
}

std::vector<Byte> sweep_params(unsigned int first, unsigned int last, unsigned int power, unsigned int a4,
                               unsigned int a5, unsigned int a6, unsigned int a7) {
    // Eight bytes: both channels, power, a4 to a6, then a7 as a big-endian word.
    std::vector<Byte> params{low(first), low(last), low(power), low(a4), low(a5), low(a6)};
    wire::append_be16(params, a7 & 0xFFFF);
    return params;
}

} // namespace feature1890_detail

bool Feature1890RfTest::run(const char* function, std::initializer_list<Channel> channels, unsigned int power,
                            int command, const std::vector<Byte>& params, std::vector<Byte>& reply) {
    // Channels are checked in the order given, and the first one outside 1 to 77 is named in the
    // trace. Both 0 and 78 are refused.
    for (const auto& [channel, name] : channels) {
        if (channel < feature1890_detail::kFirstChannel || channel > feature1890_detail::kLastChannel) {
            feature1890_detail::trace_error(function, "Invalid %s, it should be: 0 < %s < 78", name);
            return false;
        }
    }
    if (power == feature1890_detail::kForbiddenPower) {
        feature1890_detail::trace_error(function, "Invalid power, 0x10 should never be used");
        return false;
    }
    // set_configured runs only after the arguments pass, and its failure stops the send.
    if (!set_configured()) {
        feature1890_detail::trace_error(function, "set_configured failed");
        return false;
    }
    // Cleared so the reply can only hold this command's answer.
    reply.clear();
    if (!sendFeatureCommand(command, params, reply, Cached::No)) {
        feature1890_detail::trace_error(function, "sendFeatureCommand failed");
        return false;
    }
    return true;
}

bool Feature1890RfTest::RFSendPeriodicMsg(unsigned int a1, unsigned int a2, unsigned int channel,
                                          unsigned int power, unsigned int a5, unsigned int a6,
                                          unsigned int a7, unsigned int a8, unsigned int a9,
                                          unsigned int& result) {
    std::vector<Byte> reply;
    // __PRETTY_FUNCTION__ names the method in error traces. A reply under two bytes fails the
    // call, and result is written only on success.
    if (!run(__PRETTY_FUNCTION__, {{channel, "channel"}}, power, feature1890_detail::kSendPeriodicMsg,
             feature1890_detail::periodic_params(a1, a2, channel, power, {a5, a6}, a7, {a8, a9}), reply) ||
        !wire::has_minimum(reply, feature1890_detail::kResultSize)) {
        return false;
    }
    // Bytes 0 and 1 are read big-endian, so 0x01 0x2C gives 300.
    result = wire::be16(reply, 0);
    return true;
}

bool Feature1890RfTest::RFTxCW(unsigned int channel, unsigned int power, unsigned int a3, unsigned int a4,
                               unsigned int a5) {
    std::vector<Byte> reply;
    // The reply is not used; the result is that of run alone.
    return run(__PRETTY_FUNCTION__, {{channel, "channel"}}, power, feature1890_detail::kTxCW,
               feature1890_detail::continuous_params(channel, power, a3, a4, a5), reply);
}

bool Feature1890RfTest::RFRxContinuous(unsigned int channel, unsigned int power, unsigned int a3,
                                       unsigned int a4, unsigned int a5) {
    std::vector<Byte> reply;
    return run(__PRETTY_FUNCTION__, {{channel, "channel"}}, power, feature1890_detail::kRxContinuous,
               feature1890_detail::continuous_params(channel, power, a3, a4, a5), reply);
}

bool Feature1890RfTest::SetRfTxCWSweep(unsigned int channelmin, unsigned int channelmax, unsigned int power,
                                       unsigned int a4, unsigned int a5, unsigned int a6, unsigned int a7) {
    std::vector<Byte> reply;
    // Both ends are checked on their own against 1 to 77, channelmin first.
    return run(__PRETTY_FUNCTION__, {{channelmin, "channelmin"}, {channelmax, "channelmax"}}, power,
               feature1890_detail::kTxCWSweep,
               feature1890_detail::sweep_params(channelmin, channelmax, power, a4, a5, a6, a7), reply);
}

bool Feature1890RfTest::SetRfRxContinuousSweep(unsigned int channelMin, unsigned int channelMax,
                                               unsigned int power, unsigned int a4, unsigned int a5,
                                               unsigned int a6, unsigned int a7) {
    std::vector<Byte> reply;
    return run(__PRETTY_FUNCTION__, {{channelMin, "channelMin"}, {channelMax, "channelMax"}}, power,
               feature1890_detail::kRxContinuousSweep,
               feature1890_detail::sweep_params(channelMin, channelMax, power, a4, a5, a6, a7), reply);
}

bool Feature1890RfTest::RFSendPeriodicMsgNoAck(unsigned int a1, unsigned int a2, unsigned int channel,
                                               unsigned int power, unsigned int a5, unsigned int a6,
                                               unsigned int a7, unsigned int a8, unsigned int a9) {
    std::vector<Byte> reply;
    // Same layout as RFSendPeriodicMsg, but no result is read.
    return run(__PRETTY_FUNCTION__, {{channel, "channel"}}, power, feature1890_detail::kSendPeriodicMsgNoAck,
               feature1890_detail::periodic_params(a1, a2, channel, power, {a5, a6}, a7, {a8, a9}), reply);
}

bool Feature1890RfTest::RFReceivePeriodicMsg(unsigned int a1, unsigned int a2, unsigned int channel,
                                             unsigned int power, unsigned int a5, unsigned int a6,
                                             unsigned int a7) {
    std::vector<Byte> reply;
    // One byte fewer on each side of the word than RFSendPeriodicMsg: a5, then a6 as the word,
    // then a7.
    return run(__PRETTY_FUNCTION__, {{channel, "channel"}}, power, feature1890_detail::kReceivePeriodicMsg,
               feature1890_detail::periodic_params(a1, a2, channel, power, {a5}, a6, {a7}), reply);
}

} // namespace devio
