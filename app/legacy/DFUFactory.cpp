/*
 * Chooses and builds the protocol engine for a device. GetDFUProtocol reads the device's info from
 * the enumerator, turns it into a table key, looks up the row through CDFUConfiguration, picks one
 * flag with GetBestProtocolMatch and hands it to MakeEngine. GetHostProtocols uses the same family
 * lookup to decide whether a receiver gets a Lite1 engine. The test scopes swap engine creation
 * and the repository through globals under one mutex; a scope's destructor resets its global to
 * empty, not to what it held before.
 */
#include "app/legacy/DFUFactory.h"

#include <mutex>

#include "app/legacy/DFU.h"
#include "app/legacy/DFUConfiguration.h"
#include "app/legacy/DFULite1.h"
#include "app/legacy/DFUPikraMerrow.h"
#include "app/legacy/DFUPureHid.h"
#include "app/legacy/DFUSorvikHid.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/FSRepository.h"

namespace legacy {

namespace dfu_factory_detail {

// Protocol flags from the highest priority down.
constexpr std::uint32_t kPriority[] = {kProtocolLite1, kProtocolNone, kProtocolPureHid, kProtocolSorvikHid,
                                       kProtocolPikraMerrow};

// The engines this build carries, by protocol flag.
struct BuiltInEngine {
    std::uint32_t protocolFlag;
    DFUFactory::Engine (*make)(std::uint32_t flags);
};
// One instantiation per engine type, so each table entry can hold a plain function pointer and the
// table stays constexpr.
template <typename T>
DFUFactory::Engine make_engine(std::uint32_t flags) {
    return std::make_unique<T>(flags);
}

// A protocol flag without an engine here gets none, and the update ends as not supported.
constexpr BuiltInEngine kBuiltInEngines[] = {
    {kProtocolLite1, &make_engine<CDFULite1>},
    {kProtocolPureHid, &make_engine<CDFUPureHid>},
    {kProtocolSorvikHid, &make_engine<CDFUSorvikHid>},
    {kProtocolPikraMerrow, &make_engine<CDFUPikraMerrow>},
};

// One lock for both overrides. The test maker is called while it is held, so a maker must not
// create or destroy a TestEngines or TestRepository scope.
std::mutex g_testLock;
DFUFactory::EngineMaker g_testMaker; // guarded by g_testLock
std::shared_ptr<FirmwareRepository> g_testRepository; // guarded by g_testLock

// The firmware major moves into the upper 16 bits, matching the table's family rows: a major of
// 0x12 gives the key 0x00120000.
std::uint32_t family_key(const ML_DEVICEINFO& info) {
    return static_cast<std::uint32_t>(FirmwareVersion(info.FW).major) << 16;
}

} // namespace dfu_factory_detail

DFUFactory::TestEngines::TestEngines(EngineMaker make) {
    std::lock_guard lock(dfu_factory_detail::g_testLock);
    dfu_factory_detail::g_testMaker = std::move(make);
}

DFUFactory::TestEngines::~TestEngines() {
    std::lock_guard lock(dfu_factory_detail::g_testLock);
    dfu_factory_detail::g_testMaker = nullptr;
}

DFUFactory::TestRepository::TestRepository(std::shared_ptr<FirmwareRepository> repository) {
    std::lock_guard lock(dfu_factory_detail::g_testLock);
    dfu_factory_detail::g_testRepository = std::move(repository);
}

DFUFactory::TestRepository::~TestRepository() {
    std::lock_guard lock(dfu_factory_detail::g_testLock);
    dfu_factory_detail::g_testRepository = nullptr;
}

// A set test maker wins for every flag, even flags with no built-in engine. Otherwise the first
// built-in entry with exactly this flag builds the engine, and any other flag, kProtocolNone
// included, gives nullptr.
DFUFactory::Engine DFUFactory::MakeEngine(std::uint32_t protocolFlag, std::uint32_t flags) {
    {
        std::lock_guard lock(dfu_factory_detail::g_testLock);
        if (dfu_factory_detail::g_testMaker) {
            return dfu_factory_detail::g_testMaker(protocolFlag, flags);
        }
    }
    for (const auto& engine : dfu_factory_detail::kBuiltInEngines) {
        if (engine.protocolFlag == protocolFlag && engine.make != nullptr) {
            return engine.make(flags);
        }
    }
    return nullptr;
}

DFUFactory::Engine DFUFactory::GetDFUProtocol(ML_HANDLE handle, std::uint32_t flags) {
    ML_DEVICEINFO info{};
    // No engine when the enumerator has no info for the handle.
    if (!Singleton<CEnumerator>::Instance().GetDeviceInfo(handle, &info)) {
        return nullptr;
    }
    std::uint32_t key = 0;
    // A device in its bootloader is looked up by its model id and a receiver by its firmware
    // family; any other type skips the table.
    switch (info.DevType) {
    case ML_DEVTYPE_DFU:
        key = info.ModelID;
        break;
    case ML_DEVTYPE_RECEIVER:
        key = dfu_factory_detail::family_key(info);
        break;
    default:
        // A paired device is always updated through its receiver.
        return MakeEngine(kProtocolLite1, flags);
    }
    const std::uint32_t protocol = GetBestProtocolMatch(CDFUConfiguration::GetDeviceDFUInfo(key).protocolFlags);
    // 0 comes from a row with no known flag, such as the zero row of an unknown key. kProtocolNone
    // outranks the HID flags, so flags 0x06 give 0x02 and no engine.
    if (protocol == 0 || protocol == kProtocolNone) {
        return nullptr;
    }
    return MakeEngine(protocol, flags);
}

void DFUFactory::GetHostProtocols(ML_HANDLE receiver, std::vector<Engine>& engines) {
    ML_DEVICEINFO info{};
    if (!Singleton<CEnumerator>::Instance().GetDeviceInfo(receiver, &info)) {
        return;
    }
    // Only host == 1 adds an engine, built with zero flags. If MakeEngine yields none (a test
    // maker may return null), nothing is appended.
    if (CDFUConfiguration::GetDeviceDFUInfo(dfu_factory_detail::family_key(info)).host == 1) {
        if (auto engine = MakeEngine(kProtocolLite1, 0)) {
            engines.push_back(std::move(engine));
        }
    }
}

// Walks kPriority in order and returns the first bit set, so flags 0x14 give kProtocolPureHid
// (0x04) over kProtocolPikraMerrow (0x10).
std::uint32_t DFUFactory::GetBestProtocolMatch(std::uint32_t flags) {
    for (const std::uint32_t flag : dfu_factory_detail::kPriority) {
        if ((flags & flag) != 0) {
            return flag;
        }
    }
    return 0;
}

// A test repository, when set, is returned instead. The file-system repository is built once, on
// the first call made without an override, from the worker's DFU path.
std::shared_ptr<FirmwareRepository> DFUFactory::GetFirmwareRepository() {
    {
        std::lock_guard lock(dfu_factory_detail::g_testLock);
        if (dfu_factory_detail::g_testRepository) {
            return dfu_factory_detail::g_testRepository;
        }
    }
    // Shared, so that a caller still asking it when the process ends keeps it alive.
    static const auto repository =
        std::make_shared<FSRepository>(Singleton<CDFU>::Instance().GetDFUPath().c_str());
    return repository;
}

} // namespace legacy
