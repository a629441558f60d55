/*
 * Tests how the storage password is created and kept in secure storage, and how it reaches the
 * library. The first start-up stores random bytes once, and later start-ups reuse them without
 * writing. Stores replace a value only when asked. Each test installs a fresh in-memory keychain
 * and removes it in TearDown. Each test then checks the result on disk: a saved event file starts
 * with the enciphered frame's "SEFH" when a password reached the cipher, and with plain JSON when
 * it did not.
 */
#include "vorlat/encryption/vorlat_encryption_password.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "kestr/util/src/secure_storage.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/logger/LogCapture.h"
#include "support/TemporaryHome.h"
#include "support/VorlatFixture.h"
#include "vorlat/aggregator/serialized_analytic_event_data.h"

namespace vorlat_encryption_password_test {

using kestr::vorlat::option_flag;
using kestr::vorlat::vorlat_client;
using kestr::vorlat::vorlat_event;
using kestr::vorlat::aggregator::analytic_event_data;
using kestr::vorlat::aggregator::serialized_analytic_event_data;
using kestr::vorlat::encryption::vorlat_encryption_password;
using platform::keychain::MemoryKeychain;
using thekogans::util::SecureBuffer;

// Account name under which `stored` reads the password back from secure storage.
constexpr const char* kAccount = "qeftanukorivesplamgobuthenxicradwylopemsatuvirkongleshabatrimoqu";
// A 64-character group id, used as the folder name for saved event files.
const std::string kGroup(64, 'a');
constexpr const char* kFileId = "0b5cbb8c-1f43-4c2a-9a55-0e6c1a4b7d10";

// Passes the length explicitly so that zero bytes inside the password survive the copy into the
// string.
std::string text_of(const SecureBuffer& buffer) {
    return {reinterpret_cast<const char*>(buffer.GetReadPtr()), buffer.GetDataAvailableForReading()};
}

// Advancing the write offset is what makes the copied bytes readable; without it, `text_of` would
// see an empty buffer.
SecureBuffer buffer_of(const std::string& text) {
    SecureBuffer buffer(text.size());
    std::copy(text.begin(), text.end(), buffer.GetWritePtr());
    buffer.AdvanceWriteOffset(text.size());
    return buffer;
}

class StoragePassword : public testsupport::VorlatFixture {
protected:
    // Installs this test's keychain, so the password code and `stored` both use the in-memory
    // store and the counts it keeps.
    void SetUp() override { platform::keychain::install_keychain(keychain); }
    void TearDown() override {
        // Uninstalls the keychain before the base teardown, so no later test sees this one's
        // stored values.
        platform::keychain::install_keychain(nullptr);
        VorlatFixture::TearDown();
    }

    std::string stored() const {
        auto value = kestr::util::secure_storage(kAccount).value();
        return std::string(value.data(), value.size());
    }

    // What the application does at start-up: make sure of a password, then hand it to the library.
    void configure() {
        // `true` makes `retrieve_password` yield a password even on the first run; the tests below
        // show that it stores random bytes of password_length when none exists.
        vorlat_encryption_password password(true);
        vorlat_client::Instance().set_option_flag(option_flag::encryption_password,
                                                  text_of(password.retrieve_password()));
    }

    // The first bytes of the event file saved now.
    std::string saved_file_start() {
        vorlat_event event;
        event.category = "app";
        event.id = "run";
        event.timestamp = "2024-01-02T03:04:05Z";
        event.properties = "{}";
        serialized_analytic_event_data file(home.root().string(), kGroup, kFileId);
        file = analytic_event_data(event, nullptr, true);
        // A failed save would leave no file to read, so the save result is checked first.
        EXPECT_TRUE(file.get_last_save_result().first);
        std::ifstream in(boost::filesystem::path(home.root().string() + "/" + kGroup + "/" + kFileId + ".json").string(),
                         std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 4);
    }

    testsupport::TemporaryHome home;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
};

TEST_F(StoragePassword, FirstRunStoresRandomBytesLaterRunsReuseThem) {
    configure();
    const std::string first = stored();
    EXPECT_EQ(first.size(), vorlat_encryption_password::password_length);
    // Exactly one add on the first run: the random password was written once.
    EXPECT_EQ(keychain->add_calls(), 1);
    std::string option;
    ASSERT_TRUE(vorlat_client::Instance().get_option_flag(option_flag::encryption_password, option));
    EXPECT_EQ(option, first);

    configure();
    EXPECT_EQ(stored(), first);
    // The second `configure` found the stored value, so the total number of adds and updates stays
    // at 1.
    EXPECT_EQ(keychain->add_calls() + keychain->update_calls(), 1) << "nothing written again";
    EXPECT_EQ(saved_file_start(), "SEFH");
}

TEST_F(StoragePassword, StoreReplacesAValueOnlyWhenAskedTo) {
    vorlat_encryption_password password(false);
    ASSERT_TRUE(password.store_password(buffer_of("first"), false));
    // With replace set to false, an existing value is kept and the call reports false.
    EXPECT_FALSE(password.store_password(buffer_of("second"), false));
    EXPECT_EQ(stored(), "first");
    EXPECT_TRUE(password.store_password(buffer_of("second"), true));
    EXPECT_EQ(stored(), "second");
    EXPECT_EQ(text_of(password.retrieve_password()), "second");
}

TEST_F(StoragePassword, RefusedWritesAreAFailureAndFilesStayPlain) {
    thekogans::util::ScopedLogCapture kitLog;
    // Every keychain write fails with an I/O error, so no password can be stored.
    keychain->fail_with(platform::keychain::kIoError, MemoryKeychain::Calls::writes);
    vorlat_encryption_password password(false);
    EXPECT_FALSE(password.store_password(buffer_of("secret"), false));

    // `configure` goes on even though the store failed; the library logs "Initialization failed."
    // to the global subsystem at error level, and files are saved as plain JSON.
    configure();
    bool failed = false;
    for (const auto& entry : kitLog.sink().entries()) {
        failed = failed || (entry.subsystem == "global" && entry.level == thekogans::util::LoggerMgr::Error &&
                            entry.message == "Initialization failed.\n");
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(saved_file_start(), "{\"ev");
}

TEST_F(StoragePassword, PasswordStartingWithZeroStillEnciphers) {
    // A password of password_length bytes whose first byte is zero; a length taken up to the first
    // zero would be 0.
    std::string leading_zero(vorlat_encryption_password::password_length, 'k');
    leading_zero[0] = '\0';
    ASSERT_TRUE(vorlat_encryption_password(false).store_password(buffer_of(leading_zero), false));
    configure();
    EXPECT_EQ(stored(), leading_zero);
    // The zero-led password still reaches the cipher in full, so the saved file is enciphered.
    EXPECT_EQ(saved_file_start(), "SEFH");
}

} // namespace vorlat_encryption_password_test
