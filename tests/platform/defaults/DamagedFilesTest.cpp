// Damaged files are told once per file per run, to a listener that may come late and may itself
// read files.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/defaults/DamagedFiles.h"

namespace damaged_files_test {

using platform::DamagedFiles;

// The files of these cases are never made: only their names are told. The process-wide record
// keeps them, so each case names its own.
class DamagedFilesTest : public ::testing::Test {
protected:
    ~DamagedFilesTest() override { DamagedFiles::instance().set_listener({}); }

    void listen() {
        DamagedFiles::instance().set_listener([this](const std::string& file, const std::string& fault) {
            told.push_back(file + ": " + fault);
        });
    }

    std::vector<std::string> told;
};

TEST_F(DamagedFilesTest, EachFileIsToldOnceAndReportsWaitForTheListener) {
    DamagedFiles& files = DamagedFiles::instance();
    files.report("/waiting/a.plist", "not well-formed");
    files.report("/waiting/a.plist", "not well-formed");
    files.report("/waiting/b.plist", "larger than 4194304 bytes");
    EXPECT_TRUE(told.empty());
    listen();
    files.report("/waiting/a.plist", "some other fault");
    files.report("/waiting/c.plist", "no plist of one dictionary");
    EXPECT_EQ(told, (std::vector<std::string>{"/waiting/a.plist: not well-formed",
                                              "/waiting/b.plist: larger than 4194304 bytes",
                                              "/waiting/c.plist: no plist of one dictionary"}));
}

// The application's log reads its own settings inside its first line: a damaged settings file found
// there is told once that line is written, never inside it.
TEST_F(DamagedFilesTest, AFileFoundWhileTheListenerRunsIsToldAfterItReturns) {
    std::vector<std::string> calls;
    DamagedFiles::instance().set_listener([&calls](const std::string& file, const std::string&) {
        calls.push_back("enter " + file);
        if (file == "/nested/outer.plist") {
            DamagedFiles::instance().report("/nested/inner.plist", "not well-formed");
        }
        calls.push_back("leave " + file);
    });
    DamagedFiles::instance().report("/nested/outer.plist", "not well-formed");
    EXPECT_EQ(calls, (std::vector<std::string>{"enter /nested/outer.plist", "leave /nested/outer.plist",
                                               "enter /nested/inner.plist", "leave /nested/inner.plist"}));
}

} // namespace damaged_files_test
