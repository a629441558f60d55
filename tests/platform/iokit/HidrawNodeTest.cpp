/*
 * Checks the hidraw translation helpers against fixed inputs and expected outputs. A parameterised
 * suite feeds sysfs facts through hidraw_properties and compares the whole property map.
 * Table-driven tests then cover three things: how hidraw_registry_path trims a sysfs path, how
 * matches_any checks vendor and usage rules, and how io_return_from_errno maps kernel error
 * numbers to IOReturn codes. The tests share no state, so they can run in any order.
 */
#include "platform/iokit/HidrawNode.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "platform/iokit/ErrnoIOReturn.h"

namespace platform::iokit {
namespace hidraw_node_test {

// Descriptor bytes shared by three cases; the properties expected from it are the ones
// with_long_collection adds.
const std::vector<std::uint8_t> kLongCollection = {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01,
                                                   0x85, 0x11, 0x75, 0x08, 0x95, 0x13, 0x09,
                                                   0x02, 0x81, 0x00, 0x91, 0x00, 0xC0};

// One parameterised case: a display name, the sysfs facts given to hidraw_properties, and the
// exact map expected back.
struct UeventCase {
    const char* name;
    HidrawSysfsFacts facts;
    HidPropertyMap expected;
};

// Adds the usage pair and report sizes expected for kLongCollection to a base map, so the cases
// sharing it list only the uevent-derived keys.
HidPropertyMap with_long_collection(HidPropertyMap properties) {
    properties[kIOHIDDeviceUsagePairsKey] = HidUsagePairs{{0xFF00, 2}};
    properties[kIOHIDMaxInputReportSizeKey] = 20L;
    properties[kIOHIDMaxOutputReportSizeKey] = 20L;
    properties[kIOHIDMaxFeatureReportSizeKey] = 0L;
    return properties;
}

// Lets gtest print a failing parameter as its case name rather than as raw bytes.
void PrintTo(const UeventCase& c, std::ostream* out) {
    *out << c.name;
}

class HidrawPropertiesTest : public ::testing::TestWithParam<UeventCase> {};

TEST_P(HidrawPropertiesTest, GivesTheManagersKeysAndNoOthers) {
    // Compares whole maps, so any extra or missing key fails, not just a wrong value.
    EXPECT_EQ(hidraw_properties(GetParam().facts), GetParam().expected);
}

// Usb takes the product from the trimmed product fact over HID_NAME, reads "1211" as hex 0x1211,
// and keeps HID_UNIQ as the serial. The Bluetooth cases have empty product and version facts, so
// HID_NAME is used and no version key appears. A valid HID_UNIQ there becomes a lowercase,
// dash-separated address, and an invalid one adds no key. The flag turns bus 0005 into "Bluetooth
// Low Energy". Bus 0018 becomes transport "24", its decimal value. The short descriptor adds no
// usage or size keys.
INSTANTIATE_TEST_SUITE_P(
    Uevents, HidrawPropertiesTest,
    ::testing::Values(
        UeventCase{
            "Usb",
            {"DRIVER=hid-generic\nHID_ID=0003:0000046D:0000C52B\nHID_NAME=Maker Receiver\nHID_UNIQ=ABC123\n",
             "USB Receiver\n", "1211\n", false, kLongCollection},
            with_long_collection({{kIOHIDVendorIDKey, 0x046DL},
                                  {kIOHIDProductIDKey, 0xC52BL},
                                  {kIOHIDTransportKey, std::string("USB")},
                                  {kIOHIDProductKey, std::string("USB Receiver")},
                                  {kIOHIDVersionNumberKey, 0x1211L},
                                  {kIOHIDSerialNumberKey, std::string("ABC123")}})},
        UeventCase{"ClassicBluetooth",
                   {"HID_ID=0005:0000046D:0000B023\nHID_NAME=Maker Mouse\nHID_UNIQ=AA:bb:0c:1d:2E:3f\n",
                    {},
                    {},
                    false,
                    kLongCollection},
                   with_long_collection({{kIOHIDVendorIDKey, 0x046DL},
                                         {kIOHIDProductIDKey, 0xB023L},
                                         {kIOHIDTransportKey, std::string("Bluetooth")},
                                         {kIOHIDProductKey, std::string("Maker Mouse")},
                                         {kIOHIDDeviceAddressKey, std::string("aa-bb-0c-1d-2e-3f")}})},
        UeventCase{"LowEnergyUnderUhidWithoutAddress",
                   {"HID_ID=0005:0000046D:0000B023\nHID_NAME=Maker Keys\nHID_UNIQ=not-an-address\n",
                    {},
                    {},
                    true,
                    kLongCollection},
                   with_long_collection({{kIOHIDVendorIDKey, 0x046DL},
                                         {kIOHIDProductIDKey, 0xB023L},
                                         {kIOHIDTransportKey, std::string("Bluetooth Low Energy")},
                                         {kIOHIDProductKey, std::string("Maker Keys")}})},
        UeventCase{"OtherBusMalformedDescriptor",
                   {"HID_ID=0018:0000046D:00004321\nHID_NAME=I2C thing\n", {}, {}, false, {0xA1, 0x01}},
                   {{kIOHIDVendorIDKey, 0x046DL},
                    {kIOHIDProductIDKey, 0x4321L},
                    {kIOHIDTransportKey, std::string("24")},
                    {kIOHIDProductKey, std::string("I2C thing")}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HidrawRegistryPathTest, DropsTheInstanceSoAPortKeepsItsPathButKeepsUserSpaceDevicesWhole) {
    const struct {
        const char* real;
        const char* expected;
    } cases[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:046D:C52B.0003",
         "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:046D:C52B"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:046D:C52B.0007",
         "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/0003:046D:C52B"},
        {"/sys/devices/virtual/misc/uhid/0005:046D:B023.0005",
         "/sys/devices/virtual/misc/uhid/0005:046D:B023.0005"},
        {"/sys/devices/virtual/misc/uhid/0005:046D:B023.0006",
         "/sys/devices/virtual/misc/uhid/0005:046D:B023.0006"},
        {"/sys/devices/platform/no-instance", "/sys/devices/platform/no-instance"},
    };
    // Both .0003 and .0007 under one USB interface give the same path. Paths under the uhid node,
    // and paths without a dotted suffix, come back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.real);
        EXPECT_EQ(hidraw_registry_path(c.real), c.expected);
    }
}

TEST(HidrawMatchingTest, NeedsTheVendorAndOnePairInCommon) {
    // The device has vendor 0x046D and two usage pairs. A rule passes when its vendor matches and
    // either it lists no pairs or one of its pairs matches. A nullopt usage accepts any usage on
    // that page, and an empty rule list accepts every device.
    const HidPropertyMap device = {
        {kIOHIDVendorIDKey, 0x046DL},
        {kIOHIDDeviceUsagePairsKey, HidUsagePairs{{0x01, 0x02}, {0xFF43, 0x0204}}}};
    const struct {
        const char* name;
        std::vector<HidMatching> rules;
        bool matches;
    } cases[] = {
        {"no rules", {}, true},
        {"page without usage", {{0x046D, {{0xFF00, 2}, {0xFF43, std::nullopt}}}}, true},
        {"exact pair", {{0x046D, {{0x01, 0x02}}}}, true},
        {"other usage", {{0x046D, {{0xFF43, 0x0202}}}}, false},
        {"other vendor", {{0x1234, {{0x01, 0x02}}}}, false},
        {"second rule", {{0x1234, {{0x01, 0x02}}}, {0x046D, {{0xFF43, std::nullopt}}}}, true},
        {"vendor alone", {{0x046D, {}}}, true},
        {"other vendor alone", {{0x1234, {}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matches_any(c.rules, device), c.matches);
    }
    // A device with no usage-pairs key fails a rule that requires a pair, even when the vendor
    // matches.
    EXPECT_FALSE(matches_any({{0x046D, {{0x01, 0x02}}}}, {{kIOHIDVendorIDKey, 0x046DL}}));
}

// Errors listed with a fixed code get that code, with EACCES and EPERM sharing one. The unlisted
// ones, ENODEV and ENOSPC here, come back as 0xE0000000 plus the errno, so the errno can still be
// read from the low bits.
TEST(ErrnoIOReturnTest, KernelErrorsWithAHidMeaningGetItsCodeOthersStayReadable) {
    const struct {
        int error;
        IOReturn code;
    } cases[] = {
        {EAGAIN, 0xE00002D8},
        {ETIMEDOUT, 0xE00002ED},
        {EPIPE, 0xE000404F},
        {EBUSY, 0xE00002C5},
        {EACCES, 0xE00002E2},
        {EPERM, 0xE00002E2},
        {EIO, 0xE00002CA},
        {EBADF, 0xE00002CD},
        {ENODEV, 0xE0000000 + ENODEV},
        {ENOSPC, 0xE0000000 + ENOSPC},
    };
    for (const auto& c : cases) {
        // Labels a failure with the errno value, since the case array carries no name.
        SCOPED_TRACE(c.error);
        EXPECT_EQ(io_return_from_errno(c.error), c.code);
    }
}

} // namespace hidraw_node_test
} // namespace platform::iokit
