// The main of every test executable: the whole process sees a temporary home folder, so that no
// test reads or writes the real one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TemporaryHome.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testsupport::TemporaryHome home;
    return RUN_ALL_TESTS();
}
