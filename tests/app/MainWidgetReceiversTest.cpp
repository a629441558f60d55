// Which catalogue rows fit a receiver, whether it needs an update, and which receiver is offered.

#include <gtest/gtest.h>

#include "tests/app/DfuTrace.h"
#include "tests/app/WizardFixture.h"

namespace main_widget_receivers_test {

using testsupport::DeviceRecord;
using testsupport::fwEntity;
using testsupport::makeStandInDevices;
using testsupport::WizardCatalogue;
using testsupport::WizardTest;

constexpr unsigned kPid = WizardCatalogue::kReceiver;

class ReceiversTest : public WizardTest {
protected:
    std::unique_ptr<MainWidgetProbe> window = makeWindow();
    const std::vector<ReceiverInfo> rows = catalogue.receivers(kPid); // bootloaders 1 and 2

    void setReceiver(const DFU_DEVICE& receiver, const DeviceRecord& record, std::vector<DFU_FWINFO> entities) {
        dfu->setFwEntities(receiver, std::move(entities));
        dfu->setDevice(receiver, record);
    }
    std::vector<std::string> heldImages(const DFU_DEVICE& receiver) const {
        std::vector<std::string> images;
        for (const ReceiverInfo& row : window->m_receiverMap.values(receiver)) {
            images.push_back(row.fwPath);
        }
        return images;
    }
};

// A receiver with product id `pid` reporting firmware `fwVersion`, in its bootloader or not.
DeviceRecord receiverRecord(std::uint32_t pid, const char* fwVersion, bool bootloader = false) {
    DeviceRecord record;
    record.pid = pid;
    record.fwVersion = fwVersion;
    record.bootloader = bootloader;
    return record;
}

TEST_F(ReceiversTest, TheRowsThatFitAreHeldAndDecide) {
    // The rows carry RQR 12.A.2B (bootloader 1) and 12.B.31 (bootloader 2), newest held first.
    struct Row {
        const char* name;
        DeviceRecord record;
        std::vector<DFU_FWINFO> entities;
        bool required;
        std::vector<int> held;
    };
    const Row rows_[] = {
        {"bootloader of neither row: both held, either decides",
         receiverRecord(kPid, "12.A.40"),
         {fwEntity("RQR", 0x120A), fwEntity("BL", 3)},
         true,
         {1, 0}},
        {"bootloader of neither row, up to date against both",
         receiverRecord(kPid, "12.B.40"),
         {fwEntity("RQR", 0x120B), fwEntity("BL", 3)},
         false,
         {1, 0}},
        {"the second row's bootloader: it alone, it alone decides",
         receiverRecord(kPid, "12.A.40"),
         {fwEntity("RQR", 0x120A), fwEntity("BL", 2)},
         true,
         {1}},
        {"the first row's bootloader: it alone, it alone decides",
         receiverRecord(kPid, "12.A.40"),
         {fwEntity("RQR", 0x120A), fwEntity("BL", 1)},
         false,
         {0}},
        {"no bootloader entity: both held",
         receiverRecord(kPid, "12.A.40"),
         {fwEntity("RQR", 0x120A)},
         true,
         {1, 0}},
        {"a prefix that only begins with BL is not the bootloader",
         receiverRecord(kPid, "12.A.40"),
         {fwEntity("BLX", 1)},
         true,
         {1, 0}},
        {"in its bootloader, by bootloader id, whatever its major",
         receiverRecord(WizardCatalogue::kReceiverBootloader, "0.0.0", true),
         {fwEntity("BL", 1)},
         true,
         {0}},
        {"another firmware major fits no row",
         receiverRecord(kPid, "13.0.0"),
         {fwEntity("BL", 1)},
         false,
         {}},
    };
    const auto receiver = testsupport::makeStandInDevice();
    for (const Row& row : rows_) {
        SCOPED_TRACE(row.name);
        window->m_receiverMap.clear();
        window->m_receiverMap.insert(receiver, ReceiverInfo{});
        setReceiver(receiver, row.record, row.entities);
        EXPECT_EQ(window->isReceiverUpdateable(receiver), row.required);
        std::vector<std::string> held;
        for (int index : row.held) {
            held.push_back(rows[static_cast<std::size_t>(index)].fwPath);
        }
        EXPECT_EQ(heldImages(receiver), held);
    }
}

TEST_F(ReceiversTest, AnUnreadableReceiverKeepsItsEntries) {
    const auto receiver = testsupport::makeStandInDevice();
    window->m_receiverMap.insert(receiver, rows[0]);
    for (DFU_STATUS status : {DFU_STATUS_OK, DFU_STATUS_FAILED}) {
        SCOPED_TRACE(status);
        dfu->setDevice(receiver, {.pid = kPid, .fwVersion = "12.A"}, status);
        EXPECT_FALSE(window->isReceiverUpdateable(receiver));
        EXPECT_EQ(heldImages(receiver), std::vector<std::string>{rows[0].fwPath});
    }
}

TEST_F(ReceiversTest, OnlyTheFirstReceiverIsOffered) {
    EXPECT_EQ(window->findUpdateableReceiver(), nullptr);

    const auto receivers = makeStandInDevices(2);
    for (const auto& receiver : receivers) {
        setReceiver(receiver, {.pid = kPid, .fwVersion = "12.A.00"}, {fwEntity("BL", 1)});
        window->m_receiverMap.insert(receiver, ReceiverInfo{});
    }
    EXPECT_EQ(window->findUpdateableReceiver(), receivers[0]);
    EXPECT_EQ(heldImages(receivers[0]), std::vector<std::string>{rows[0].fwPath});
    EXPECT_EQ(heldImages(receivers[1]), std::vector<std::string>{""});

    setReceiver(receivers[0], {.pid = kPid, .fwVersion = "12.B.00"}, {fwEntity("BL", 1)});
    EXPECT_EQ(window->findUpdateableReceiver(), nullptr);
}

TEST_F(ReceiversTest, TheDumpShowsTheBootloaderEntityOrNothing) {
    testsupport::traceToFile();
    const auto receivers = makeStandInDevices(2);
    setReceiver(receivers[0], {.pid = kPid, .unitId = 3, .fwVersion = "12.A.2B"},
                {fwEntity("RQR", 0x120A), fwEntity("BL", 2, 0x1F)});
    setReceiver(receivers[1], {.pid = kPid, .unitId = 4, .fwVersion = "12.A.2B"}, {fwEntity("RQR", 0x120A)});
    window->DumpReceiverInfo(receivers[0]);
    window->DumpReceiverInfo(receivers[1]);
    EXPECT_EQ(testsupport::dfuTraced("pid:0xffc8, unitId:0x3, FW:'12.A.2B', BOT FW:'BL_002_01f', isBootloader:0"), 1);
    EXPECT_EQ(testsupport::dfuTraced("pid:0xffc8, unitId:0x4, FW:'12.A.2B', BOT FW:'', isBootloader:0"), 1);
    EXPECT_EQ(testsupport::dfuTraced("Failed to get receiver FW info for receiver 0xffc8.", "0"), 1);
}

} // namespace main_widget_receivers_test
