#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"

namespace testsupport {

// One synchronous operation over the scripted device: the replies it gets, in order (an empty
// optional fails that request with NoResponse), what it returns, the error it leaves, and the last
// request it sends.
struct ScriptedCase {
    const char* name;
    std::vector<std::optional<std::vector<devio::Byte>>> replies;
    std::function<bool()> call;
    bool ok;
    // On failure: the code in the last-error record; none means the record is left as it was.
    std::optional<devio::ErrorCode> error = std::nullopt;
    // The function and parameters of the last request; -1: nothing is sent.
    int function = -1;
    std::vector<devio::Byte> params = {};
    // Checks of the outputs, after the call.
    std::function<void()> check = {};
};

// Runs table rows of ScriptedCase against the features a test makes with `scripted<T>()`.
class ScriptedFeatureFixture : public FeatureFixture {
protected:
    // Makes the scripted device ahead of the rows' calls.
    void SetUp() override { scripted<devio::Feature>(0x0000); }

    void run(const ScriptedCase& c) {
        SCOPED_TRACE(c.name);
        const std::size_t before = scriptedDevice->requests().size();
        for (const auto& reply : c.replies) {
            scriptedDevice->answerNext(reply ? ScriptedAnswer::payload(*reply)
                                             : ScriptedAnswer::failure(devio::ErrorCode::NoResponse));
        }
        sentinel();
        EXPECT_EQ(c.call(), c.ok);
        if (!c.ok && c.error) {
            EXPECT_EQ(devio::errcode, *c.error);
        } else if (!c.ok) {
            EXPECT_TRUE(recordUnchanged()) << devio::errstring();
        }
        const auto requests = scriptedDevice->requests();
        if (c.function < 0) {
            EXPECT_EQ(requests.size(), before);
        } else {
            EXPECT_GT(requests.size(), before);
        }
        if (c.function >= 0 && requests.size() > before) {
            EXPECT_EQ(requests.back().command[3] >> 4, c.function);
            EXPECT_EQ(paramsOf(requests.back().command), c.params);
        }
        if (c.check) {
            c.check();
        }
    }
};

} // namespace testsupport
