/*
 * Checks how the text of a player message decides what happens to it. Four predicates sort
 * messages into kinds, shouldSurfacePlayerError also weighs the playback state, and
 * isProtectedErrorMessage picks out protected streams. AudioDecodeErrorThrottle keeps a count and
 * times between calls, so its test is one timeline in which the order of calls matters.
 */
#include "services/playback/player_error_classification.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(PlayerErrorClassification, MessageKinds) {
    struct Case {
        const char *message;
        bool benign, codec, audioDecode, fatal;
    };
    // No row sets more than one flag, and the last three set none. HTTP 404 and 503 are fatal
    // while the redirect 302 is not. The audio device message also begins with "could not open",
    // yet it counts as neither a codec nor a stream failure.
    const Case cases[] = {
        {"Cannot seek in this stream.", true, false, false, false},
        {"--force-seekable=yes is set", true, false, false, false},
        {"File is NOT SEEKABLE", true, false, false, false},
        {"Could not open codec.", false, true, false, false},
        // A codec failure that also says "failed to open" stays a codec failure.
        {"Failed to open codec h264_cuvid", false, true, false, false},
        {"Error decoding audio.", false, false, true, false},
        {"Failed to open http://x/a.m3u8.", false, false, false, true},
        {"Unable to open file", false, false, false, true},
        {"tcp: Connection to tcp://10.0.0.1:80 failed: Connection timed out", false, false, false, true},
        {"Connection refused", false, false, false, true},
        {"http: HTTP error 404 Not Found", false, false, false, true},
        {"HTTP error 503 Service Unavailable", false, false, false, true},
        {"HTTP error 302 Found", false, false, false, false},
        {"could not open/initialize audio device -> no sound.", false, false, false, false},
        {"Failed to recognize file format.", false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const QString m = QString::fromUtf8(c.message);
        EXPECT_EQ(isBenignPlayerMessage(m), c.benign);
        EXPECT_EQ(isCodecOpenFailure(m), c.codec);
        EXPECT_EQ(isAudioDecodeError(m), c.audioDecode);
        EXPECT_EQ(isFatalStreamOpenFailure(m), c.fatal);
    }
}

TEST(PlayerErrorClassification, WhatSurfaces) {
    struct Case {
        const char *message;
        bool awaitingInitial, playing, surfaces;
    };
    // Blank and seek messages stay hidden even while the initial open is awaited, and a failed
    // stream open shows even during playback. Codec and audio decode failures are hidden while
    // something plays and shown when nothing does. The audio device message is hidden just when
    // playback runs and no initial open is awaited.
    const Case cases[] = {
        {"   ", true, false, false},
        {"not seekable", true, false, false},
        {"force-seekable", true, false, false},
        {"http: HTTP error 404 Not Found", false, true, true},
        {"tcp: Connection to tcp://127.0.0.1:9 failed: Connection refused", false, true, true},
        {"Could not open/initialize audio device -> no sound.", true, true, true},
        {"Could not open/initialize audio device -> no sound.", false, false, true},
        {"Could not open/initialize audio device -> no sound.", false, true, false},
        {"Could not open codec.", true, true, false},
        {"Could not open codec.", true, false, true},
        {"Error decoding audio.", true, true, false},
        {"Error decoding audio.", false, false, true},
        {"Something odd", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(shouldSurfacePlayerError(QString::fromUtf8(c.message), c.awaitingInitial, c.playing),
                  c.surfaces);
    }
}

TEST(AudioDecodeErrorThrottle, LogsEveryFiveSecondsAndPausesAtTwelvePerWindow) {
    AudioDecodeErrorThrottle throttle;
    std::int64_t now = 1'000;
    auto first = throttle.note(now, true);
    EXPECT_EQ(first.count, 1);
    EXPECT_TRUE(first.log);
    EXPECT_FALSE(first.pause);
    // Times are in milliseconds. 4999 after the last log is too soon and exactly 5000 is enough.
    // The unlogged error still counts, so these two calls are errors 2 and 3, and the loop below
    // adds 4 to 11.
    EXPECT_FALSE(throttle.note(now + 4'999, true).log);
    EXPECT_TRUE(throttle.note(now + 5'000, true).log);
    // Errors while not playing count on without pausing.
    for (int i = 4; i <= 11; ++i)
        EXPECT_FALSE(throttle.note(now + 6'000, false).pause);
    EXPECT_EQ(throttle.count(), 11);
    // The twelfth error arrives while playing, so it asks for a pause, and that sets the count
    // back to zero.
    const auto twelfth = throttle.note(now + 7'000, true);
    EXPECT_EQ(twelfth.count, 12);
    EXPECT_TRUE(twelfth.pause);
    EXPECT_EQ(throttle.count(), 0);

    // A new window opens more than 120 s after the last one began.
    now += 7'000;
    // The pause began a new window at the present value of now. An error exactly 120000 ms later
    // still belongs to it and is its first. One millisecond more opens another window, so the
    // count is 1 again, and the error after that makes it 2.
    EXPECT_EQ(throttle.note(now + 120'000, true).count, 1);
    EXPECT_EQ(throttle.note(now + 120'001, true).count, 1);
    EXPECT_EQ(throttle.note(now + 120'002, true).count, 2);

    throttle.reset();
    // reset forgets the last log time as well as the count: this error comes 1 ms after the
    // previous one and is still logged.
    const auto afterReset = throttle.note(now + 120'003, true);
    EXPECT_EQ(afterReset.count, 1);
    EXPECT_TRUE(afterReset.log);
}

TEST(PlayerErrorClassification, ProtectedStreams) {
    // The word "drm" is found in any letter case and may be bounded by brackets, a hyphen or the
    // end of the text. Blank and empty messages are not protected.
    const std::pair<const char *, bool> cases[] = {
        {"Widevine license request failed", true},
        {"WIDEVINE", true},
        {"stream uses SAMPLE-AES", true},
        {"Failed to decrypt segment", true},
        {"no key available for track 1", true},
        {"unsupported encryption scheme 'cbcs'", true},
        {"[DRM] playback refused", true},
        {"drm", true},
        {"drm-protected", true},
        {"This stream is DRM-protected and cannot be played in KIVO.", true},
        // "drm" inside a longer word is not a DRM failure.
        {"hydrmotor unavailable", false},
        {"drmx failure", false},
        {"HTTP error 404 Not Found", false},
        {"   ", false},
        {"", false},
    };
    for (const auto &[message, expected] : cases)
        EXPECT_EQ(isProtectedErrorMessage(QString::fromUtf8(message)), expected) << message;
}
