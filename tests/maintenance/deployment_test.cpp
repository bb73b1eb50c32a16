/*
 * Tests the short fingerprint of an update key, the notice that development builds write with it,
 * and the default timing of update checks.
 */
#include "maintenance/deployment.h"

#include <gtest/gtest.h>

#include "maintenance/loopback.h"
#include "maintenance/update.h"

namespace nivora {
namespace {

std::string fixture(const char* name) {
    return test::read_text(std::string(NIVORA_TEST_DATA_DIR) + "/fixtures/" + name);
}

TEST(Deployment, DevelopmentBuildsNameTheirUpdateKeyInTheLog) {
    // SHA-256 of the fixture key's 32 raw bytes, computed outside the program.
    const std::string fingerprint = "170eea1fcb4c7ed2";
    const std::string pem = fixture("dev-update-public.pem");
    EXPECT_EQ(update_key_fingerprint(pem), fingerprint);
    // A differently wrapped PEM of the same key gives the same fingerprint, so only the key bytes
    // count, not the PEM text.
    EXPECT_EQ(update_key_fingerprint(fixture("dev-update-public-rewrapped.pem")), fingerprint);
    EXPECT_NE(update_key_fingerprint(fixture("other-update-public.pem")), fingerprint);
    EXPECT_EQ(update_key_fingerprint("no key"), std::nullopt);

    // The last field is the release flag; the five empty strings play no part in the notice.
    Deployment development{"", "", "", "", "", pem, false};
    EXPECT_EQ(development_build_notice(development),
              "development build, update key " + fingerprint);
    Deployment release{"", "", "", "", "", pem, true};
    EXPECT_EQ(development_build_notice(release), std::nullopt);
    EXPECT_EQ(development_build_notice(deployment()).has_value(), !deployment().release);
}

TEST(Deployment, TheFirstUpdateCheckComesTwoMinutesAfterStartUp) {
    // Only the update test's own build shortens the wait; this build keeps the default.
    EXPECT_EQ(deployment().update_first_check_seconds, 120);
    EXPECT_EQ(default_update_config().first_check_delay, seconds(120));
    // Six hours is 21600 seconds between later checks.
    EXPECT_EQ(default_update_config().check_interval, seconds(6 * 60 * 60));
}

}  // namespace
}  // namespace nivora
