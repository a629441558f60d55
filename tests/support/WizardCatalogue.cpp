/*
 * Builds the firmware catalogue for the wizard tests. An image folder writes each present image as
 * a file, and two builders fill the device and receiver tables. The constructor hands both tables
 * to one shared, read-only SupportedDevices. device and receivers then search those tables by
 * product id, keeping table order. A missing image is only a path, under a "missing-" prefix, that
 * is never written.
 */
#include "support/WizardCatalogue.h"

#include <fstream>

namespace testsupport {

namespace {

constexpr unsigned kKeyboardType = 2;
constexpr unsigned kMouseType = 3;

class ImageFolder {
public:
    explicit ImageFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {
        std::filesystem::create_directories(m_folder);
    }

    // Opens in binary mode and overwrites any earlier file of that name. It returns the same path
    // it wrote, so the row and the file agree.
    std::string present(const std::string& name) const {
        const std::string path = (m_folder / name).string();
        std::ofstream(path, std::ios::binary) << path;
        return path;
    }
    // Creates nothing. The "missing-" prefix keeps the name apart from any present one:
    // missing("main.dfu") never collides with present("main.dfu").
    std::string missing(const std::string& name) const { return (m_folder / ("missing-" + name)).string(); }

private:
    std::filesystem::path m_folder;
};

// Row order matters to device(), which returns the first match. For kLaterImage, that is the row
// whose later-1.dfu is missing, not the later-2.dfu row after it.
std::vector<DeviceInfo> deviceRows(const ImageFolder& images) {
    using C = WizardCatalogue;
    const FWInfo keyboardFw{"MPK", 1, 5, 0};
    const FWInfo mouseFw{"MPM", 0x15, 0, 0x110};
    const FWInfo softDeviceFw{"", 2, 3, 0x9F};
    const FWInfo noSoftDeviceFw{};
    return {
        {C::kKeyboard, 0, false, kKeyboardType, keyboardFw, noSoftDeviceFw, images.present("keyboard.dfu"),
         ""},
        {C::kSoftDevice, C::kSoftDeviceSecondPid, true, kMouseType, mouseFw, softDeviceFw,
         images.present("mouse.dfu"), images.present("mouse-sd.dfu")},
        {0, C::kSecondPidOnly, true, kMouseType, mouseFw, softDeviceFw, images.present("second.dfu"),
         images.present("second-sd.dfu")},
        {C::kLaterImage, 0, false, kKeyboardType, keyboardFw, noSoftDeviceFw, images.missing("later-1.dfu"),
         ""},
        {C::kLaterImage, 0, false, kKeyboardType, keyboardFw, noSoftDeviceFw, images.present("later-2.dfu"),
         ""},
        {C::kMissingImage, 0, false, kKeyboardType, keyboardFw, noSoftDeviceFw, images.missing("main.dfu"),
         ""},
        {C::kMissingSoftDevice, 0, true, kMouseType, mouseFw, softDeviceFw, images.present("nosd.dfu"),
         images.missing("nosd-sd.dfu")},
    };
}

std::vector<ReceiverInfo> receiverRows(const ImageFolder& images) {
    using C = WizardCatalogue;
    // Chooses the package type from the signature path alone. The kMissingSignatureReceiver row
    // passes a path that was never written, so it still gets PACKAGE_SIGNED_HEX.
    const auto row = [](unsigned pid, unsigned bootloaderPid, FWInfo bootloader, FWInfo fw, std::string image,
                        std::string signature, std::string second) {
        return ReceiverInfo{pid,
                            bootloaderPid,
                            std::move(bootloader),
                            std::move(fw),
                            {},
                            signature.empty() ? PACKAGE_HEX : PACKAGE_SIGNED_HEX,
                            std::move(image),
                            std::move(signature),
                            std::move(second)};
    };
    const FWInfo bootloader1{"BL", 4, 1, 7};
    const FWInfo bootloader2{"BL", 4, 2, 8};
    return {
        row(C::kReceiver, C::kReceiverBootloader, bootloader1, {"RQR", 0x12, 0x0A, 0x2B}, images.present("r1.hex"),
            images.present("r1.pkcs1"), ""),
        row(C::kReceiver, C::kReceiverBootloader, bootloader2, {"RQR", 0x12, 0x0B, 0x31}, images.present("r2.hex"),
            images.present("r2.pkcs1"), ""),
        row(C::kSecondImageReceiver, 0, bootloader1, {"RQR", 0x24, 1, 0x10}, images.present("s.hex"), "",
            images.present("s-bl.hex")),
        row(C::kMissingHexReceiver, 0, bootloader1, {"RQR", 0x24, 1, 0x10}, images.missing("h.hex"), "", ""),
        row(C::kMissingSignatureReceiver, 0, bootloader1, {"RQR", 0x24, 1, 0x10}, images.present("g.hex"),
            images.missing("g.pkcs1"), ""),
        row(C::kMissingSecondImageReceiver, 0, bootloader1, {"RQR", 0x24, 1, 0x10}, images.present("b.hex"), "",
            images.missing("b-bl.hex")),
    };
}

} // namespace

WizardCatalogue::WizardCatalogue(const std::filesystem::path& folder) {
    const ImageFolder images(folder);
    // Every image file is written while the rows are built, before the catalogue exists. Later
    // callers share this one const catalogue through supportedDevices().
    m_catalogue = std::make_shared<const SupportedDevices>(deviceRows(images), receiverRows(images));
}

// A row matches on either its pid or its secondPid. For example, kSoftDeviceSecondPid finds the
// kSoftDevice row.
DeviceInfo WizardCatalogue::device(unsigned pid) const {
    for (const DeviceInfo& row : m_catalogue->getSupportedDevices()) {
        if (row.pid == pid || row.secondPid == pid) {
            return row;
        }
    }
    // Returns a value-initialised DeviceInfo when no row carries the id.
    return {};
}

// Matches pid only, never secondPid. kReceiver yields two rows, bootloader 1 then 2; an unknown id
// yields an empty vector.
std::vector<ReceiverInfo> WizardCatalogue::receivers(unsigned pid) const {
    std::vector<ReceiverInfo> rows;
    for (const ReceiverInfo& row : m_catalogue->getSupportedReceivers()) {
        if (row.pid == pid) {
            rows.push_back(row);
        }
    }
    return rows;
}

} // namespace testsupport
