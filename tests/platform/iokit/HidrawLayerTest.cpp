#include "platform/iokit/MacOSAbstractionLayerImpl.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/iokit/HidrawDevice.h"
#include "platform/iokit/HidrawNode.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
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

    testsupport::HoldableHidrawLayer& layer() {
        if (!m_layer) {
            m_layer = std::make_unique<testsupport::HoldableHidrawLayer>(tree.sysfs_root(), tree.dev_root(), opener);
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
    std::unique_ptr<testsupport::HoldableHidrawLayer> m_layer;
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
        // The listed handle is of the instance that went; the one back is another.
        RemovalCase{"ListedGoneAndBackBeforeTheFirstPass", true, false, true,
                    {"-hidraw0", "+hidraw0", "+hidraw1", "+hidraw2"}},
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

// Every descriptor the process may have is taken while it lives, so that opening a folder fails
// (EMFILE) while paths can still be looked at.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        constexpr rlim_t kLimit = 256;
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lowered = m_limit;
        lowered.rlim_cur = std::min(m_limit.rlim_cur, kLimit);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            m_taken.push_back(fd);
        }
    }
    ~DescriptorsUsedUp() {
        for (const int fd : m_taken) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    rlimit m_limit{};
    std::vector<int> m_taken;
};

// A rescan that cannot read the folder says nothing of what is there: the device it knows stays
// known, and is reported gone once, when it goes.
TEST_F(HidrawLayerTest, ARescanThatCannotReadTheFolderKeepsTheDevicesThatAreThere) {
    tree.add(usb(0));
    const auto manager = scheduled_manager();
    ASSERT_TRUE(pump_until([&] { return events.size() == 1; }));
    layer().IOHIDManagerUnscheduleFromRunLoop(manager, loop, kCFRunLoopDefaultMode);
    {
        const DescriptorsUsedUp used_up;
        layer().IOHIDManagerScheduleWithRunLoop(manager, loop, kCFRunLoopDefaultMode); // rescans
        bool rescanned = false;
        loop->perform([&] { rescanned = true; });
        ASSERT_TRUE(pump_until([&] { return rescanned; }));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"+hidraw0"}));

    layer().IOHIDManagerUnscheduleFromRunLoop(manager, loop, kCFRunLoopDefaultMode);
    layer().IOHIDManagerScheduleWithRunLoop(manager, loop, kCFRunLoopDefaultMode);
    tree.remove(0);
    ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"+hidraw0", "-hidraw0"}));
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

// Two HID managers of one layer, each on a loop of its own as the bus's and the older engine's are,
// while node 0 is replaced under its name (a receiver plugged again) and then goes for good.
struct ReplacementCase {
    enum Step { ManagerA, ManagerB, ListingByB };
    const char* name;
    std::vector<Step> steps; // after the replacement, in this order
};

void PrintTo(const ReplacementCase& row, std::ostream* out) {
    *out << row.name;
}

// Two HID managers of one layer, each on a loop of its own as the bus's and the older engine's are.
class HidrawTwoManagersTest : public HidrawLayerTest {
protected:
    struct Manager {
        IOHIDManagerRef manager;
        CFRunLoopRef loop = std::make_shared<platform::RunLoop>();
        std::vector<IOHIDDeviceRef> handed_out; // as matching or by a listing
        std::vector<IOHIDDeviceRef> matched;
        std::vector<IOHIDDeviceRef> gone;
    };

