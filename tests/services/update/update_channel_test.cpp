/*
 * Checks how a channel name is read, which manifest address follows from it, and which channel the
 * build itself carries.
 */
#include "services/update/update_channel.h"

#include <gtest/gtest.h>

using namespace kivo;

// Blanks and case are ignored, and an unknown word such as nightly gives stable, not an error.
TEST(UpdateChannel, ParsesDevWordsAndFallsBackToStable) {
    const struct {
        const char *text;
        UpdateChannel want;
    } cases[] = {
        {"dev", UpdateChannel::dev},        {"  Development ", UpdateChannel::dev},
        {"DEV", UpdateChannel::dev},        {"STABLE", UpdateChannel::stable},
        {"main", UpdateChannel::stable},    {"", UpdateChannel::stable},
        {"nightly", UpdateChannel::stable},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseUpdateChannel(QString::fromUtf8(c.text)), c.want) << c.text;
    EXPECT_EQ(updateChannelName(UpdateChannel::dev), "dev");
    EXPECT_EQ(updateChannelName(UpdateChannel::stable), "stable");
}

TEST(UpdateChannel, ManifestUrlDropsTrailingSlashes) {
    // Both slashes are dropped before the path is added. Dev has its own folder, while stable sits
    // at the root.
    EXPECT_EQ(manifestUrl(UpdateChannel::dev, "https://u.example//"), "https://u.example/dev/latest.json");
    EXPECT_EQ(manifestUrl(UpdateChannel::stable, "https://u.example"), "https://u.example/latest.json");
}

TEST(UpdateChannel, BakedChannelNeedsANonBlankName) {
    EXPECT_FALSE(bakedUpdateChannelOf("   ").has_value());
    EXPECT_EQ(bakedUpdateChannelOf("dev"), UpdateChannel::dev);
    // These two take no argument, so they pass only when the tests are built with the dev channel.
    EXPECT_EQ(bakedUpdateChannel(), UpdateChannel::dev);
    EXPECT_EQ(buildUpdateChannel(), UpdateChannel::dev);
}
