#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/legacy/FSRepository.h"
#include "app/legacy/FirmwareRepository.h"

namespace testsupport {

// A firmware repository for the older engine's worker that offers one image, named by the test,
// whatever version it is asked about, and loads files as the one on the file system does. It keeps
// the questions it was asked. The worker asks it while a DFUFactory::TestRepository holds it.
class ScriptedFirmwareRepository : public legacy::FirmwareRepository {
public:
    struct Question {
        std::string version; // the version asked about, as its text
        legacy::UpgradeType type;
        bool operator==(const Question&) const = default;
    };

    // Offers the image at `file` as firmware `version` (a "%s_%03x_%03x_%05x" text).
    ScriptedFirmwareRepository(std::string file, std::string version)
        : m_file(std::move(file)), m_version(std::move(version)) {}

    int IsFirmwareUpgradeAvailable(legacy::FirmwareVersion current, legacy::SFirmware* out,
                                   legacy::UpgradeType type) override {
        {
            std::lock_guard lock(m_mutex);
            m_questions.push_back({current.Text(), type});
        }
        out->version = legacy::FirmwareVersion(m_version.c_str());
        legacy::CopyField(out->file, m_file);
        return 1;
    }
    ML_STATUS GetFirmware(legacy::SFirmware* firmware) override { return m_files.GetFirmware(firmware); }

    std::vector<Question> questions() const {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }

private:
    const std::string m_file;
    const std::string m_version;
    legacy::FSRepository m_files{""};
    mutable std::mutex m_mutex;
    std::vector<Question> m_questions; // guarded by m_mutex
};

} // namespace testsupport
