// The device registry on a temporary sysfs tree: a receiver hub, the devices paired to it, and
// watches on the dev folder as nodes come and go.

#include "platform/registry/SysfsDeviceRegistry.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/iokit/HidrawDevice.h"
#include "platform/runloop/RunLoop.h"
#include "support/Eventually.h"
#include "support/TemporarySysfsTree.h"

namespace sysfs_device_registry_test {

using platform::registry::RegistryWatch;
using platform::registry::Service;
using platform::registry::SysfsDeviceRegistry;
using testsupport::TemporarySysfsTree;

// Node numbers double as hidraw numbers and as the parent numbers passed to node().
constexpr int kHub = 0;
constexpr int kFirstChild = 1;
constexpr int kSecondChild = 2;
constexpr int kGrandchild = 3;
constexpr int kLateChild = 4;

// A receiver's hub with two devices paired to it and a device behind the first of them.
class SysfsDeviceRegistryTest : public ::testing::Test {
protected:
    // Builds the hub as a top-level node (parent -1), two children of the hub, and a grandchild
    // under the first child.
    void SetUp() override {
        tree.add(node(kHub, -1));
        tree.add(node(kFirstChild, kHub));
        tree.add(node(kSecondChild, kHub));
        tree.add(node(kGrandchild, kFirstChild));
    }
    // The product ID is derived from the number, e.g. node 3 gets 0xC523, so no two nodes share
    // one. A parent of -1 marks a node with no parent.
    static TemporarySysfsTree::Node node(int number, int parent) {
        TemporarySysfsTree::Node node;
        node.number = number;
        node.product = 0xC520u + static_cast<unsigned>(number);
        node.parent_node = parent;
        return node;
    }
    // Builds a device reference from the hidraw instance read out of the temporary tree. The
    // service number is the node number plus one, e.g. node 0 becomes service 1. The node must be
    // present when this runs, since the read result is dereferenced without a check.
    platform::iokit::IOHIDDeviceRef reference(int number) const {
        platform::iokit::HidrawNode hidraw;
        hidraw.name = "hidraw" + std::to_string(number);
        const auto instance =
            platform::iokit::HidrawInstance::read(tree.sysfs_root(), tree.dev_root(), hidraw.name);
        auto entry = std::make_shared<const platform::iokit::HidrawEntry>(platform::iokit::HidrawEntry{
            static_cast<platform::iokit::io_service_t>(number + 1), hidraw, tree.dev_node(number), *instance});
        return std::make_shared<platform::iokit::HidrawDevice>(std::move(entry), nullptr);
    }
    // Records each arrival and removal in the fixture's vectors. These callbacks only run while
    // the loop is pumped.
    std::unique_ptr<RegistryWatch> watch() {
        return registry.watch(
            loop, [this](const Service& service) { arrived.push_back(service); },
            [this](const Service& service) { removed.push_back(service); });
    }
    // Runs non-blocking loop passes until the condition holds or until eventually gives up.
    template <typename Condition>
    bool pumpUntil(Condition&& condition) {
        return testsupport::eventually(condition, [this] { loop->run_once(std::chrono::milliseconds(0)); });
    }

