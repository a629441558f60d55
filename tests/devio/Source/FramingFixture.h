#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/DevioException.h"
#include "devio/Source/Hex.h"
#include "support/Eventually.h"
#include "support/HidEventRecorder.h"
#include "support/SimulatedHardwareDevice.h"

namespace devio::test {

// A framing over the simulated device on a link that takes reports of any length and answers
// nothing: requests() shows what the framing wrote, sendInput() feeds what it reads.
class FramingFixture : public ::testing::Test {
protected:
    static constexpr Byte kSentinel = 0x5A; // a one-byte report every framing hands up unchanged

    FramingFixture() {
        testsupport::SimConfig config;
        config.any_report_size = true;
        config.feature_protocol = 3;
        sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        sim->injectFromNowOn(testsupport::SimFault::silence());
        hardware = testsupport::SimulatedHardwareDevice::create(sim);
        hardware->open();
    }

    static std::string hex(const std::vector<Byte>& bytes) { return hex_bytes_lowercase(bytes.data(), bytes.size()); }

    std::vector<std::string> written() const {
        std::vector<std::string> out;
        for (const auto& request : sim->requests()) {
            out.push_back(hex(request));
        }
        return out;
    }

    static ErrorCode outcome(future<void> written) {
        try {
            written.get();
            return ErrorCode::Success;
        } catch (const DevioException& failure) {
            return failure.status().code();
        }
    }

    // Feeds the reports in order, then waits until the sentinel behind them has been handed up, so
    // that every event they cause is in the recorder.
    void feed(const std::vector<std::vector<Byte>>& reports) {
        const auto sentinels = recorder.count("onRead 5a") + 1;
        for (const auto& report : reports) {
            sim->sendInput(report);
        }
        sim->sendInput({kSentinel});
        ASSERT_TRUE(testsupport::eventually([&] { return recorder.count("onRead 5a") == sentinels; }));
    }

    // The Read events the reports caused, the sentinel's left out.
    std::vector<std::string> reads() const {
        std::vector<std::string> out;
        for (const auto& event : recorder.events()) {
            if (event.rfind("onRead", 0) == 0 && event.rfind("onRead 5a", 0) != 0) {
                out.push_back(event);
            }
        }
        return out;
    }

    // Declared first so that it goes last: the simulator's read thread may still be handing it an
    // event until the simulator is gone.
    testsupport::HidEventRecorder recorder;
    std::shared_ptr<testsupport::SimulatedHidppDevice> sim;
    std::shared_ptr<testsupport::SimulatedHardwareDevice> hardware;
};

} // namespace devio::test
