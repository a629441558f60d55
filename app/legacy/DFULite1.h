#pragma once

#include <cstddef>
#include <cstdint>

#include "app/legacy/DFUProtocol.h"

namespace legacy {

class CReceiver;
class CWirelessDevice;

// Updates a paired device over the air, through its receiver: the receiver switches the device
// into its update mode, then the image goes to the device's register 0xE2 in 15-byte packets with a
// toggling sequence bit, each acknowledged, with restarts the device asks for and a final check.
class CDFULite1 : public DFUReceiverToDevice {
public:
    static constexpr std::size_t kPacketData = 15;
    static constexpr std::int32_t kFullProgress = 100;

    // Control byte of a package.
    enum Control : std::uint8_t {
        kControlSequence = 0x01,
        kControlStart = 0x02,
        kControlReset = 0x04,
        kControlCheck = 0x08,
    };
    // What SendPackage reports.
    enum PackageResult : int {
        kAccepted = 0,
        kCheckPassed = 1,
        kRestartRequested = 2,
        kAborted = 4,
        kNoDevice = 5,
        kRejected = 6,
        kLinkRegained = 7,
        kLinkGone = 8,
    };
    // Milestones it reports.
    enum Milestone : std::uint64_t {
        kMilestoneInitialize = 0,
        kMilestoneTransfer = 2,
        kMilestoneLastPacket = 3,
        kMilestoneSucceeded = 4,
        kMilestoneRestart = 10,
    };

    explicit CDFULite1(std::uint32_t flags);

    ML_STATUS InitializeDFU() override;
    ML_STATUS ExecuteDFU(SFirmware* image, SFirmware* unused) override;
    ML_STATUS UninitializeDFU() override;
    ML_STATUS ExecuteRecoveryProcedure(ML_STATUS failure) override;
    ML_STATUS ReadDUDInfos(FirmwareVersion* version, ML_HANDLE* deviceHandle) override;

    ML_STATUS ActivateDFUModeOnReceiver(CReceiver* receiver, CWirelessDevice* device);
    ML_STATUS DeactivateDFUModeOnReceiver(CReceiver* receiver);
    ML_STATUS IsReceiverOnDFU(CReceiver* receiver);
    // With a nonzero mode only success (0) or failure (7) is told.
    int SendPackage(CWirelessDevice* device, std::uint8_t& control, const std::uint8_t* data, std::size_t length,
                    int mode);
    ML_STATUS SendResetCommand(CWirelessDevice* device);

private:
    struct Tuning;
    struct Stats;
    enum class PassEnd { Done, Restart, Failed };

    // One pass over the image from its start.
    PassEnd RunPass(CWirelessDevice* device, const SFirmware& image, const Tuning& tuning, Stats& stats,
                    ML_STATUS& failure);
    PassEnd CheckPhase(CWirelessDevice* device, const Tuning& tuning, Stats& stats);
    // A restart the device asked for: every second one counts. False once too many counted.
    bool CountRestartRequest(Stats& stats, const Tuning& tuning);
    bool CountRestart(Stats& stats, const Tuning& tuning);
    void CountPacket(Stats& stats);
    bool StopRequested();
    void Signal(int event, std::uint64_t parameter);
    void LogStatistics(CWirelessDevice* device, ML_STATUS result, std::int64_t elapsedMs, const Stats& stats);

    std::uint8_t m_target = 0; // the target of the last entry request
};

} // namespace legacy
