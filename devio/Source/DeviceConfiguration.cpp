// The configuration cookie of devio::Device: writing it when a feature changed a setting, clearing
// it at shutdown, checking after a reconnection that the device still holds it, giving the
// configuration up when it is lost, and the reset to the out-of-box state.

#include <cstdint>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Feature.h"
#include "devio/Source/Features/Feature0020ConfigChange.h"
#include "devio/Source/Features/Feature2121HiResWheel.h"
#include "devio/Source/IReceiverSlot.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/SyncWait.h"

namespace devio {

using namespace device_internal;

namespace device_configuration_detail {

using ConfigFeature = std::shared_ptr<IFeature0020ConfigChange>;
using CookieRead = future<IIFeature0020ConfigChange::GetCookieResponse>;

// Lowest cookie drawn by choose_cookie.
constexpr int kFirstCookie = 1;
// The draw stops one short of 0xFFFF. Raising the draw past m_device_cookie can then reach 0xFFFF
// without wrapping to 0.
constexpr int kLastDrawnCookie = 0xFFFE;
// Cookie value written with SetComplete to clear the device. Read back, it means nobody holds the
// device.
constexpr std::uint16_t kNoCookie = 0;

// The outcome of one step of the settings check. NotConnected passes on as it is: the device went
// away and the configuration stays. Any other failure of the library is traced after `failed` and
// makes `give_up` drop the configuration before it passes on.
template <typename T, typename GiveUp>
T take_check_outcome(future<T>& outcome, const char* failed, GiveUp give_up) {
    // The future's result or its exception is taken here. Each failure is rethrown after its
    // handling, so the caller's chain still fails.
    try {
        return outcome.get();
    } catch (const DevioExceptionNotConnected&) {
        DEVIO_TRACE(kTag, kInfo, "settings_retained failing due to NotConnected");
        // No give_up: the configuration survives a device that has only gone away.
        throw;
    } catch (const DevioException& failure) {
        DEVIO_TRACE(kTag, kInfo, "settings_retained: %s, err=%d", failed,
                    static_cast<int>(failure.status().code()));
        // give_up runs before the rethrow, so the configuration is already dropped when the caller
        // sees the failure.
        give_up();
        throw;
    } catch (const executor_error& failure) {
        DEVIO_TRACE(kTag, kInfo, "settings_retained: %s, executor_err=%d", failed,
                    static_cast<int>(failure.code()));
        give_up();
        throw;
    }
}

} // namespace device_configuration_detail

// Returns null for every bus but Ombrix, and also when m_hwdev does not implement IReceiverSlot.
// Callers test the result before using it.
std::shared_ptr<IReceiverSlot> Device::receiver_slot() const {
    if (m_bus_type != BusType::Ombrix) {
        return {};
    }
    return std::dynamic_pointer_cast<IReceiverSlot>(m_hwdev);
}

// Tells every ConfigChange subscriber that the set of configured features changed.
void Device::produce_config_change() {
    Producer<IIDevice::ConfigChange>::produce(
        [](IIDevice::ConfigChange* target) { target->onConfigChange(); }, "Device::Report::onConfigChange");
}

// Writing the cookie.

future<void> Device::set_configured_async(std::shared_ptr<Feature> feature) {
    // Without m_reset_policy2 no cookie is ever written, and the returned future is already
    // complete.
    if (!m_reset_policy2) {
        return make_ready_future();
    }
    DEVIO_TRACE(kTag, kInfo, "-api- Device::set_configured_async pid=0x%x feature=0x%04x", m_pid,
                feature->id());
    // The write and the bookkeeping run as a job on m_executor, so reports from several features
    // are handled one after another.
    return m_executor.run_impl([this, feature] { return configure(feature); }, "set_configured_async");
}

// Blocks until the configure job finishes, using internal_job_queue for the wait, and returns
// whatever wait_synchronously reports.
bool Device::set_configured(std::shared_ptr<Feature> feature) {
    return wait_synchronously(set_configured_async(std::move(feature)), internal_job_queue());
}

future<void> Device::configure(std::shared_ptr<Feature> feature) {
    // Once shutdown_async has set m_shutting_down, a late report records nothing and writes
    // nothing.
    if (m_shutting_down) {
        return make_ready_future();
    }
    // Only the first report writes a cookie; later ones are only recorded.
    future<void> written = configured() ? make_ready_future() : write_new_cookie();
    // Each continuation in this file is set to run on job_executor (or inline_executor) by on()
    // right before its then().
    written.on(job_executor());
    return written.then(
        [this, feature](future<void> previous) {
            // Rethrows a failed cookie write, so the feature is neither recorded nor announced by
            // a ConfigChange event.
            previous.get();
            {
                std::lock_guard lock(m_configuration_mutex);
                // Every report is appended, so a feature that reports twice is recorded twice and
                // is told twice by invalidate_configuration.
                m_configured_features.push_back(feature);
            }
            // A successful report ends the dirty state set when a configuration was lost.
            // shut_down therefore relies on configured() from here on.
            m_device_unowned_but_dirty = false;
            DEVIO_TRACE(kTag, kInfo, "-api- Device::set_configured_async pid=0x%x producing onConfigChange",
                        m_pid);
            produce_config_change();
        },
        "report config change");
}

// On the wire: the receiver's software-present bit for a paired device, GetCookie, SetComplete(0)
// when the device holds another cookie, SetComplete with the new cookie.
future<void> Device::write_new_cookie() {
    future<void> ready = make_ready_future();
    // Only an Ombrix device whose hardware object is an IReceiverSlot gets the receiver step.
    if (auto slot = receiver_slot()) {
        // The flag is set before the receiver answers. shut_down then also shuts the receiver down
        // if this call fails.
        m_receiver_sp_bit_set = true;
        ready.on(job_executor());
        ready = ready.then(
            [slot](future<void> previous) {
                // A failed receiver write stops the chain before the 0x0020 feature is looked up,
                // so no cookie is written.
                previous.get();
                return slot->set_configured_async();
            },
            "set receiver SP bit");
    }
    ready.on(job_executor());
    return ready.then(
        [this](future<void> previous) {
            previous.get();
            // A device without the 0x0020 feature fails here, and configure records nothing.
            auto lookup = feature_async<IFeature0020ConfigChange>();
            lookup.on(job_executor());
            return lookup.then(
                [this](future<device_configuration_detail::ConfigFeature> found) {
                    device_configuration_detail::ConfigFeature config = found.get();
                    device_configuration_detail::CookieRead read = config->GetCookie();
                    read.on(job_executor());
                    return read.then(
                        [this, config](device_configuration_detail::CookieRead answer) {
                            // Passes the cookie the device holds now. Zero means nobody configured
                            // it.
                            return replace_cookie(config, answer.get().cookie);
                        },
                        "check if device is configured");
                },
                "read existing cookie");
        },
        "get feature 00020");
}

future<void> Device::replace_cookie(std::shared_ptr<IFeature0020ConfigChange> config, std::uint16_t found) {
    DEVIO_TRACE(kTag, kInfo, "set_configured read existing cookie from device: 0x%04x", found);
    future<void> cleared = make_ready_future();
    // Example: the device answers 0x3C01. That value becomes m_device_cookie, so choose_cookie
    // skips it, and the device is cleared with 0 before the new cookie goes out. An answer of 0
    // skips the clear.
    if (found != device_configuration_detail::kNoCookie) {
        m_device_cookie = found;
        DEVIO_TRACE(kTag, kInfo, "set_configured is writing 0 cookie to 0x0020 feature to reset device");
        cleared.on(job_executor());
        cleared = cleared.then(
            [config](future<void> previous) {
                previous.get();
                return config->SetComplete(device_configuration_detail::kNoCookie);
            },
            "reset device");
    }
    cleared.on(job_executor());
    return cleared.then(
        [this, config](future<void> previous) {
            // If clearing the old cookie failed, no new cookie is chosen or written.
            previous.get();
            // m_config_cookie changes before SetComplete is sent. After a failed write it holds a
            // cookie the device may not have.
            m_config_cookie = choose_cookie();
            const std::uint16_t cookie = m_config_cookie;
            DEVIO_TRACE(kTag, kInfo, "set_configured picked a new cookie 0x%04x", cookie);
            DEVIO_TRACE(kTag, kInfo, "set_configured is writing new cookie to 0x0020 feature");
            return config->SetComplete(cookie);
        },
        "choose and set new cookie");
}

// 1 to 65535, never the cookie last seen from another writer.
std::uint16_t Device::choose_cookie() {
    auto cookie = static_cast<std::uint16_t>(
        random(device_configuration_detail::kFirstCookie, device_configuration_detail::kLastDrawnCookie));
    // Raising every draw at or above the foreign cookie leaves one value out. Example:
    // m_device_cookie 0x1234 turns a draw of 0x1234 into 0x1235, while 0x1233 stays. When
    // m_device_cookie is 0 every draw is raised, giving 2 to 0xFFFF and never 0.
    if (cookie >= m_device_cookie) {
        ++cookie;
    }
    return cookie;
}

// Clearing it at shutdown.

future<void> Device::shutdown_async() {
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x", m_pid);
    // The flag is set before the policy test, so configure stops writing even on devices without
    // m_reset_policy2.
    m_shutting_down.exchange(true);
    if (!m_reset_policy2) {
        return make_ready_future();
    }
    // The clearing runs as a job on m_executor, behind any configure jobs already queued.
    return m_executor.run_impl([this] { return shut_down(); }, "shutdown_async");
}

bool Device::shutdown() {
    // Blocks on shutdown_async with internal_job_queue and returns what wait_synchronously
    // reports.
    return wait_synchronously(shutdown_async(), internal_job_queue());
}

future<void> Device::shut_down() {
    DEVIO_TRACE(kTag, kInfo, "Device::shutdown");
    future<void> done = make_ready_future();
    auto slot = receiver_slot();
    // The receiver is shut down only when write_new_cookie set its bit earlier and the slot still
    // resolves.
    if (m_receiver_sp_bit_set && slot) {
        done.on(job_executor());
        done = done.then(
            [slot](future<void> previous) {
                previous.get();
                return slot->shutdown_async();
            },
            "shut down receiver");
    }
    const bool is_configured = configured();
    // A device we never configured and never lost a configuration on keeps its cookie untouched.
    if (!is_configured && !m_device_unowned_but_dirty) {
        return done;
    }
    DEVIO_TRACE(kTag, kInfo, "configured = %d, m_device_unowned_but_dirty = %d", is_configured ? 1 : 0,
                m_device_unowned_but_dirty ? 1 : 0);
    done.on(job_executor());
    done = done.then(
        [this](future<void> previous) {
            previous.ignore(); // a receiver that failed does not keep the cookie in the device
            // The receiver's outcome is dropped above, so the feature lookup and clear run even
            // after a receiver failure.
            auto lookup = feature_async<IFeature0020ConfigChange>();
            lookup.on(job_executor());
            return lookup.then(
                [](future<device_configuration_detail::ConfigFeature> found) {
                    DEVIO_TRACE(kTag, kInfo,
                                "set_configured is resetting device by clearing cookie in 0x0020 feature");
                    // A missing 0x0020 feature throws from found.get(). That failure reaches the
                    // catch in the final step.
                    return found.get()->SetComplete(device_configuration_detail::kNoCookie);
                },
                "reset device");
        },
        "get feature 0x0020");
    done.on(job_executor());
    return done.then(
        [this](future<void> previous) {
            try {
                previous.get();
            } catch (...) {
                // The device may keep the cookie; the configuration ends here all the same.
            }
            {
                std::lock_guard lock(m_configuration_mutex);
                // The list is emptied without clear_configured calls and without a ConfigChange
                // event, unlike invalidate_configuration.
                m_configured_features.clear();
            }
            // Ends the dirty state whether or not the clear reached the device.
            m_device_unowned_but_dirty = false;
        },
        "clear configuration");
}

// Giving the configuration up.

void Device::invalidate_configuration() {
    // errcode, errcode_str and errcode_sys are copied before the event and the feature calls
    // below. saved.extract() at the end is the only use of the copy.
    const ErrorStatus saved(errcode, errcode_str, errcode_sys);
    // The event is produced only when configured() is true on entry, before the list is emptied.
    if (configured()) {
        DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onConfigChange", m_pid);
        produce_config_change();
    }
    {
        std::lock_guard lock(m_configuration_mutex);
        // Each recorded feature is told under m_configuration_mutex, so no report can be appended
        // while the list is walked.
        for (const auto& feature : m_configured_features) {
            DEVIO_TRACE(kTag, kInfo,
                        "invalidate_configuration telling feature 0x%04x about the lost configuration",
                        feature->id());
            feature->clear_configured();
        }
        m_configured_features.clear();
    }
    saved.extract();
}

void Device::lose_unreadable_configuration() {
    DEVIO_TRACE(kTag, kInfo, "settings_retained: losing configuration because could not get cookie");
    // Marking the device dirty makes shut_down still write cookie 0, even though configured() no
    // longer holds.
    m_device_unowned_but_dirty = true;
    invalidate_configuration();
}

// The settings check.

future<void> Device::settings_retained() {
    DEVIO_TRACE(kTag, kInfo, "settings_retained will fwcheck");
    // The empty report sent next, with m_need_fwcheck raised, is how the check asks for the
    // firmware test.
    m_need_fwcheck.exchange(true);
    auto flushed = send({}, Cached::No, {}, MatchFunction(), 0, RequestOptions::None);
    flushed.on(job_executor());
    return flushed.then(
        [this](future<std::vector<Byte>> outcome) {
            // A failed firmware test drops the configuration. NotConnected leaves it in place.
            // Either way the check ends with the failure.
            device_configuration_detail::take_check_outcome(outcome, "fw check failed",
                                                            [this] { invalidate_configuration(); });
            // A device nobody configured is not asked for its cookie.
            future<device_configuration_detail::ConfigFeature> lookup =
                configured() ? feature_async<IFeature0020ConfigChange>()
                             : make_exceptional_future<device_configuration_detail::ConfigFeature>(
                                   DevioExceptionFeatureNotPresent(nullptr, 0));
            // The lookup result, or the NotPresent failure built above, goes to the step that
            // picks the feature.
            lookup.on(job_executor());
            return lookup.then(
                [this](future<device_configuration_detail::ConfigFeature> found) {
                    device_configuration_detail::ConfigFeature config;
                    // Any lookup failure other than NotConnected leaves config null. check_cookie
                    // turns that into a lost configuration when the device is configured.
                    try {
                        config = found.get();
                    } catch (const DevioExceptionNotConnected&) {
                        DEVIO_TRACE(kTag, kInfo, "settings_retained failing due to NotConnected");
                        throw;
                    } catch (...) {
                        // No usable feature: the check below tells a configured device so.
                    }
                    // check_cookie runs on m_immediate_executor and can throw from its body at the
                    // null-feature test.
                    auto checked = m_immediate_executor.run_impl(
                        [this, config] { return check_cookie(config); }, "check configured cookie");
                    checked.on(job_executor());
                    return checked.then(
                        [this](future<void> result) {
                            // A mismatch, an unreadable cookie or a missing feature fails the
                            // check here.
                            result.get();
                            // A check that passed still fails with NotConfigured when configured()
                            // is false, for example on a device nobody configured.
                            if (!configured()) {
                                throw DevioExceptionNotConfigured(nullptr, 0);
                            }
                            DEVIO_TRACE(kTag, kInfo,
                                        "settings_retained exit, pid 0x%x, settings were retained", m_pid);
                        },
                        "return settings_retained result");
                },
                "get feature 0020 b");
        },
        "after fw version check, examine configuration");
}

future<void> Device::check_cookie(std::shared_ptr<IFeature0020ConfigChange> config) {
    // An unconfigured device has nothing to compare, so the check itself succeeds.
    if (!configured()) {
        DEVIO_TRACE(kTag, kInfo, "settings_retained: device not configured");
        return make_ready_future();
    }
    // A configured device that lost its 0x0020 feature cannot prove it holds our cookie. The
    // configuration is dropped and marked dirty.
    if (!config) {
        DEVIO_TRACE(kTag, kInfo, "settings_retained: losing configuration because no 0x0020 feature present");
        m_device_unowned_but_dirty = true;
        invalidate_configuration();
        throw DevioExceptionFeatureNotPresent(nullptr, 0);
    }
    DEVIO_TRACE(kTag, kInfo, "settings_retained is reading cookie");
    device_configuration_detail::CookieRead read = config->GetCookie();
    read.on(job_executor());
    return read.then(
        [this](device_configuration_detail::CookieRead answer) { compare_cookie(std::move(answer)); },
        "settings_retained: compare cookie");
}

void Device::compare_cookie(future<IIFeature0020ConfigChange::GetCookieResponse> answer) {
    // A failed read drops the configuration through lose_unreadable_configuration. NotConnected
    // passes on and keeps it.
    const std::uint16_t cookie =
        device_configuration_detail::take_check_outcome(answer, "could not read cookie", [this] {
            lose_unreadable_configuration();
        }).cookie;
    DEVIO_TRACE(kTag, kInfo, "settings_retained: read cookie %04x", cookie);
    // A cookie of 0 is nobody's: a device that answers it holds no configuration of ours.
    const std::uint16_t own = m_config_cookie;
    // Example: own 0x1A2B and device 0x1A2B match. Device 0 or 0x0777 does not, and an own cookie
    // of 0 never matches.
    if (own != device_configuration_detail::kNoCookie && cookie == own) {
        DEVIO_TRACE(kTag, kInfo, "settings_retained: cookie matched");
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "settings_retained: losing configuration because cookie did not match");
    // A foreign nonzero cookie is remembered, so the next choose_cookie avoids it.
    if (cookie != device_configuration_detail::kNoCookie) {
        m_device_cookie = cookie;
    }
    invalidate_configuration();
    // The configuration is already invalidated when the caller sees CookieMismatch.
    throw DevioExceptionCookieMismatch(nullptr, 0);
}

// Deactivation and the out-of-box reset.

void Device::perform_deactivate() {
    DEVIO_TRACE(kTag, kInfo, "Starting deactivation of device %x", m_pid);
    // Only devices under m_reset_policy2 are reset, and only while the session is inactive. A
    // session that went active again before the timer fired is skipped.
    if (m_reset_policy2) {
        if (!m_active) {
            reset_to_oob();
        } else {
            DEVIO_TRACE(kTag, kInfo, "Deactivation for device %x skipped due to m_active", m_pid);
        }
    }
    DEVIO_TRACE(kTag, kInfo, "Deactivation exit");
}

void Device::reset_to_oob() {
    DEVIO_TRACE(kTag, kInfo, "Resetting device %x to Out of Box state", m_pid);
    // Before start_connecting has run, or while the device is down, no reset is tried.
    if (!m_connecting_started || !m_hwdev->connected()) {
        DEVIO_TRACE(kTag, kInfo, "Deactivation for device %x skipped due to !m_hwdev->connected()", m_pid);
        return;
    }
    // Nobody waits for the reset: a missing feature or a failed read ends it quietly.
    auto lookup = feature_async<IFeature0020ConfigChange>();
    lookup.on(job_executor());
    lookup
        .then(
            [this](future<device_configuration_detail::ConfigFeature> found) {
                // found.get() throws when the feature is missing. The whole chain then fails and
                // is dropped by ignore().
                device_configuration_detail::ConfigFeature config = found.get();
                DEVIO_TRACE(
                    kTag, kInfo,
                    "Deactivation is checking 0x0020 feature to see if we still hold the configuration");
                device_configuration_detail::CookieRead read = config->GetCookie();
                read.on(job_executor());
                return read.then(
                    [this, config](device_configuration_detail::CookieRead answer) {
                        // The cookie the device holds decides whether the reset touches it.
                        return reset_if_ours(config, answer.get().cookie);
                    },
                    "deactivate: reset device if it still holds our configuration");
            },
            "deactivate: read existing cookie")
        .ignore();
}

future<void> Device::reset_if_ours(std::shared_ptr<IFeature0020ConfigChange> config, std::uint16_t cookie) {
    DEVIO_TRACE(kTag, kInfo, "Deactivation read cookie from device: 0x%04x", cookie);
    // Only a device still holding m_config_cookie is reset. Equal values, including both 0, go on.
    if (cookie != m_config_cookie) {
        DEVIO_TRACE(kTag, kInfo, "Deactivation: skipping deactivation because cookie did not match");
        // A foreign nonzero cookie is remembered for choose_cookie, as in compare_cookie.
        if (cookie != device_configuration_detail::kNoCookie) {
            m_device_cookie = cookie;
        }
        return make_ready_future();
    }
    // The wheel is reset before the cookie is cleared.
    auto wheel = reset_2121();
    wheel.on(job_executor());
    return wheel.then(
        [this, config](future<void> reset) {
            try {
                reset.get();
            } catch (...) {
                // A device without the wheel, or a wheel that failed, still gets cookie 0.
            }
            DEVIO_TRACE(kTag, kInfo, "Deactivation is writing 0 cookie to 0x0020 feature to reset device");
            // Cookie 0 tells the device that nobody holds it any more.
            auto written = config->SetComplete(device_configuration_detail::kNoCookie);
            // Input diverted to another computer marks the Device held there, whatever the write gave.
            written.on(inline_executor());
            auto noted = written.then([this](future<void> outcome) {
                if (m_keyboard_diverted || m_mouse_diverted) {
                    DEVIO_TRACE(kTag, kInfo, "Starting Universal Connect disconnect state");
                    m_universal_connect_active = true;
                }
                // Rethrown after the flag update, so a failed write still fails the chain.
                outcome.get();
            });
            noted.on(job_executor());
            return noted.then(
                [this](future<void> outcome) {
                    // A failed cookie write skips invalidate_configuration, and the features stay
                    // configured.
                    outcome.get();
                    invalidate_configuration();
                    DEVIO_TRACE(kTag, kInfo, "Deactivation complete");
                },
                "deactivate: invaliate configuration");
        },
        "reset 2121 feature if present");
}

future<void> Device::reset_2121() {
    // A device without the 0x2121 feature fails here. reset_if_ours catches that and goes on.
    auto lookup = feature_async<IFeature2121HiResWheel>();
    lookup.on(job_executor());
    return lookup.then(
        [](future<std::shared_ptr<IFeature2121HiResWheel>> found) {
            auto wheel = found.get();
            DEVIO_TRACE(kTag, kInfo, "resetting feature 2121");
            // The returned future is the wheel's Reset outcome.
            return wheel->Reset();
        },
        "reset 2121 wheel mode");
}

} // namespace devio
