/*
 * Simulates a HID++ 1.0 device's update mode on a simulated device. install() hooks long writes of
 * register 0xE2 and short writes of 0xF0, holding the update only weakly so the device does not
 * keep it alive. Each 0xE2 write is one numbered package: answer() records its control byte, picks
 * a status from the check count and any scripted answer, takes its 15 bytes into the image when
 * accepted, and runs that package's hook. Accessors copy the recorded state under the same mutex.
 */
#include "support/SimulatedStreamUpdate.h"

#include <algorithm>

namespace testsupport {

namespace simulated_stream_update_detail {

constexpr std::uint8_t kSetShort = 0x80;
constexpr std::uint8_t kSetLong = 0x82;
constexpr std::uint8_t kStreamRegister = 0xE2;
constexpr std::uint8_t kEntryRegister = 0xF0;
// Index of the control byte: bytes 0 to 3 are report id, device index, sub-id and register.
constexpr std::size_t kHeader = 4;
constexpr std::size_t kPackageData = 15;
constexpr std::uint8_t kStart = 0x02;
constexpr std::uint8_t kReset = 0x04;
constexpr std::uint8_t kCheck = 0x08;

// Bytes past the end of the report read as 0, so a short request is padded with zeros instead of
// indexed out of range.
std::uint8_t at(const Report& report, std::size_t i) {
    return i < report.size() ? report[i] : 0;
}

} // namespace simulated_stream_update_detail

std::shared_ptr<SimulatedStreamUpdate> SimulatedStreamUpdate::install(SimulatedHidppDevice& device) {
    auto update = std::make_shared<SimulatedStreamUpdate>();
    // Once the update is dropped, 0xE2 writes get silence and 0xF0 writes are still acknowledged
    // but not recorded.
    std::weak_ptr<SimulatedStreamUpdate> weak = update;
    device.onRegister(simulated_stream_update_detail::kSetLong,
                      simulated_stream_update_detail::kStreamRegister, [weak](const Report& request) {
                          auto held = weak.lock();
                          return held ? held->answer(request) : SimReply::silence();
                      });
    device.onRegister(simulated_stream_update_detail::kSetShort,
                      simulated_stream_update_detail::kEntryRegister, [weak](const Report& request) {
                          if (auto held = weak.lock()) {
                              std::lock_guard lock(held->m_mutex);
                              // The three parameter bytes of the short write, i.e. the entry code.
                              held->m_entries.push_back({simulated_stream_update_detail::at(request, 4),
                                                         simulated_stream_update_detail::at(request, 5),
                                                         simulated_stream_update_detail::at(request, 6)});
                          }
                          return SimReply::ok();
                      });
    return update;
}

SimReply SimulatedStreamUpdate::answer(const Report& request) {
    const std::uint8_t control =
        simulated_stream_update_detail::at(request, simulated_stream_update_detail::kHeader);
    std::function<void()> hook;
    std::optional<std::uint8_t> status = kAccepted;
    {
        std::lock_guard lock(m_mutex);
        // The package number counts from 0 over every 0xE2 write before this one; answerAt and
        // onPackage use the same keys.
        const std::size_t number = m_controls.size();
        m_controls.push_back(control);
        // The hook is copied out here and run only after the lock is released, because the mutex
        // is not recursive and a hook calling any accessor would otherwise deadlock.
        if (auto found = m_hooks.find(number); found != m_hooks.end()) {
            hook = found->second;
        }
        if (control == simulated_stream_update_detail::kCheck) {
            // With checksBeforePass 2, the first two checks answer kAccepted and the third passes
            // (m_checks 2 >= 2). When it is negative, the && short-circuits, so checks are never
            // counted and never pass.
            status = (m_checksBeforePass >= 0 && m_checks++ >= m_checksBeforePass) ? kCheckPassed : kAccepted;
        }
        // A scripted answer overrides the computed status, including nullopt for silence; the
        // check count has already advanced.
        if (auto scripted = m_answers.find(number); scripted != m_answers.end()) {
            status = scripted->second;
        }
        // Only an accepted start or data package adds bytes; checks and resets never do, and a
        // start clears the image first.
        if (status == kAccepted && control != simulated_stream_update_detail::kCheck &&
            control != simulated_stream_update_detail::kReset) {
            if (control == simulated_stream_update_detail::kStart) {
                m_image.clear();
            }
            // Always 15 bytes per package, zero-padded by at() when the request is shorter.
            for (std::size_t i = 0; i < simulated_stream_update_detail::kPackageData; ++i) {
                m_image.push_back(simulated_stream_update_detail::at(
                    request, simulated_stream_update_detail::kHeader + 1 + i));
            }
        }
    }
    if (hook) {
        hook();
    }
    if (!status) {
        return SimReply::silence();
    }
    // The three-byte answer: the status, then two zero bytes.
    return SimReply::ok({*status, 0x00, 0x00});
}

void SimulatedStreamUpdate::answerAt(std::size_t number, std::optional<std::uint8_t> status) {
    std::lock_guard lock(m_mutex);
    // A later call for the same package number replaces the earlier answer.
    m_answers[number] = status;
}

void SimulatedStreamUpdate::onPackage(std::size_t number, std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_hooks[number] = std::move(hook);
}

void SimulatedStreamUpdate::setChecksBeforePass(int checks) {
    std::lock_guard lock(m_mutex);
    m_checksBeforePass = checks;
}

std::vector<std::uint8_t> SimulatedStreamUpdate::controls() const {
    std::lock_guard lock(m_mutex);
    return m_controls;
}

std::vector<std::uint8_t> SimulatedStreamUpdate::image() const {
    std::lock_guard lock(m_mutex);
    return m_image;
}

std::size_t SimulatedStreamUpdate::count(std::uint8_t control) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count(m_controls.begin(), m_controls.end(), control));
}

std::vector<std::vector<std::uint8_t>> SimulatedStreamUpdate::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

} // namespace testsupport
