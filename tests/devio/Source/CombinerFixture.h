/*
 * Sets up the tests of the combining bus: a CombinerBus built on a fake device manager and a
 * scripted inner bus, with a PlugRecorder subscribed inline to it that logs plug, unplug and power
 * events as text. Tests make simulated pieces with piece(), then read the combiner's device list
 * or wait for its pending work through on_jobs, which posts to the manager's job queue and blocks
 * until the job has run. The destructor drops the combiner before the manager it was built with.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/CombinerBus.h"
#include "devio/Source/CombinerDevice.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/FakeDeviceManager.h"
#include "support/ScriptedBus.h"
#include "support/SimulatedHardwareDevice.h"

namespace devio::test {

// Writes down the bus events it receives: "+path", "-path", "power 0".
class PlugRecorder : public Subscriber<IIHardwareBus::PlugUnplug>, public testsupport::EventLog {
public:
    void onPlug(std::shared_ptr<IHardwareDevice> device) override {
        add(testsupport::marked('+', device->path()));
    }
    void onUnplug(std::shared_ptr<IHardwareDevice> device) override {
        add(testsupport::marked('-', device->path()));
    }
    void onPowerChange(bool standBy) override { add(standBy ? "power 1" : "power 0"); }
};

// A combiner over a scripted inner bus, its events taken inline, and pieces made from the
// simulated device: piece `value` of `mask` under the ancestor "phys/1", path "phys/1/<value>".
class CombinerFixture : public ::testing::Test {
protected:
    // The recorder subscribes in the constructor, so it sees every event from the combiner's start
    // onward. The immediate executor records each event on the thread that produced it.
    CombinerFixture() { recorder.subscribe(combiner, safe_executor(immediate().get_executor_impl())); }
    ~CombinerFixture() override {
        // The combiner is released before the manager.
        combiner.reset();
        manager.reset();
    }

    // Worked example: piece(2, 3) gets path "phys/1/2", pid 0x102, this_piece 2 and expected mask
    // 3, with writes of up to 20 bytes. The simulator has the silence fault injected for all later
    // requests before it is wrapped as a hardware device.
    static std::shared_ptr<testsupport::SimulatedHardwareDevice> piece(int value, int mask, int max_write = 20,
                                                                       const std::string& ancestor = "phys/1") {
        testsupport::SimConfig config;
        config.path = ancestor + "/" + std::to_string(value);
        config.pid = 0x100 + value;
        config.common_ancestor = ancestor;
        config.this_piece = value;
        config.expected_piece_mask = mask;
        config.piece_max_write_size = max_write;
        auto sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        sim->injectFromNowOn(testsupport::SimFault::silence());
        return testsupport::SimulatedHardwareDevice::create(sim);
    }

    // Runs on the manager's job thread, where the combiner's own work runs.
    template <typename F>
    auto on_jobs(F f) {
        // run_impl queues the callable on the manager's job queue, and get() blocks the test
        // thread until it has run. The callable's result is returned directly.
        return manager->internal_job_queue().run_impl(std::move(f)).get();
    }
    std::vector<std::string> listed() {
        // The device list is read on the job thread, where the combiner's own work runs, as the
        // comment above on_jobs says.
        return on_jobs([this] {
            std::vector<std::string> paths;
            for (const auto& device : combiner->devices()) {
                paths.push_back(device->path());
            }
            return paths;
        });
    }
    // Posts an empty job and waits for it, so jobs queued before it have been picked up first.
    void settle() { on_jobs([] {}); }

    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::ScriptedBus> inner = std::make_shared<testsupport::ScriptedBus>();
    std::shared_ptr<CombinerBus> combiner = std::make_shared<CombinerBus>(manager, inner);
    PlugRecorder recorder;
};

} // namespace devio::test