    void start(Manager& manager) {
        manager.manager = layer().IOHIDManagerCreate(nullptr, 0);
        const auto rules = hidpp_rules();
        layer().IOHIDManagerSetDeviceMatchingMultiple(manager.manager, &rules);
        layer().IOHIDManagerRegisterDeviceMatchingCallback(manager.manager, &HidrawTwoManagersTest::matched,
                                                           &manager);
        layer().IOHIDManagerRegisterDeviceRemovalCallback(manager.manager, &HidrawTwoManagersTest::removed,
                                                          &manager);
        layer().IOHIDManagerScheduleWithRunLoop(manager.manager, manager.loop, kCFRunLoopDefaultMode);
    }
    static void matched(void* context, IOReturn, void*, IOHIDDeviceRef device) {
        auto* manager = static_cast<Manager*>(context);
        manager->matched.push_back(device);
        manager->handed_out.push_back(std::move(device));
    }
    static void removed(void* context, IOReturn, void*, IOHIDDeviceRef device) {
        static_cast<Manager*>(context)->gone.push_back(std::move(device));
    }
    static bool pump(Manager& manager, const std::function<bool()>& condition) {
        for (int i = 0; i < kPumpRounds && !condition(); ++i) {
            manager.loop->run_once(kPumpSlice);
        }
        return condition();
    }
    void list(Manager& manager) {
        const auto set = layer().IOHIDManagerCopyDevices(manager.manager);
        for (const auto& value : set->values) {
            manager.handed_out.push_back(std::static_pointer_cast<IOHIDDevice>(value));
        }
    }
    // Handled the replacement: the first instance reported gone, another reported as matching.
    static bool handled_replacement(const Manager& manager, const IOHIDDeviceRef& first) {
        return std::count(manager.gone.begin(), manager.gone.end(), first) == 1 && !manager.matched.empty() &&
               manager.matched.back() != first;
    }
    bool resolves(const IOHIDDeviceRef& handle) {
        char path[kIORegistryPathSize] = {};
        return layer().IORegistryEntryGetPath(layer().IOHIDDeviceGetService(handle), kIOServicePlane, path) ==
                   KERN_SUCCESS &&
               path[0] != '\0';
    }
    static std::set<IOHIDDeviceRef> distinct(const std::vector<IOHIDDeviceRef>& handles) {
        return {handles.begin(), handles.end()};
    }
    io_service_t service(const IOHIDDeviceRef& handle) { return layer().IOHIDDeviceGetService(handle); }
    static std::size_t count(const std::vector<IOHIDDeviceRef>& handles, const IOHIDDeviceRef& handle) {
        return static_cast<std::size_t>(std::count(handles.begin(), handles.end(), handle));
    }

    Manager a;
    Manager b;
};

class HidrawManagersTest : public HidrawTwoManagersTest, public ::testing::WithParamInterface<ReplacementCase> {};

