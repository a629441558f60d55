#include "platform/iokit/MacOSAbstractionLayerImpl.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/iokit/HidrawNode.h"
#include "support/EventLog.h"
#include "support/SocketHidrawOpener.h"
#include "support/TemporaryHidrawLayer.h"
#include "support/TemporarySysfsTree.h"

namespace platform::iokit {
namespace hidraw_layer_test {

using testsupport::TemporarySysfsTree;

constexpr auto kPumpSlice = std::chrono::milliseconds(10);
constexpr int kPumpRounds = 500; // a generous bound: five seconds of loop passes

TemporarySysfsTree::Node usb(int number, unsigned product = 0xC52B, unsigned vendor = 0x046D,
                             int parent = -1) {
    TemporarySysfsTree::Node node;
    node.number = number;
    node.product = product;
    node.vendor = vendor;
    node.parent_node = parent;
    return node;
}

std::vector<HidMatching> hidpp_rules() {
    return {{0x046D, {{0xFF00, 2}, {0xFF43, std::nullopt}}}};
}

// Records the manager's and a device's callbacks; the test pumps the loop they arrive on.
class HidrawLayerTest : public ::testing::Test {
protected:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

    MacOSAbstractionLayerImpl& layer() {
        if (!m_layer) {
            m_layer = std::make_unique<MacOSAbstractionLayerImpl>(tree.sysfs_root(), tree.dev_root(), opener);
        }
        return *m_layer;
    }

    IOHIDManagerRef scheduled_manager() {
        auto manager = layer().IOHIDManagerCreate(nullptr, 0);
        const auto rules = hidpp_rules();
        layer().IOHIDManagerSetDeviceMatchingMultiple(manager, &rules);
        layer().IOHIDManagerRegisterDeviceMatchingCallback(manager, &HidrawLayerTest::on_match, this);
        layer().IOHIDManagerRegisterDeviceRemovalCallback(manager, &HidrawLayerTest::on_removal, this);
        layer().IOHIDManagerScheduleWithRunLoop(manager, loop, kCFRunLoopDefaultMode);
        return manager;
    }

    template <typename Condition>
    bool pump_until(Condition&& condition) {
        for (int i = 0; i < kPumpRounds && !condition(); ++i) {
            loop->run_once(kPumpSlice);
        }
        return condition();
    }

    static std::string node_name(const IOHIDDeviceRef& device) {
        return dynamic_cast<HidrawDevice&>(*device).node().name;
    }

    static void on_match(void* context, IOReturn, void*, IOHIDDeviceRef device) {
        static_cast<HidrawLayerTest*>(context)->events.push_back(testsupport::marked('+', node_name(device)));
    }
    static void on_removal(void* context, IOReturn, void*, IOHIDDeviceRef device) {
        auto* self = static_cast<HidrawLayerTest*>(context);
        self->events.push_back(testsupport::marked('-', node_name(device)));
        self->removed.push_back(std::move(device));
    }
    static void on_report(void* context, IOReturn, void*, IOHIDReportType, std::uint32_t,
                          std::uint8_t* report, CFIndex length) {
        static_cast<HidrawLayerTest*>(context)->reports.emplace_back(report, report + length);
    }

    std::set<std::string> listed(const IOHIDManagerRef& manager) {
        std::set<std::string> names;
        const auto set = layer().IOHIDManagerCopyDevices(manager);
        for (const auto& value : set->values) {
            names.insert(node_name(std::static_pointer_cast<IOHIDDevice>(value)));
        }
        return names;
    }

