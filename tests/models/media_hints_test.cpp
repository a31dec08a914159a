/*
 * Checks the audio-only tag and the DRM pseudo header name, both of which are recognised
 * regardless of letter case.
 */
#include "models/media_hints.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(MediaHints, AudioOnlyTag) {
    EXPECT_TRUE(mediaTagsIndicateAudioOnly({"music", "  Audio-Only "}));
    EXPECT_TRUE(mediaTagsIndicateAudioOnly({"AUDIO-ONLY"}));
    // The whole tag has to match: a space for the hyphen or a longer word does not count.
    EXPECT_FALSE(mediaTagsIndicateAudioOnly({"audio only", "audio-only-ish"}));
    EXPECT_FALSE(mediaTagsIndicateAudioOnly({}));

    EXPECT_EQ(withAudioOnlyTag({}), QStringList{"audio-only"});
    EXPECT_EQ(withAudioOnlyTag({"music"}), (QStringList{"music", "audio-only"}));
    // An existing tag in another spelling is enough, so the list comes back unchanged and gains no
    // second tag.
    EXPECT_EQ(withAudioOnlyTag({" Audio-Only "}), QStringList{" Audio-Only "});
}

TEST(MediaHints, DrmPseudoHeader) {
    EXPECT_TRUE(isDrmPseudoHeader(u"x-kivo-drm"));
    EXPECT_TRUE(isDrmPseudoHeader(u"X-KIVO-DRM"));
    EXPECT_FALSE(isDrmPseudoHeader(u"X-Kivo-Drm2"));
    EXPECT_EQ(QString(kDrmPseudoHeader), QStringLiteral("X-Kivo-Drm"));
}
