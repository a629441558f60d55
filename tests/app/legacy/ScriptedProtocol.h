#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/legacy/DFUFactory.h"
#include "app/legacy/DFUProtocol.h"

namespace legacytest {

// What a scripted engine saw and did, kept by the test after the engine is gone.
struct ProtocolRecord {
    std::mutex mutex;
    std::vector<std::string> calls;     // guarded by mutex
    std::uint32_t flags = 0;            // guarded by mutex; at InitializeDFU
    ML_HANDLE target = 0, device = 0, receiver = 0; // guarded by mutex; at InitializeDFU
    std::vector<std::uint8_t> image, signature;     // guarded by mutex; handed over before InitializeDFU
    bool hadSignature = false;                       // guarded by mutex

    void add(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// A protocol engine whose steps answer as the test scripts them and report to a shared record.
class ScriptedProtocol : public legacy::DFUHostToReceiver {
public:
    struct Script {
        std::function<ML_STATUS(ScriptedProtocol&)> initialize = [](ScriptedProtocol&) { return ML_SUCCESS; };
        ML_STATUS execute = ML_SUCCESS;
        ML_STATUS uninitialize = ML_SUCCESS;
        // ReadDUDInfos: its status, the version (major 0: none) and the handle it reports.
        ML_STATUS read = ML_SUCCESS;
        std::uint8_t readMajor = 0x12;
        std::uint8_t readMinor = 0;
        std::uint16_t readBuild = 0;
        ML_HANDLE readHandle = 0;
    };

    ScriptedProtocol(std::uint32_t flags, Script script, std::shared_ptr<ProtocolRecord> record)
        : DFUHostToReceiver(flags), m_script(std::move(script)), m_record(std::move(record)) {}

    ML_STATUS InitializeDFU() override {
        {
            std::lock_guard lock(m_record->mutex);
            m_record->flags = flags;
            m_record->target = targetHandle;
            m_record->device = deviceHandle;
            m_record->receiver = receiverHandle;
            if (Image() != nullptr && Image()->data) {
                m_record->image.assign(Image()->data.get(), Image()->data.get() + Image()->size);
            }
            m_record->hadSignature = Signature() != nullptr;
            if (Signature() != nullptr && Signature()->data) {
                m_record->signature.assign(Signature()->data.get(), Signature()->data.get() + Signature()->size);
            }
        }
        m_record->add("initialize");
        return m_script.initialize(*this);
    }
    ML_STATUS ExecuteDFU(legacy::SFirmware*, legacy::SFirmware*) override {
        m_record->add("execute");
        return m_script.execute;
    }
    ML_STATUS UninitializeDFU() override {
        m_record->add("uninitialize");
        return m_script.uninitialize;
    }
    ML_STATUS ExecuteRecoveryProcedure(ML_STATUS failure) override {
        m_record->add("recovery " + std::to_string(failure));
        return failure;
    }
    ML_STATUS ReadDUDInfos(legacy::FirmwareVersion* version, ML_HANDLE* handle) override {
        m_record->add("read");
        if (m_script.read == ML_SUCCESS) {
            version->major = m_script.readMajor;
            version->minor = m_script.readMinor;
            version->build = m_script.readBuild;
            if (m_script.readHandle != 0) {
                *handle = m_script.readHandle;
            }
        }
        return m_script.read;
    }

private:
    Script m_script;
    std::shared_ptr<ProtocolRecord> m_record;
};

// Every engine the factory makes while this lives is a scripted one; the protocol flags asked for
// are recorded.
class ScriptedEngines {
public:
    explicit ScriptedEngines(ScriptedProtocol::Script script = {}, bool none = false)
        : m_engines([this, script, none](std::uint32_t protocol, std::uint32_t flags) -> legacy::DFUFactory::Engine {
              {
                  std::lock_guard lock(m_mutex);
                  m_protocols.push_back(protocol);
              }
              if (none) {
                  return nullptr;
              }
              return std::make_unique<ScriptedProtocol>(flags, script, record);
          }) {}

    std::vector<std::uint32_t> protocols() {
        std::lock_guard lock(m_mutex);
        return m_protocols;
    }

    const std::shared_ptr<ProtocolRecord> record = std::make_shared<ProtocolRecord>();

private:
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_protocols; // guarded by m_mutex
    legacy::DFUFactory::TestEngines m_engines;
};

} // namespace legacytest
