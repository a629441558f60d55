#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/update/SupportedDevices.h"

namespace testsupport {

// The firmware catalogue of the wizard's tests: a few rows with product ids from the range kept for
// tests, whose images are small files in a folder of the test's. Each image holds its own path, so a
// test sees which image reached the update API; a "missing" image names a file that is not there.
class WizardCatalogue {
public:
    // A keyboard with a main image only; its tool firmware is MPK 1.5.0.
    static constexpr unsigned kKeyboard = 0xFFC0;
    // A mouse with a soft-device image too, known also by a second product id.
    static constexpr unsigned kSoftDevice = 0xFFC1;
    static constexpr unsigned kSoftDeviceSecondPid = 0xFFD1;
    // A row known only by its second product id (its pid is 0).
    static constexpr unsigned kSecondPidOnly = 0xFFD2;
    // The first row of this id lacks its image, a later one has it.
    static constexpr unsigned kLaterImage = 0xFFC3;
    // Rows whose main image, soft-device image is missing.
    static constexpr unsigned kMissingImage = 0xFFC4;
    static constexpr unsigned kMissingSoftDevice = 0xFFC5;
    // A receiver with two signed rows of firmware major 0x12, for bootloader versions 1 and 2.
    static constexpr unsigned kReceiver = 0xFFC8;
    static constexpr unsigned kReceiverBootloader = 0xFFE8;
    // A receiver row without signature but with a second image, and rows with a missing HEX image,
    // signature, second image.
    static constexpr unsigned kSecondImageReceiver = 0xFFC9;
    static constexpr unsigned kMissingHexReceiver = 0xFFCA;
    static constexpr unsigned kMissingSignatureReceiver = 0xFFCB;
    static constexpr unsigned kMissingSecondImageReceiver = 0xFFCC;

    explicit WizardCatalogue(const std::filesystem::path& folder);

    std::shared_ptr<const SupportedDevices> supportedDevices() const { return m_catalogue; }
    // The first device row that carries `pid`, and every receiver row of `pid`, in table order.
    DeviceInfo device(unsigned pid) const;
    std::vector<ReceiverInfo> receivers(unsigned pid) const;

private:
    std::shared_ptr<const SupportedDevices> m_catalogue;
};

} // namespace testsupport