// Each manager reports gone, once, every handle it handed out; each has its own handle of an instance,
// both of one service; a handle still held keeps its registry path, whichever manager handled the
// change first.
TEST_P(HidrawManagersTest, EveryManagerEndsWithWhatItHandedOutReportedGoneOnce) {
    tree.add(usb(0));
    start(a);
    start(b);
    ASSERT_TRUE(pump(a, [&] { return a.matched.size() == 1; }));
    ASSERT_TRUE(pump(b, [&] { return b.matched.size() == 1; }));
    IOHIDDeviceRef a_first = a.matched.front();
    IOHIDDeviceRef b_first = b.matched.front();
    EXPECT_NE(a_first, b_first) << "each manager its own handle";
    EXPECT_EQ(service(a_first), service(b_first)) << "of one service";

    tree.remove(0);
    tree.add(usb(0));
    for (const auto step : GetParam().steps) {
        switch (step) {
        case ReplacementCase::ManagerA:
            ASSERT_TRUE(pump(a, [&] { return handled_replacement(a, a_first); }));
            break;
        case ReplacementCase::ManagerB:
            ASSERT_TRUE(pump(b, [&] { return handled_replacement(b, b_first); }));
            break;
        case ReplacementCase::ListingByB:
            list(b);
            ASSERT_NE(b.handed_out.back(), b_first) << "a listing hands out the instance there now";
            break;
        }
    }
    IOHIDDeviceRef a_second = a.matched.back();
    IOHIDDeviceRef b_second = b.matched.back();
    EXPECT_EQ(service(a_second), service(b_second));
    EXPECT_NE(service(a_second), service(a_first));
    EXPECT_EQ(distinct(b.handed_out), (std::set<IOHIDDeviceRef>{b_first, b_second}))
        << "a listing hands out the handle the manager reported";
    for (const auto& handle : {a_first, b_first, a_second, b_second}) {
        EXPECT_TRUE(resolves(handle)) << "a handle held keeps its registry path";
    }

    tree.remove(0);
    ASSERT_TRUE(pump(a, [&] { return distinct(a.gone) == distinct(a.handed_out); }));
    ASSERT_TRUE(pump(b, [&] { return distinct(b.gone) == distinct(b.handed_out); }));
    EXPECT_EQ(a.gone, (std::vector<IOHIDDeviceRef>{a_first, a_second})) << "each reported gone once";
    EXPECT_EQ(b.gone, (std::vector<IOHIDDeviceRef>{b_first, b_second})) << "each reported gone once";
    EXPECT_TRUE(listed(b.manager).empty());

    // What the layer kept of the node lives only as long as somebody holds it.
    std::vector<std::weak_ptr<IOHIDDevice>> weak{a_first, b_first, a_second, b_second};
    char path[kIORegistryPathSize] = {};
    const io_service_t second_service = service(a_second);
    for (auto* handle : {&a_first, &b_first, &a_second, &b_second}) {
        handle->reset();
    }
    for (Manager* manager : {&a, &b}) {
        manager->handed_out.clear();
        manager->matched.clear();
        manager->gone.clear();
    }
    for (const auto& handle : weak) {
        EXPECT_TRUE(handle.expired());
    }
    EXPECT_EQ(layer().IORegistryEntryGetPath(second_service, kIOServicePlane, path), KERN_INVALID_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(
    HidrawManager, HidrawManagersTest,
    ::testing::Values(
        ReplacementCase{"FirstHandledByA", {ReplacementCase::ManagerA, ReplacementCase::ManagerB}},
        ReplacementCase{"FirstHandledByB", {ReplacementCase::ManagerB, ReplacementCase::ManagerA}},
        ReplacementCase{"ListedByBBetweenTheTwo",
                        {ReplacementCase::ManagerA, ReplacementCase::ListingByB, ReplacementCase::ManagerB}},
        ReplacementCase{"ListedByBBeforeEither",
                        {ReplacementCase::ListingByB, ReplacementCase::ManagerA, ReplacementCase::ManagerB}},
        ReplacementCase{"ListedByBAfterBoth",
                        {ReplacementCase::ManagerA, ReplacementCase::ManagerB, ReplacementCase::ListingByB}}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return std::string(info.param.name); });

// A listing of one manager held between its reading of the folder and its look at the names, as a
// descheduled thread may be, while a node arrives that the other manager reports; then udev sets the
// node's access. The manager that reported the device keeps it, with its handle, and both managers'
// handles of it are of one service.
TEST_F(HidrawTwoManagersTest, AListingHeldAsANodeArrivesTakesNothingFromTheManagerThatReportedIt) {
    tree.add(usb(1, 0xC534));
    start(a);
    start(b);
    ASSERT_TRUE(pump(a, [&] { return a.matched.size() == 1; })); // both first scans are done
    ASSERT_TRUE(pump(b, [&] { return b.matched.size() == 1; }));

    layer().hold_next_listing();
    auto listing = std::async(std::launch::async, [&] { return layer().IOHIDManagerCopyDevices(b.manager); });
    ASSERT_TRUE(layer().listing_held());
    tree.add(usb(0));
    ASSERT_TRUE(pump(a, [&] { return a.matched.size() == 2; }));
    const IOHIDDeviceRef reported = a.matched.back();
    ASSERT_EQ(node_name(reported), "hidraw0");
    layer().release_listing();
    ASSERT_EQ(listing.wait_for(testsupport::kEventBound), std::future_status::ready);
    EXPECT_EQ(listing.get()->values.size(), 1u) << "the folder as it was read";
    list(b);
    const auto listed_now = std::find_if(b.handed_out.rbegin(), b.handed_out.rend(),
                                         [](const IOHIDDeviceRef& handle) { return node_name(handle) == "hidraw0"; });
    ASSERT_NE(listed_now, b.handed_out.rend());
    const IOHIDDeviceRef b_handle = *listed_now;
    EXPECT_EQ(service(b_handle), service(reported));

    tree.touch_dev_node(0);
    ASSERT_TRUE(pump(a, [&] { return count(a.matched, reported) == 2 || !a.gone.empty(); }));
    EXPECT_TRUE(a.gone.empty()) << "the device is still there";
    EXPECT_EQ(count(a.matched, reported), 2u) << "its access set, it is reported again";
    ASSERT_TRUE(pump(b, [&] { return count(b.matched, b_handle) == 2 || !b.gone.empty(); }));
    EXPECT_TRUE(b.gone.empty());
    EXPECT_EQ(service(b.matched.back()), service(reported));
}

// An owner of a handle on a thread and loop of its own, as a device's reader thread is.
class OwnerThread {
public:
    OwnerThread() : m_thread([this] { m_loop->run(); }) {}
    ~OwnerThread() {
        m_loop->close();
        m_thread.join();
    }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // Runs the call on the owner's thread and waits for it.
    void run(std::function<void()> call) {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        m_loop->perform([call = std::move(call), done] {
            call();
            done->set_value();
        });
        ASSERT_EQ(future.wait_for(testsupport::kEventBound), std::future_status::ready);
    }
    // As a reader starts and ends on its thread.
    void take(IOHIDDeviceRef handle) {
        run([this, handle] {
            auto& device = dynamic_cast<HidrawDevice&>(*handle);
            opened = device.open();
            device.schedule(m_loop);
            device.register_input(m_input, sizeof m_input, &OwnerThread::on_report, this);
        });
    }
    void leave(IOHIDDeviceRef handle) {
        run([this, handle] {
            auto& device = dynamic_cast<HidrawDevice&>(*handle);
            device.register_input(m_input, sizeof m_input, nullptr, nullptr);
            device.unschedule(m_loop);
            device.close();
        });
    }
    std::vector<std::vector<std::uint8_t>> reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    IOReturn opened = kIOReturnError;

private:
    static void on_report(void* context, IOReturn, void*, IOHIDReportType, std::uint32_t,
                          std::uint8_t* report, CFIndex length) {
        auto* self = static_cast<OwnerThread*>(context);
        std::lock_guard lock(self->m_mutex);
        self->m_reports.emplace_back(report, report + length);
    }

    const CFRunLoopRef m_loop = std::make_shared<platform::RunLoop>();
    std::uint8_t m_input[20] = {};
    mutable std::mutex m_mutex; // guards m_reports
    std::vector<std::vector<std::uint8_t>> m_reports;
    std::thread m_thread;
};

// Two owners of one handle each get every report on their own loop; the one that leaves first ends
// only its own part, and the node stays open for the other until it leaves too.
TEST_F(HidrawLayerTest, OwnersOfOneHandleKeepTheirOwnParts) {
    tree.add(usb(0));
    const std::vector<std::vector<std::uint8_t>> sent{{0x10, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00},
                                                      {0x10, 0xFF, 0x00, 0x02, 0x00, 0x00, 0x00},
                                                      {0x11, 0xFF, 0x00, 0x03, 0x00, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
    for (const int leaving : {0, 1}) {
        SCOPED_TRACE(leaving == 0 ? "the first owner leaves first" : "the second owner leaves first");
        const auto handle = std::static_pointer_cast<IOHIDDevice>(
            *layer().IOHIDManagerCopyDevices(layer().IOHIDManagerCreate(nullptr, 0))->values.begin());
        OwnerThread owners[2];
        for (auto& owner : owners) {
            owner.take(handle);
            ASSERT_EQ(owner.opened, kIOReturnSuccess);
        }
        const int peer = opener->peer(tree.dev_node(0));
        for (const auto& report : sent) {
            ASSERT_EQ(::send(peer, report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
        }
        for (const auto& owner : owners) {
            ASSERT_TRUE(testsupport::eventually([&] { return owner.reports().size() >= sent.size(); }));
            EXPECT_EQ(owner.reports(), sent) << "every owner gets every report, in order";
        }

        owners[leaving].leave(handle);
        OwnerThread& staying = owners[1 - leaving];
        const std::uint8_t request[7] = {0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};
        ASSERT_EQ(layer().IOHIDDeviceSetReport(handle, kIOHIDReportTypeOutput, 0x10, request, 7),
                  kIOReturnSuccess);
        std::uint8_t received[32] = {};
        EXPECT_EQ(::recv(peer, received, sizeof received, 0), 7);
        ASSERT_EQ(::send(peer, sent[0].data(), sent[0].size(), 0), static_cast<ssize_t>(sent[0].size()));
        ASSERT_TRUE(testsupport::eventually([&] { return staying.reports().size() == sent.size() + 1; }));
        EXPECT_EQ(owners[leaving].reports().size(), sent.size()) << "nothing after it left";

        staying.leave(handle);
        EXPECT_EQ(layer().IOHIDDeviceSetReport(handle, kIOHIDReportTypeOutput, 0x10, request, 7),
                  kIOReturnNotOpen);
    }
}

// A reader whose open was refused (as before udev has set the node's access) and a reader that opened
// after it, on two threads, each with its own manager's handle or both with one: the first one's end
// closes nothing of the second's, which goes on writing and reading until it ends too.
TEST_F(HidrawLayerTest, AReaderWhoseOpenFailedClosesNothingOfAnotherReader) {
    tree.add(usb(0));
    const std::vector<std::uint8_t> report{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};
    for (const bool one_handle : {false, true}) {
        SCOPED_TRACE(one_handle ? "both with one handle" : "each with its own manager's handle");
        const auto first = std::static_pointer_cast<IOHIDDevice>(
            *layer().IOHIDManagerCopyDevices(layer().IOHIDManagerCreate(nullptr, 0))->values.begin());
        const auto second = one_handle ? first
                                       : std::static_pointer_cast<IOHIDDevice>(*layer()
                                                                                    .IOHIDManagerCopyDevices(
                                                                                        layer().IOHIDManagerCreate(
                                                                                            nullptr, 0))
                                                                                    ->values.begin());
        OwnerThread refused;
        OwnerThread opened;
        opener->fail_open(tree.dev_node(0), EACCES);
        refused.take(first);
        ASSERT_EQ(refused.opened, kIOReturnNotPermitted);
        opener->fail_open(tree.dev_node(0), 0);
        opened.take(second);
        ASSERT_EQ(opened.opened, kIOReturnSuccess);

        refused.leave(first);
        ASSERT_EQ(layer().IOHIDDeviceSetReport(second, kIOHIDReportTypeOutput, 0x10, report.data(), 7),
                  kIOReturnSuccess);
        const int peer = opener->peer(tree.dev_node(0));
        std::uint8_t received[32] = {};
        EXPECT_EQ(::recv(peer, received, sizeof received, 0), 7);
        ASSERT_EQ(::send(peer, report.data(), report.size(), 0), 7);
        ASSERT_TRUE(testsupport::eventually([&] { return opened.reports().size() == 1; }));

        opened.leave(second);
        EXPECT_EQ(layer().IOHIDDeviceSetReport(second, kIOHIDReportTypeOutput, 0x10, report.data(), 7),
                  kIOReturnNotOpen);
    }
}

// A reader's open was refused; workers open the handle again for it (the device library's recovery,
// twice at once): the reader's end closes the node.
TEST_F(HidrawLayerTest, WorkersOpensForAReaderWhoseOpenFailedEndWithTheReader) {
    tree.add(usb(0));
    const auto handle = std::static_pointer_cast<IOHIDDevice>(
        *layer().IOHIDManagerCopyDevices(layer().IOHIDManagerCreate(nullptr, 0))->values.begin());
    OwnerThread reader;
    opener->fail_open(tree.dev_node(0), EACCES);
    reader.take(handle);
    ASSERT_EQ(reader.opened, kIOReturnNotPermitted);
    opener->fail_open(tree.dev_node(0), 0);
    OwnerThread workers[2];
    for (auto& worker : workers) {
        IOReturn opened = kIOReturnError;
        worker.run([&] { opened = dynamic_cast<HidrawDevice&>(*handle).open(); });
        ASSERT_EQ(opened, kIOReturnSuccess);
    }
    const std::vector<std::uint8_t> report{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};
    ASSERT_EQ(::send(opener->peer(tree.dev_node(0)), report.data(), report.size(), 0), 7);
    ASSERT_TRUE(testsupport::eventually([&] { return reader.reports().size() == 1; })) << "the reader reads";

    reader.leave(handle);
    EXPECT_EQ(layer().IOHIDDeviceSetReport(handle, kIOHIDReportTypeOutput, 0x10, report.data(), 7),
              kIOReturnNotOpen);
}

// A handle opens its own instance only: once its node has gone, a device that took the name is not
// opened through it, while the handle of the device there now opens.
TEST_F(HidrawLayerTest, AHandleNeverOpensTheDeviceThatTookItsName) {
    tree.add(usb(0));
    const auto manager = layer().IOHIDManagerCreate(nullptr, 0);
    const auto gone =
        std::static_pointer_cast<IOHIDDevice>(*layer().IOHIDManagerCopyDevices(manager)->values.begin());
    tree.remove(0);
    tree.add(usb(0, 0xC534)); // say, the receiver restarted into its bootloader
    EXPECT_NE(layer().IOHIDDeviceOpen(gone, 0), kIOReturnSuccess);
    EXPECT_EQ(opener->peer(tree.dev_node(0)), -1) << "the node was never opened";
    EXPECT_EQ(MacOSAbstractionLayerImpl::IOHIDCheckAccess(gone, 1), 2) << "no node of its own";

    const auto there =
        std::static_pointer_cast<IOHIDDevice>(*layer().IOHIDManagerCopyDevices(manager)->values.begin());
    ASSERT_NE(there, gone);
    EXPECT_EQ(std::get<long>(layer().IOHIDDeviceGetProperty(there, kIOHIDProductIDKey)), 0xC534);
    EXPECT_EQ(std::get<long>(layer().IOHIDDeviceGetProperty(gone, kIOHIDProductIDKey)), 0xC52B);
    EXPECT_EQ(layer().IOHIDDeviceOpen(there, 0), kIOReturnSuccess);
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
