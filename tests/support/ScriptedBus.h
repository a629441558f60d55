#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devio/Source/Future.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/IHardwareDevice.h"

namespace testsupport {

// A bus whose every answer to the device manager a test sets: its devices, how its enumeration
// ends, whether devices() writes the last-error record, its events, and its three stack answers.
// It counts what it is asked. Called on the manager's job thread, read from the test's.
class ScriptedBus : public devio::IHardwareBus {
public:
    enum class Enumeration { Done, Failed, Pending };

    void setDevices(std::vector<std::shared_ptr<devio::IHardwareDevice>> devices);
    // The devices set, without counting a call or touching the last-error record.
    std::vector<std::shared_ptr<devio::IHardwareDevice>> listed() const;
    void setEnumeration(Enumeration how);
    // Ends every enumeration still pending.
    void finishPending(bool succeeded);
    // devices() writes this code into the last-error record; none leaves the record alone.
    void setDevicesRecord(std::optional<devio::ErrorCode> code);
    void setReportsPieces(bool pieces);
    void setHidesPairing(bool hides);
    // The Bluetooth buses hides_pairing() reports (in place of setHidesPairing's placeholder).
    void setBluetoothBusses(std::vector<std::shared_ptr<devio::IBluetoothBus>> busses);
    void setSecondaryBusses(std::vector<std::shared_ptr<devio::IHardwareBus>> busses);

    void plug(std::shared_ptr<devio::IHardwareDevice> device);
    void unplug(std::shared_ptr<devio::IHardwareDevice> device);
    void powerChange(bool standBy);

    int enumerations() const;
    int devicesCalls() const;
    int refreshes() const;
    std::vector<std::string> folders() const;

    std::vector<std::shared_ptr<devio::IHardwareDevice>> devices() override;
    devio::future<void> enumerate_devices() override;
    devio::shared_future<void> enumerating() override;
    void set_enumerating(devio::shared_future<void> enumeration) override;
    std::vector<std::shared_ptr<devio::IBluetoothBus>> hides_pairing() override;
    void persistent_data_directory(std::string dir) override;
    bool reports_pieces() override;
    std::vector<std::shared_ptr<devio::IHardwareBus>> secondary_busses() override;
    void refresh() override;

private:
    static devio::future<void> failed_enumeration();

    mutable std::mutex m_mutex; // guards every member below
    std::vector<std::shared_ptr<devio::IHardwareDevice>> m_devices;
    Enumeration m_enumeration = Enumeration::Done;
    std::vector<std::shared_ptr<devio::promise<void>>> m_pending;
    std::optional<devio::ErrorCode> m_devices_record = devio::ErrorCode::Success;
    bool m_reports_pieces = false;
    bool m_hides_pairing = false;
    std::vector<std::shared_ptr<devio::IBluetoothBus>> m_bluetooth;
    std::vector<std::shared_ptr<devio::IHardwareBus>> m_secondary;
    devio::shared_future<void> m_enumerating;
    int m_enumerations = 0;
    int m_devices_calls = 0;
    int m_refreshes = 0;
    std::vector<std::string> m_folders;
};

} // namespace testsupport
