/*
 * Tests the feature flag singleton and the singleton base it builds on. The fixture creates the
 * flags object before each test and destroys it after, so counts and definitions start fresh in
 * each test. is_enabled records one use per query under the flag's name, a definition from
 * add_feature_definition wins over the caller's default, and a later definition replaces an
 * earlier one. Hooked shows that a second create keeps the first instance and that shutdown and
 * destruction each run once.
 */
#include "kestr/util/src/feature_flags.h"

#include <gtest/gtest.h>

namespace feature_flags_test {

using kestr::util::feature_flags::features;
namespace names = kestr::util::feature_flag_names;

class FeatureFlags : public testing::Test {
protected:
    void SetUp() override { features::create_singleton(); }
    void TearDown() override { features::destroy_singleton(); }
    features& flags() { return *features::instance(); }
};

TEST_F(FeatureFlags, QueriesAreCountedButDefinitionChecksAreNot) {
    EXPECT_FALSE(flags().is_enabled(names::s_sentry_disabled, false));
    // The count is looked up by the plain name, so names::s_sentry_disabled must equal
    // "sentry_disabled" or at() throws.
    EXPECT_EQ(flags().feature_flags_uses().at("sentry_disabled"), 1u);
    EXPECT_FALSE(flags().is_defined("sentry_disabled"));
    flags().is_enabled("sentry_disabled", false);
    EXPECT_EQ(flags().feature_flags_uses().at("sentry_disabled"), 2u);
}

TEST_F(FeatureFlags, DefinitionOverridesDefault) {
    flags().add_feature_definition("x", false);
    EXPECT_FALSE(flags().is_enabled("x", true));
    flags().add_feature_definition("x", true);
    EXPECT_TRUE(flags().is_enabled("x", false));
    EXPECT_EQ(flags().feature_flags(), (std::map<std::string, bool>{{"x", true}}));
}

struct Hooked : kestr::util::singleton<Hooked> {
    explicit Hooked(int value) : value(value) {}
    ~Hooked() override { ++destroyed; }
    void preform_startup() override { ++startups; }
    void preform_shutdown() override { ++shutdowns; }
    int value;
    static inline int startups = 0, shutdowns = 0, destroyed = 0;
};

TEST(Singleton, CreatesOnceAndRunsHooksAroundItsLife) {
    Hooked::create_singleton(1);
    Hooked::create_singleton(2);
    ASSERT_NE(Hooked::instance(), nullptr);
    EXPECT_EQ(Hooked::instance()->value, 1);
    EXPECT_EQ(Hooked::startups, 1);
    Hooked::destroy_singleton();
    EXPECT_EQ(Hooked::instance(), nullptr);
    EXPECT_EQ(Hooked::shutdowns, 1);
    EXPECT_EQ(Hooked::destroyed, 1);
    Hooked::destroy_singleton();
    EXPECT_EQ(Hooked::destroyed, 1);
}

} // namespace feature_flags_test
