/*
 * Tests how the legacy update factory picks an engine for a device handle, which engines a hosting
 * receiver offers, how the configuration table answers unknown keys, how a protocol mask is
 * narrowed to one flag, and the process-wide firmware repository. Each case first registers a
 * device record with MapDevice, which returns a handle. While a ScriptedEngines object is alive,
 * it records the protocol flags the factory asks the engine maker for. The tests check what the
 * factory built against those flags.
 */
#include "app/legacy/DFUFactory.h"

#include <memory>

#include <gtest/gtest.h>

#include "MapDevice.h"
#include "ScriptedProtocol.h"
#include "app/legacy/DFUConfiguration.h"
#include "app/legacy/DFUPikraMerrow.h"
#include "app/legacy/DFUPureHid.h"
#include "app/legacy/DFUSorvikHid.h"
#include "app/legacy/FSRepository.h"

namespace dfu_factory_test {

using namespace legacy;
using legacytest::MapDevice;
using legacytest::ScriptedEngines;

// A device of type `devType` reporting `firmware`.
MapDevice::Record device(std::uint32_t devType, const char* firmware) {
    MapDevice::Record record;
    record.devType = devType;
    record.fw = firmware;
    return record;
}

// A bootloader, known by its model alone.
MapDevice::Record bootloader(std::uint32_t modelId) {
    // A bootloader reports no firmware text, so only its model id can pick its row.
    MapDevice::Record record = device(ML_DEVTYPE_DFU, "");
    record.modelId = modelId;
    return record;
}

TEST(DFUFactory, EngineFollowsTheDevicesRow) {
    const struct {
        const char* name;
        MapDevice::Record record;
        std::vector<std::uint32_t> asked; // the protocol flags the engine maker was asked for
    } rows[] = {
        {"receiver family 0x12", device(ML_DEVTYPE_RECEIVER, "RQR_012_001_00030"), {kProtocolPureHid}},
        {"minor and build never matter",
         device(ML_DEVTYPE_RECEIVER, "RQR_012_0ff_fffff"),
         {kProtocolPureHid}},
        {"receiver family 0x20", device(ML_DEVTYPE_RECEIVER, "RQR_020_000_00001"), {kProtocolSorvikHid}},
        {"receiver family 0x24", device(ML_DEVTYPE_RECEIVER, "RQR_024_000_00001"), {kProtocolPikraMerrow}},
        {"family updated through its receiver",
         device(ML_DEVTYPE_RECEIVER, "RQR_030_000_00001"),
         {kProtocolLite1}},
        {"family without a row", device(ML_DEVTYPE_RECEIVER, "RQR_077_000_00001"), {}},
        {"unparsable firmware text", device(ML_DEVTYPE_RECEIVER, ""), {}},
        {"listed bootloader", bootloader(0x046DFFB2), {kProtocolSorvikHid}},
        {"bootloader listed twice", bootloader(0x046DFFB8), {kProtocolPikraMerrow}},
        {"unlisted bootloader", bootloader(0x046DFF00), {}},
        {"paired device, any firmware", device(1, "RQM_077_000_00001"), {kProtocolLite1}},
        {"paired device without firmware", device(3, ""), {kProtocolLite1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Made inside the loop so each row's recorded flags start empty and no earlier row leaks
        // into the comparison.
        ScriptedEngines engines;
        const ML_HANDLE handle = MapDevice::add(row.record);
        const auto engine = DFUFactory::GetDFUProtocol(handle, DFUProtocol::kSilent);
        EXPECT_EQ(engines.protocols(), row.asked);
        // An engine comes back exactly when a protocol was asked for. An unparsable firmware
        // string, a family with no row, or an unlisted model all yield nullptr.
        EXPECT_EQ(engine != nullptr, !row.asked.empty());
        if (engine) {
            EXPECT_EQ(engine->flags, DFUProtocol::kSilent);
            // The factory leaves the target handle at zero and passes the caller's flags through
            // unchanged.
            EXPECT_EQ(engine->targetHandle, 0u);
        }
    }
    // A fresh recorder, so an unregistered handle is shown to ask for no protocol at all.
    ScriptedEngines engines;
    EXPECT_EQ(DFUFactory::GetDFUProtocol(0x1234, 0), nullptr) << "unknown handle";
    EXPECT_TRUE(engines.protocols().empty());
}

TEST(DFUFactory, BuiltInEnginesServeTheirFamilies) {
    // No ScriptedEngines here, so the factory builds its real engines and their dynamic types can
    // be checked.
    const auto engine = [](const char* firmware) {
        return DFUFactory::GetDFUProtocol(MapDevice::add({ML_DEVTYPE_RECEIVER, firmware}), DFUProtocol::kSilent);
    };
    const auto pure = engine("RQR_012_001_00030");
    ASSERT_NE(dynamic_cast<CDFUPureHid*>(pure.get()), nullptr);
    // The family 0x12 engine must be exactly CDFUPureHid, not a CDFUPageBufferHid.
    EXPECT_EQ(dynamic_cast<CDFUPageBufferHid*>(pure.get()), nullptr);
    EXPECT_EQ(pure->flags, DFUProtocol::kSilent);
    EXPECT_NE(dynamic_cast<CDFUSorvikHid*>(engine("RQR_020_000_00001").get()), nullptr);
    EXPECT_NE(dynamic_cast<CDFUPikraMerrow*>(engine("RQR_024_000_00001").get()), nullptr);
    EXPECT_EQ(engine("RQR_077_000_00001"), nullptr) << "family without a row";
}

TEST(DFUFactory, ReceiversOfHostingFamiliesOfferOneEngine) {
    ScriptedEngines engines;
    std::vector<DFUFactory::Engine> offered;
    DFUFactory::GetHostProtocols(MapDevice::add({ML_DEVTYPE_RECEIVER, "RQR_024_001_00002"}), offered);
    ASSERT_EQ(offered.size(), 1u);
    // The hosted engine is made with flags 0, whatever the factory is given.
    EXPECT_EQ(offered[0]->flags, 0u);
    EXPECT_EQ(engines.protocols(), std::vector<std::uint32_t>{kProtocolLite1});

    // The vector is not cleared between calls, so anything these three calls added would raise the
    // size above one.
    DFUFactory::GetHostProtocols(MapDevice::add({ML_DEVTYPE_RECEIVER, "RQR_030_000_00001"}), offered);
    DFUFactory::GetHostProtocols(MapDevice::add({ML_DEVTYPE_DFU, "", 0x046DFFB0}), offered);
    DFUFactory::GetHostProtocols(0x1234, offered);
    EXPECT_EQ(offered.size(), 1u) << "no hosting row, a bootloader or an unknown handle add nothing";
}

TEST(DFUConfiguration, UnknownKeysGetOneRowOfZeros) {
    // A listed key answers its own row.
    EXPECT_EQ(CDFUConfiguration::GetDeviceDFUInfo(0x120000), (DFUInfo{2, 0x120000, 1, kProtocolPureHid}));
    const std::size_t rows = CDFUConfiguration::LookupSize();
    EXPECT_GE(rows, 30u) << "31 rows, one key listed twice";
    // An unknown key answers an all-zero DFUInfo, and the lookup grows the table by one row.
    EXPECT_EQ(CDFUConfiguration::GetDeviceDFUInfo(0x780000), DFUInfo{});
    // Asking again for the same key must not add a second row; the size check below proves it.
    EXPECT_EQ(CDFUConfiguration::GetDeviceDFUInfo(0x780000), DFUInfo{});
    EXPECT_EQ(CDFUConfiguration::LookupSize(), rows + 1);
}

TEST(DFUFactory, BestProtocolMatchTakesTheHighestPriorityFlag) {
    const struct {
        std::uint32_t mask, best;
    } rows[] = {{0x18, 0x08}, {0x20, 0}, {0x1F, 0x01}, {0x06, 0x02}, {0x14, 0x04}, {0x10, 0x10}, {0, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(DFUFactory::GetBestProtocolMatch(row.mask), row.best) << std::hex << row.mask;
    }
}

TEST(DFUFactory, OneRepositoryForTheProcess) {
    const auto first = DFUFactory::GetFirmwareRepository();
    const auto* files = dynamic_cast<const FSRepository*>(first.get());
    ASSERT_NE(files, nullptr);
    // Repeated calls return the same shared instance, whose path is empty.
    EXPECT_EQ(first, DFUFactory::GetFirmwareRepository());
    EXPECT_STREQ(files->Path(), "");
    {
        const auto scripted = std::make_shared<FSRepository>("scripted");
        // TestRepository swaps the repository in for its own lifetime; leaving the block restores
        // the first one.
        const DFUFactory::TestRepository replaced(scripted);
        EXPECT_EQ(DFUFactory::GetFirmwareRepository(), scripted);
    }
    EXPECT_EQ(DFUFactory::GetFirmwareRepository(), first) << "back once the test's is gone";
}

} // namespace dfu_factory_test
