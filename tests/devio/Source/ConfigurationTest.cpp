/*
 * Tests Configuration. A switch reads false until it is set and then follows every set. A
 * Configuration built from a shared parent takes the parent's switches but starts with an empty
 * Verrin list, and afterwards parent and copy change without affecting each other. Verrin entries
 * come back in the order they were added, duplicates included.
 */
#include "devio/Source/Configuration.h"

#include <gtest/gtest.h>

namespace devio {
namespace configuration_test {

// Every field is fixed except pid, so entries differ only by pid. Checking `prefix` on a stored
// entry shows that the whole entry is kept, not just its pid.
VerrinDevice verrin_entry(int pid) {
    VerrinDevice entry;
    entry.bus_type = BusType::Usb;
    entry.vendor_id = 0x1234;
    entry.pid = pid;
    entry.prefix = {0x01, 0x02};
    entry.packet_size = 64;
    return entry;
}

TEST(ConfigurationTest, ItemReadsFalseUntilSetAndFollowsEverySet) {
    Configuration configuration;
    EXPECT_FALSE(configuration.get(ConfigItem::Usb));
    configuration.set(ConfigItem::Usb, true);
    EXPECT_TRUE(configuration.get(ConfigItem::Usb));
    configuration.set(ConfigItem::Usb, false);
    EXPECT_FALSE(configuration.get(ConfigItem::Usb));
    EXPECT_FALSE(configuration.get(ConfigItem::Ombrix));
}

TEST(ConfigurationTest, CopyTakesTheSwitchesButNotTheVerrinListAndStaysApart) {
    auto parent = std::make_shared<Configuration>();
    parent->set(ConfigItem::BleMonitor, true);
    parent->set(ConfigItem::Usb, false);
    parent->add_verrin_device(verrin_entry(0xC001));
    parent->add_verrin_device(verrin_entry(0xC002));

    // The copy is built from the parent's shared_ptr.
    Configuration copy(parent);
    EXPECT_TRUE(copy.get(ConfigItem::BleMonitor));
    EXPECT_FALSE(copy.get(ConfigItem::Usb));
    EXPECT_TRUE(copy.get_verrin_devices().empty());

    // Changes are made on both sides after the copy; the checks below show that neither reaches
    // the other.
    copy.set(ConfigItem::Usb, true);
    parent->set(ConfigItem::BleMonitor, false);
    copy.add_verrin_device(verrin_entry(0xC003));
    EXPECT_FALSE(parent->get(ConfigItem::Usb));
    EXPECT_TRUE(copy.get(ConfigItem::BleMonitor));
    EXPECT_EQ(parent->get_verrin_devices().size(), 2u);
}

TEST(ConfigurationTest, VerrinEntriesKeepOrderAndDuplicates) {
    Configuration configuration;
    configuration.add_verrin_device(verrin_entry(0xC001));
    configuration.add_verrin_device(verrin_entry(0xC002));
    configuration.add_verrin_device(verrin_entry(0xC001));

    const auto entries = configuration.get_verrin_devices();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].pid, 0xC001);
    EXPECT_EQ(entries[1].pid, 0xC002);
    EXPECT_EQ(entries[2].pid, 0xC001);
    EXPECT_EQ(entries[2].prefix, (std::vector<Byte>{0x01, 0x02}));
}

} // namespace configuration_test
} // namespace devio
