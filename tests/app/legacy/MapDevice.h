#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/legacy/Device.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/FirmwareVersion.h"

namespace legacytest {

// An entry of the engine's device map that is only its record: the update worker and the factory
// read records, versions and link events, and never reach the hardware through it. Receivers that
// must talk come from the simulated receiver instead.
class MapDevice : public legacy::CDevice {
public:
    struct Record {
        std::uint32_t devType = ML_DEVTYPE_RECEIVER;
        std::string fw = "RQR_012_001_00030";
        std::uint32_t modelId = 0x046DFF49;
        ML_HANDLE parent = 0;
        std::uint32_t radioStatus = 0;
    };

    explicit MapDevice(const Record& record) {
        Update([&](ML_DEVICEINFO& info) {
            info.DevType = record.devType;
            legacy::CopyField(info.FW, record.fw);
            info.ModelID = record.modelId;
            info.Parent = record.parent;
            info.RadioStatus = record.radioStatus;
        });
    }

    // Enters a device into the map and announces it; answers its handle.
    static ML_HANDLE add(const Record& record) {
        auto& enumerator = legacy::Singleton<legacy::CEnumerator>::Instance();
        const ML_HANDLE handle = enumerator.AddDevice(std::make_unique<MapDevice>(record), 1);
        legacy::CDevice* device = enumerator.GetDevice(handle);
        device->Start();
        enumerator.ReleaseDevice(device);
        return handle;
    }

    ML_STATUS GetRegister(std::uint8_t, std::uint8_t, std::uint8_t*, legacy::HPP_STATUS*) override {
        return ML_NOT_SUPPORTED;
    }
    ML_STATUS SetRegister(std::uint8_t, std::uint8_t, const std::uint8_t*, legacy::HPP_STATUS*) override {
        return ML_NOT_SUPPORTED;
    }
    bool IsTag(long, std::uint64_t) override { return false; }
    legacy::FirmwareVersion GetFirmwareVersion() override { return legacy::FirmwareVersion(Info().FW); }
    neosmart::neosmart_event_t LinkedEvent() override { return m_linked; }
    neosmart::neosmart_event_t LinkLostEvent() override { return m_linkLost; }

private:
    const neosmart::neosmart_event_t m_linked = neosmart::CreateEvent(false, false);
    const neosmart::neosmart_event_t m_linkLost = neosmart::CreateEvent(false, false);
};

} // namespace legacytest