    TemporarySysfsTree tree;
    std::shared_ptr<testsupport::SocketHidrawOpener> opener =
        std::make_shared<testsupport::SocketHidrawOpener>();
    CFRunLoopRef loop = std::make_shared<platform::RunLoop>();
    std::vector<std::string> events;
    std::vector<IOHIDDeviceRef> removed;
    std::vector<std::vector<std::uint8_t>> reports;
    std::uint8_t input[20] = {};

private:
    std::unique_ptr<MacOSAbstractionLayerImpl> m_layer;
};

TEST_F(HidrawLayerTest, ReportsPresentNodesThenArrivalAndRemoval) {
    tree.add(usb(0));
    const auto manager = scheduled_manager();
    ASSERT_TRUE(pump_until([&] { return events.size() == 1; }));
    tree.add(usb(3, 0xC534));
    ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
    tree.remove_dev_node(3);
    ASSERT_TRUE(pump_until([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (std::vector<std::string>{"+hidraw0", "+hidraw3", "-hidraw3"}));
}

// When a node goes relative to the manager's listing and to its loop's first pass.
struct RemovalCase {
    const char* name;
    bool listed;  // handed out by a listing before the loop's first pass
    bool scanned; // the first pass ran before the node went
    bool back;    // the node came back before the first pass
    std::vector<std::string> events;
};

void PrintTo(const RemovalCase& row, std::ostream* out) {
    *out << row.name;
}

class HidrawRemovalTest : public HidrawLayerTest, public ::testing::WithParamInterface<RemovalCase> {};

// A node the manager handed out is reported gone once, with the handle it handed out, whenever it
// goes; a node never handed out and gone before the first pass is never reported.
TEST_P(HidrawRemovalTest, EveryNodeHandedOutIsReportedGoneOnce) {
    const RemovalCase& row = GetParam();
    tree.add(usb(0));
    tree.add(usb(1, 0xC534));
    const auto manager = scheduled_manager();
    IOHIDDeviceRef handed_out;
    if (row.listed) {
        const auto set = layer().IOHIDManagerCopyDevices(manager);
        for (const auto& value : set->values) {
            const auto device = std::static_pointer_cast<IOHIDDevice>(value);
            if (node_name(device) == "hidraw0") {
                handed_out = device;
            }
        }
        ASSERT_TRUE(handed_out);
    }
    if (row.scanned) {
        ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
    }
    tree.remove_dev_node(0);
    if (row.back) {
        tree.add_dev_node(0);
    }
    ASSERT_TRUE(pump_until([&] { return std::count(events.begin(), events.end(), "+hidraw1") == 1; }));
    // Its arrival comes after every change of the folder before it.
    tree.add(usb(2, 0xC535));
    ASSERT_TRUE(pump_until([&] { return !events.empty() && events.back() == "+hidraw2"; }));
    EXPECT_EQ(events, row.events);
    if (row.listed) {
        ASSERT_FALSE(removed.empty());
        EXPECT_EQ(removed.front(), handed_out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HidrawManager, HidrawRemovalTest,
    ::testing::Values(
        RemovalCase{"ListedGoneBeforeTheFirstPass", true, false, false, {"-hidraw0", "+hidraw1", "+hidraw2"}},
        RemovalCase{"ListedGoneAndBackBeforeTheFirstPass", true, false, true,
                    {"+hidraw0", "+hidraw1", "-hidraw0", "+hidraw0", "+hidraw2"}},
        RemovalCase{"ListedGoneAfterTheFirstPass", true, true, false, {"+hidraw0", "+hidraw1", "-hidraw0", "+hidraw2"}},
        RemovalCase{"NeverListedGoneBeforeTheFirstPass", false, false, false, {"+hidraw1", "+hidraw2"}}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(HidrawLayerTest, AnAttributeChangeReportsAKnownNodeAgain) {
    tree.add(usb(0));
    const auto manager = scheduled_manager();
    ASSERT_TRUE(pump_until([&] { return events.size() == 1; }));
    tree.touch_dev_node(0);
    ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], "+hidraw0");
}

TEST_F(HidrawLayerTest, ListsOnlyNodesOfItsOwnThatMatch) {
    tree.add(usb(0));                    // the receiver
    tree.add(usb(1, 0x4082, 0x046D, 0)); // paired behind it
    tree.add(usb(2, 0xFF00));            // placeholder ids
    tree.add(usb(4, 0xFFFE));
    tree.add(usb(5, 0xFEFF)); // just outside them
    tree.add(usb(6, 0xFFFF));
    tree.add(usb(7, 0xC52B, 0x1234)); // another vendor
    tree.add_sysfs(usb(8));           // no device node yet
    const auto manager = layer().IOHIDManagerCreate(nullptr, 0);
    const auto rules = hidpp_rules();
    layer().IOHIDManagerSetDeviceMatchingMultiple(manager, &rules);
    EXPECT_EQ(listed(manager), (std::set<std::string>{"hidraw0", "hidraw5", "hidraw6"}));
    layer().IOHIDManagerSetDeviceMatchingMultiple(manager, nullptr);
    EXPECT_EQ(listed(manager).count("hidraw7"), 1u);
}

TEST_F(HidrawLayerTest, AMissingClassFolderIsAnEmptyListAnUnreadableOneFails) {
    std::filesystem::remove_all(tree.sysfs_root());
    const auto manager = layer().IOHIDManagerCreate(nullptr, 0);
    ASSERT_NE(layer().IOHIDManagerCopyDevices(manager), nullptr);
    EXPECT_TRUE(layer().IOHIDManagerCopyDevices(manager)->values.empty());
    EXPECT_EQ(MacOSAbstractionLayerImpl::listing_error(manager), "");
    // A root that cannot be read as a folder (a file there fails for every user, root too).
    { std::ofstream(tree.sysfs_root()) << "not a folder"; }
    EXPECT_EQ(layer().IOHIDManagerCopyDevices(manager), nullptr);
    EXPECT_NE(MacOSAbstractionLayerImpl::listing_error(manager).find(tree.sysfs_root()), std::string::npos);
}

TEST_F(HidrawLayerTest, CarriesOutputInputAndFeatureReports) {
    tree.add(usb(0));
    const auto device =
        *layer().IOHIDManagerCopyDevices(layer().IOHIDManagerCreate(nullptr, 0))->values.begin();
    const auto handle = std::static_pointer_cast<IOHIDDevice>(device);
    ASSERT_EQ(layer().IOHIDDeviceOpen(handle, 0), kIOReturnSuccess);
    layer().IOHIDDeviceScheduleWithRunLoop(handle, loop, kCFRunLoopDefaultMode);
    layer().IOHIDDeviceRegisterInputReportCallback(handle, input, sizeof input, &HidrawLayerTest::on_report,
                                                   this);
    const int peer = opener->peer(tree.dev_node(0));

    const std::uint8_t request[7] = {0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};
    ASSERT_EQ(layer().IOHIDDeviceSetReport(handle, kIOHIDReportTypeOutput, 0x10, request, 7),
              kIOReturnSuccess);
    std::uint8_t received[32] = {};
    ASSERT_EQ(::recv(peer, received, sizeof received, 0), 7);
    EXPECT_EQ(std::vector<std::uint8_t>(received, received + 7),
              std::vector<std::uint8_t>(request, request + 7));

    const std::uint8_t answer[7] = {0x10, 0xFF, 0x00, 0x1F, 0x04, 0x02, 0x00};
    ASSERT_EQ(::send(peer, answer, sizeof answer, 0), 7);
    ASSERT_TRUE(pump_until([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports[0], std::vector<std::uint8_t>(answer, answer + 7));

    const std::uint8_t feature[3] = {0xF2, 0x01, 0x02};
    ASSERT_EQ(layer().IOHIDDeviceSetReport(handle, kIOHIDReportTypeFeature, 0xF2, feature, 3),
              kIOReturnSuccess);
    EXPECT_EQ(opener->features_set().back(), std::vector<std::uint8_t>(feature, feature + 3));
    opener->set_feature_answer({0xF2, 0x09, 0x08});
    std::uint8_t got[8] = {};
    CFIndex length = sizeof got;
    ASSERT_EQ(layer().IOHIDDeviceGetReport(handle, kIOHIDReportTypeFeature, 0xF2, got, &length),
              kIOReturnSuccess);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + length), (std::vector<std::uint8_t>{0xF2, 0x09, 0x08}));
}

TEST_F(HidrawLayerTest, APeerHangingUpStopsTheWatchAndWritesFail) {
    tree.add(usb(0));
    const auto handle = std::static_pointer_cast<IOHIDDevice>(
        *layer().IOHIDManagerCopyDevices(layer().IOHIDManagerCreate(nullptr, 0))->values.begin());
    layer().IOHIDDeviceScheduleWithRunLoop(handle, loop, kCFRunLoopDefaultMode);
    layer().IOHIDDeviceRegisterInputReportCallback(handle, input, sizeof input, &HidrawLayerTest::on_report,
                                                   this);
    ASSERT_EQ(layer().IOHIDDeviceOpen(handle, 0), kIOReturnSuccess); // opened after scheduling: still read
    const std::uint8_t report[7] = {0x10, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(::send(opener->peer(tree.dev_node(0)), report, sizeof report, 0), 7);
    ASSERT_TRUE(pump_until([&] { return reports.size() == 1; }));

    opener->close_peer(tree.dev_node(0));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        loop->run_once(kPumpSlice);
    }
    // A loop still watching the hung-up descriptor would return from every pass at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * kPumpSlice);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(layer().IOHIDDeviceSetReport(handle, kIOHIDReportTypeOutput, 0x10, report, 7),
              kIOUSBPipeStalled);
}

TEST_F(HidrawLayerTest, NoWriteReachesAClosedDescriptorReusedByAnotherOpen) {
    tree.add(usb(0));
    tree.add(usb(1, 0xC534));
    const auto set = layer().IOHIDManagerCopyDevices(layer().IOHIDManagerCreate(nullptr, 0));
    ASSERT_EQ(set->values.size(), 2u);
    auto first = std::static_pointer_cast<IOHIDDevice>(set->values[0]);
    auto second = std::static_pointer_cast<IOHIDDevice>(set->values[1]);
    ASSERT_EQ(layer().IOHIDDeviceOpen(first, 0), kIOReturnSuccess);
    ASSERT_EQ(layer().IOHIDDeviceClose(first, 0), kIOReturnSuccess);
    ASSERT_EQ(layer().IOHIDDeviceOpen(second, 0), kIOReturnSuccess); // may reuse the closed number
    const std::uint8_t report[7] = {0x10, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(layer().IOHIDDeviceSetReport(first, kIOHIDReportTypeOutput, 0x10, report, 7), kIOReturnNotOpen);
    std::uint8_t received[32];
    EXPECT_LT(::recv(opener->peer(tree.dev_node(1)), received, sizeof received, MSG_DONTWAIT), 0);
}

TEST_F(HidrawLayerTest, AFailedOpenGivesTheErrnosCode) {
    tree.add(usb(0));
    opener->fail_open(tree.dev_node(0), EACCES);
    const auto handle = std::static_pointer_cast<IOHIDDevice>(
        *layer().IOHIDManagerCopyDevices(layer().IOHIDManagerCreate(nullptr, 0))->values.begin());
    EXPECT_EQ(layer().IOHIDDeviceOpen(handle, 0), kIOReturnNotPermitted);
    opener->fail_open(tree.dev_node(0), 0);
    EXPECT_EQ(layer().IOHIDDeviceOpen(handle, 0), kIOReturnSuccess);
}

// The process-wide input-monitoring question, as the wizard asks it with no device.
TEST(HidrawAccessTest, ListeningIsDeniedOnlyWhileAMakerNodeCannotBeOpened) {
    constexpr int kListenEvent = 1;
    struct Row {
        const char* name;
        bool node;
        unsigned vendor;
        int openError; // 0: the node opens
        int answer;    // 0 granted, 1 denied
    };
    const Row rows[] = {
        {"no node", false, 0x046D, 0, 0},
        {"the maker's node opens", true, 0x046D, 0, 0},
        {"the maker's node is refused", true, 0x046D, EACCES, 1},
        {"the maker's node is not permitted", true, 0x046D, EPERM, 1},
        {"another vendor's node is refused", true, 0x1234, EACCES, 0},
        {"the maker's node is gone", true, 0x046D, ENOENT, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TemporaryHidrawLayer hidraw;
        if (row.node) {
            hidraw.tree.add(usb(0, 0xC52B, row.vendor));
            hidraw.opener->fail_open(hidraw.tree.dev_node(0), row.openError);
        }
        EXPECT_EQ(MacOSAbstractionLayerImpl::IOHIDCheckAccess(IOHIDDeviceRef(), kListenEvent), row.answer);
    }
}

} // namespace hidraw_layer_test
} // namespace platform::iokit
