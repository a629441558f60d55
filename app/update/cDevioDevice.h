#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/update/cDFUDevice.h"
#include "devio/Source/Features/Feature00c3DFUControl.h"
#include "devio/Source/Features/Feature00d0DFU.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Timer.h"

// The update core's object for one device the device library reports: its identity record and
// firmware entities, its connection events, the battery check, the switch into the bootloader,
// the entity restart and the cancellation. Always owned by a std::shared_ptr: every event it
// reports carries itself as the handle.
class cDevioDevice : public cDFUDevice,
                     public devio::Subscriber<devio::IIFeature00d0DFU::Report>,
                     public devio::Subscriber<devio::IIDevice::Connect>,
                     public devio::Subscriber<devio::IITimer::TimerEvent>,
                     public devio::Subscriber<devio::IIFeature00c3DFUControl::Events>,
                     public std::enable_shared_from_this<cDevioDevice> {
public:
    enum DevioFWEntity { FWEntity_MainApplication = 1, FWEntity_Softdevice = 2 };

    // Timer ids.
    static constexpr int kPacketTimer = 0;
    static constexpr int kBootloaderTimer = 1;
    static constexpr int kWaitForEventTimer = 2;
    static constexpr int kCooldownTimer = 3;

    explicit cDevioDevice(std::shared_ptr<devio::IDevice> device);
    ~cDevioDevice() override;

    // Subscribes to the device and the timers, then reads the device as at a connection.
    void Initialize();
    // The device left: its timers stop, and a transfer it was running fails unless the device left
    // for a restart that takes it off the system. `announce` runs after that: at once, or, while a
    // request of the caller's thread holds the device, on that thread when the request ends.
    void Uninitialize(std::function<void()> announce = {});
    // A new detection pass replaces this wrapper: it stops its timers and its deliveries and clears
    // its flags, reporting nothing, then or later.
    void Retire();

    DFU_STATUS GetInfo(DFU_DEVICEINFO* info) override;
    DFU_STATUS GetFwInfo(int index, DFU_FWINFO* info) override;
    DFU_STATUS UpdateDeviceFW(char* image, int length, char* softImage, int softLength, unsigned major,
                              unsigned minor, unsigned build, bool skipSoftDevice, bool forceSoftDevice) override;
    DFU_STATUS UpdateReceiverFW(char* image, int length, char* signature, int signatureLength, char* softImage,
                                int softLength, unsigned major, unsigned minor, unsigned build, bool skipSoftDevice,
                                bool forceSoftDevice) override;
    DFU_STATUS CancelDeviceUpdate() override;

    bool ResetCurrFWDataToEntity(DevioFWEntity entity);
    bool StartDFU();
    bool SendNextPacket(unsigned int packet);
    static bool IsDfuError(devio::DfuStatus status);
    void EnterCooldown(std::unique_ptr<DFU_ERROR_INFO> error);

    bool PopulateDeviceFwInfo();
    bool IsBatteryCritical();
    DFU_STATUS EnterBootloaderMode();
    DFU_STATUS RestartDevice(bool allEntities);
    int GetDeviceTransportType();
    bool isDevioDevice(const std::shared_ptr<devio::IDevice>& device) const { return device == m_device; }

    static std::uint32_t GetModelId(const std::shared_ptr<devio::IDevice>& device);
    std::string GetDeviceName(bool fromDevice);

    void onDfuStatus(unsigned int packet, std::vector<devio::Byte> payload) override;
    void onConnect(std::shared_ptr<devio::IDevice> device, bool settingsRetained) override;
    void onDisconnect(std::shared_ptr<devio::IDevice> device) override;
    void onFirmwareChanged(std::shared_ptr<devio::IDevice> device) override;
    void onTimerEvent(int id) override;
    void onDfuTimeoutEvent() override;

    // The three letters a receiver checks before it accepts the request for its update mode.
    static constexpr devio::Byte kReceiverGuardCode[3] = {'D', 'F', 'U'};

private:
    // Subscriptions deliver only while this object lives.
    devio::safe_executor deliveries();
    void subscribeToDfuReports();
    void rediscover();
    void reportError(std::uint32_t type, std::uint32_t code);
    void reportStatus(int status);
    void reportStart();
    void setLastUpdatedEntity(int entity);
    std::uint32_t transport();
    // The transfer's part of a connection or firmware change: the bootloader it waited for is here.
    void bootloaderArrived();
    // An image ended with status 2 or 5, or a soft-device image with 6.
    void imageComplete();
    void softDeviceComplete();
    void failTransfer(std::uint32_t type, std::uint32_t code);
    // What the device told of its firmware, read without m_mutex and then kept under it.
    struct FirmwareReading {
        std::uint32_t entityCount = 0;
        std::uint32_t unitId = 0;
        std::string version;
        std::vector<DFU_FWINFO> entities;
    };
    void keep(const FirmwareReading& reading);
    void readReceiverUnitId(devio::IReceiver& receiver, FirmwareReading& reading);
    bool readReceiverEntities(devio::IReceiver& receiver, FirmwareReading& reading);
    void dumpDeviceInfo();
    // Runs a request of the caller's thread under the transfer mutex; a removal that came meanwhile
    // is applied at its end.
    template <typename Work>
    auto asCaller(Work work);
    class CallerTurn;
    // The loop's removal of the device, which callers coming meanwhile wait for.
    class RemovalTurn;
    // The end of a request of the caller's thread, also when its work threw.
    void leaveAsCaller() noexcept;
    // The removal rule: the device left, with or without a transfer under way.
    void endOnRemoval();
    DFU_STATUS updateDeviceFW(char* image, int length, char* softImage, int softLength, unsigned major,
                              unsigned minor, unsigned build, bool skipSoftDevice, bool forceSoftDevice);
    DFU_STATUS cancelDeviceUpdate();

    devio::child_executor m_executor;
    const std::shared_ptr<devio::IDevice> m_device;
    // m_transferMutex guards the transfer's state below (to m_restartEntity and m_bytesSent, and
    // m_restartingEntity): the caller's thread and the loop's handlers both touch it. Taken before
    // m_mutex, never while waiting for the loop.
    std::recursive_mutex m_transferMutex;
    // The caller's thread holds the transfer across device requests whose answers the loop may be
    // needed for; a removal on the loop meanwhile is left to that thread, applied before it lets go.
    // Taken after m_transferMutex when both are held.
    std::mutex m_callerMutex;
    std::condition_variable m_callerTurn;
    int m_callersInside = 0;         // guarded by m_callerMutex
    bool m_removedMeanwhile = false; // guarded by m_callerMutex
    std::function<void()> m_announceRemoval; // guarded by m_callerMutex; runs after a removal held back
    bool m_removing = false;         // guarded by m_callerMutex; the loop applies a removal
    std::shared_ptr<devio::IFeature00d0DFU> m_f00d0;
    std::shared_ptr<devio::ITimer> m_cooldownTimer;
    std::shared_ptr<devio::ITimer> m_packetTimer;
    std::shared_ptr<devio::ITimer> m_bootloaderTimer;
    std::shared_ptr<devio::ITimer> m_waitForEventTimer;
    bool m_cooldownInProgress = false;
    bool m_dfuInProgress = false;
    bool m_waitingForBootloader = false;
    bool m_waitingForEvent = false;
    // Set by Retire: a delivery already under way when the pass replaced this updater (waiting for
    // the transfer) acts on nothing and reports nothing.
    bool m_retired = false;
    std::uint32_t m_cooldownAttempts = 3;
    std::vector<std::uint8_t> m_mainFWData;
    std::vector<std::uint8_t> m_softdeviceFWData;
    std::vector<std::uint8_t>* m_currFWData = nullptr;
    int m_restartEntity = 255;
    std::uint64_t m_bytesSent = 0;
    std::mutex m_mutex; // guards m_devInfo and m_fwEntities
    DFU_DEVICEINFO m_devInfo;
    std::vector<DFU_FWINFO> m_fwEntities;
    std::unique_ptr<unsigned> m_restartingEntity;
};