    TemporarySysfsTree tree;
    SysfsDeviceRegistry registry{tree.sysfs_root(), tree.dev_root()};
    std::shared_ptr<platform::RunLoop> loop = std::make_shared<platform::RunLoop>();
    std::vector<Service> arrived;
    std::vector<Service> removed;
};

TEST_F(SysfsDeviceRegistryTest, TheHubIsTheReceiversFolderAndOnlyItsChildFoldersArePairedToIt) {
    const Service hub = registry.hub(reference(kHub));
    EXPECT_EQ(tree.hid_folder(kHub), hub);
    const struct {
        int node;
        bool paired;
    } rows[] = {{kHub, false}, {kFirstChild, true}, {kSecondChild, true}, {kGrandchild, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(row.paired, registry.is_paired_device_of(tree.hid_folder(row.node), hub)) << "node " << row.node;
    }
    // An empty hub service pairs with nothing.
    EXPECT_FALSE(registry.is_paired_device_of(tree.hid_folder(kFirstChild), Service{}));
}

TEST_F(SysfsDeviceRegistryTest, AReferenceWithoutAHidFolderHasNoHub) {
    // Node 7 is read while it is present. Then its sysfs side is removed and a bare dev node is
    // put back, so the reference resolves to no HID folder.
    tree.add(node(7, -1));
    const auto gone = reference(7);
    tree.remove(7);
    tree.add_dev_node(7); // a node sysfs does not list
    EXPECT_EQ(Service{}, registry.hub(gone));
    EXPECT_EQ(Service{}, registry.hub(nullptr));
}

// A receiver plugged again under the same node name is a new hub; the reference to the one that went
// never stands for it.
TEST_F(SysfsDeviceRegistryTest, AReceiverReplacedUnderItsNameIsANewHub) {
    // The old reference is taken before the receiver is replaced.
    const auto before = reference(kHub);
    const Service old_folder = tree.hid_folder(kHub);
    tree.remove(kHub);
    tree.add(node(kHub, -1));
    // The new receiver gets a different folder, which is what lets the registry tell the two
    // apart.
    ASSERT_NE(old_folder, tree.hid_folder(kHub));
    EXPECT_EQ(Service{}, registry.hub(before)) << "its folder went with it";
    EXPECT_EQ(tree.hid_folder(kHub), registry.hub(reference(kHub)));
}

TEST_F(SysfsDeviceRegistryTest, AWatchMatchesWhatIsPresentThenReportsNodesThatComeAndGo) {
    const auto watching = watch();
    ASSERT_NE(nullptr, watching);
    // The first matches cover all four nodes. Their order is not fixed, so both lists are sorted
    // before they are compared.
    auto first = watching->first_matches();
    std::sort(first.begin(), first.end());
    std::vector<Service> expected{tree.hid_folder(kHub), tree.hid_folder(kFirstChild),
                                  tree.hid_folder(kSecondChild), tree.hid_folder(kGrandchild)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, first);

    // Neither of these two is a hidraw node with a sysfs folder, so only the late child is
    // reported as arrived.
    std::ofstream(tree.dev_root() + "/tty0") << "";     // no hidraw node
    tree.add_dev_node(8);                                // a node without its sysfs side
    tree.add(node(kLateChild, kHub));
    ASSERT_TRUE(pumpUntil([this] { return !arrived.empty(); }));
    EXPECT_EQ(std::vector<Service>{tree.hid_folder(kLateChild)}, arrived);

    const Service gone = tree.hid_folder(kSecondChild);
    tree.remove(kSecondChild); // sysfs forgets it with its node
    ASSERT_TRUE(pumpUntil([this] { return !removed.empty(); }));
    EXPECT_EQ(std::vector<Service>{gone}, removed);
    const Service hub = tree.hid_folder(kHub);
    tree.remove_dev_node(8); // never matched: nothing to report
    tree.remove(kHub);
    ASSERT_TRUE(pumpUntil([this] { return removed.size() == 2; }));
    // Removals are reported in the order the nodes went.
    EXPECT_EQ((std::vector<Service>{gone, hub}), removed);
    // The stray dev nodes never produced an arrival.
    EXPECT_EQ(1u, arrived.size());
}

TEST_F(SysfsDeviceRegistryTest, AWatchEndedInItsOwnCallbackReportsNothingMore) {
    std::unique_ptr<RegistryWatch> watching;
    int calls = 0;
    // The removal callback destroys the watch itself, from inside the loop's callback.
    watching = registry.watch(
        loop, [](const Service&) {},
        [&](const Service&) {
            ++calls;
            watching.reset();
        });
    ASSERT_NE(nullptr, watching);
    // Two removals are pending, but once the first callback has ended the watch, the second must
    // not be delivered.
    tree.remove(kFirstChild);
    tree.remove(kSecondChild);
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    // Extra passes give any queued second notice the chance to show up.
    for (int pass = 0; pass < 5; ++pass) {
        loop->run_once(std::chrono::milliseconds(0));
    }
    EXPECT_EQ(1, calls);
}

TEST_F(SysfsDeviceRegistryTest, AMissingDevFolderOrLoopGivesNoWatch) {
    // With a dev folder that does not exist, or with no loop, watch returns null rather than a
    // watch that never reports.
    SysfsDeviceRegistry elsewhere{tree.sysfs_root(), tree.dev_root() + "/missing"};
    EXPECT_EQ(nullptr, elsewhere.watch(loop, {}, {}));
    EXPECT_EQ(nullptr, registry.watch(nullptr, {}, {}));
}

} // namespace sysfs_device_registry_test
