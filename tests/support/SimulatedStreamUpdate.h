#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "support/SimulatedHidppDevice.h"

namespace testsupport {

// A paired HID++ 1.0 device's update mode, the one an update through its receiver streams to: every
// write of its long register 0xE2 (a control byte, then 15 image bytes) is one package, answered
// with three bytes whose first is a status (0 accepted, 0x02 restart, 0x04 check passed, 0x08
// abort). A start package (0x02) begins the image anew; data packages append their bytes; a check
// request (0x08) passes once `checksBeforePass` of them went unpassed (never when negative); a
// reset (0x04) is taken. Its register 0xF0 takes the device's own entry code.
class SimulatedStreamUpdate {
public:
    static constexpr std::uint8_t kAccepted = 0x00;
    static constexpr std::uint8_t kRestart = 0x02;
    static constexpr std::uint8_t kCheckPassed = 0x04;
    static constexpr std::uint8_t kAbort = 0x08;

    // Answers for `device` from now on; the device must speak HID++ 1.0.
    static std::shared_ptr<SimulatedStreamUpdate> install(SimulatedHidppDevice& device);

    // The answer to package `number` (counted from 0 over every 0xE2 write): a status, or none
    // for silence. Its bytes are not taken unless the status is kAccepted.
    void answerAt(std::size_t number, std::optional<std::uint8_t> status);
    // Runs on the writer's thread before package `number` is answered.
    void onPackage(std::size_t number, std::function<void()> hook);
    void setChecksBeforePass(int checks);

    // The control byte of every package, in order.
    std::vector<std::uint8_t> controls() const;
    // The image bytes taken since the last start, padding included.
    std::vector<std::uint8_t> image() const;
    std::size_t count(std::uint8_t control) const;
    // The entry codes written to register 0xF0.
    std::vector<std::vector<std::uint8_t>> entries() const;

private:
    SimReply answer(const Report& request);

    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_controls;                      // m_mutex
    std::vector<std::uint8_t> m_image;                         // m_mutex
    std::map<std::size_t, std::optional<std::uint8_t>> m_answers; // m_mutex
    std::map<std::size_t, std::function<void()>> m_hooks;      // m_mutex
    std::vector<std::vector<std::uint8_t>> m_entries;          // m_mutex
    int m_checksBeforePass = 0;                                // m_mutex
    int m_checks = 0;                                          // m_mutex
};

} // namespace testsupport
