#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/legacy/DFUProtocol.h"
#include "app/legacy/FirmwareRepository.h"
#include "app/legacy/MLTypes.h"

namespace legacy {

// Builds the protocol engine for a device from the protocol table, lists the engines a receiver
// can host, and hands out the one firmware repository.
class DFUFactory {
public:
    using Engine = std::unique_ptr<DFUProtocol>;
    using EngineMaker = std::function<Engine(std::uint32_t protocolFlag, std::uint32_t flags)>;

    // A new engine for the device, or none.
    static Engine GetDFUProtocol(ML_HANDLE handle, std::uint32_t flags);
    // Appends the engines the receiver can host.
    static void GetHostProtocols(ML_HANDLE receiver, std::vector<Engine>& engines);
    // The highest-priority single flag of a protocol mask, or 0.
    static std::uint32_t GetBestProtocolMatch(std::uint32_t flags);
    // The repository the worker asks: the one on the file system, kept for the process's life.
    static std::shared_ptr<FirmwareRepository> GetFirmwareRepository();

    // Tests only: engines come from `make` in place of the built-in ones while this lives.
    class TestEngines {
    public:
        explicit TestEngines(EngineMaker make);
        ~TestEngines();
        TestEngines(const TestEngines&) = delete;
        TestEngines& operator=(const TestEngines&) = delete;
    };
    // Tests only: the worker asks `repository` in place of the one on the file system while this
    // lives.
    class TestRepository {
    public:
        explicit TestRepository(std::shared_ptr<FirmwareRepository> repository);
        ~TestRepository();
        TestRepository(const TestRepository&) = delete;
        TestRepository& operator=(const TestRepository&) = delete;
    };

private:
    static Engine MakeEngine(std::uint32_t protocolFlag, std::uint32_t flags);
};

} // namespace legacy
