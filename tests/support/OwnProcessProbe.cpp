// An executable built with the main for cases that each need a process of their own; the test of
// the main runs it whole, listed and one case at a time.
#include <gtest/gtest.h>

TEST(ProbeFirst, Runs) {}
TEST(ProbeSecond, Runs) {}
