// The Ostra host's settings file, read for the user's analytics consent.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzHome.h"
#include "app/OstraHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::home();
    static const std::string path = OstraHost::settingsFilePath();
    if (path.empty()) {
        return 0;
    }
    fuzzsupport::write_file(path, data, size);
    bool consent = false;
    QString error;
    OstraHost::readConsent(path, consent, error);
    return 0;
}
