// The response-cache file of devio::Device over the simulated device: its name and text, and what
// a damaged file counts as.

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace {

constexpr const char* kEntry = "\t<command cmd=\"10FF000A000300\" rsp=\"11FF000A02010000000000000000000000000000\"/>\n";

std::string cacheText(const std::string& firmware, const std::string& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cache fw=\"" + firmware + "\" path=\"sim://hidpp/0\"";
    return text + (entries.empty() ? "/>\n" : ">\n" + entries + "</cache>\n") + "\n";
}

class DeviceResponseCacheTest : public DeviceFixture {
protected:
    void SetUp() override {
        folder = std::filesystem::path(std::getenv("HOME")) / "cache";
        std::filesystem::create_directories(folder);
        config.pid = 0xABC; // below 0x1000: three digits in the name
        make(config);
    }

    // The device's own file: the product id, "_", the SHA-256 of its path.
    static std::string ownName() {
        const std::string path = "sim://hidpp/0";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(path.data(), path.size(), digest, &length, EVP_sha256(), nullptr);
        std::string name = "ABC_";
        for (unsigned int i = 0; i < length; ++i) {
            name += "0123456789abcdef"[digest[i] >> 4];
            name += "0123456789abcdef"[digest[i] & 0xF];
        }
        return name + ".xml";
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Loads `text` as the device's file (named as the device names it), removes it and has the timer
    // write it again: what the file then holds.
    std::string roundTrip(const std::string& text) {
        own = folder / ownName();
        std::ofstream(own) << text;
        device->persistent_data_directory(folder.string() + "/");
        std::filesystem::remove(own);
        writeTimer();
        return read(own);
    }

    void writeTimer() {
        clock->timer(devio::Device::kCacheWriteTimer)->fireWithId(devio::Device::kCacheWriteTimer);
        device->paths_async().get(); // the write ran on the job queue before this
    }

    testsupport::SimConfig config;
    std::filesystem::path folder;
    std::filesystem::path own;
};

TEST_F(DeviceResponseCacheTest, FileIsReadAndWrittenBackByteForByteAndADamagedOneCountsAsMissing) {
    struct Case {
        const char* name;
        std::string file;
        std::string written; // empty: the device had no firmware string to write
    };
    const Case cases[] = {
        {"one entry", cacheText("0MPM12050042", kEntry), cacheText("0MPM12050042", kEntry)},
        {"no entry", cacheText("0MPM12050042", ""), cacheText("0MPM12050042", "")},
        {"not well-formed", "<cache fw=\"0MPM\"><command", ""},
        {"no fw", "<cache path=\"p\"/>", ""},
        {"no rsp", "<cache fw=\"0MPM\"><command cmd=\"10FF000A\"/></cache>", ""},
        {"odd value", "<cache fw=\"0MPM\"><command cmd=\"10FF000A0\" rsp=\"10FF000A\"/></cache>", ""},
        {"not hex", "<cache fw=\"0MPM\"><command cmd=\"10FF000G\" rsp=\"10FF000A\"/></cache>", ""},
        {"too short", "<cache fw=\"0MPM\"><command cmd=\"10FF00\" rsp=\"10FF000A\"/></cache>", ""},
        {"empty value", "<cache fw=\"0MPM\"><command cmd=\"\" rsp=\"10FF000A\"/></cache>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Nothing of a damaged file is loaded, its firmware string neither: nothing to write.
        EXPECT_EQ(roundTrip(c.file), c.written);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), c.written.empty() ? 0 : 1);
        make(config);
    }
}

} // namespace
} // namespace devicetest
