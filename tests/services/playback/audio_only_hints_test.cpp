/*
 * Checks the rules that tell a sound-only stream from one with a picture, and an endless radio
 * stream from a finite file. The evidence comes from the first bytes, the response headers, the
 * full length worked out from those headers, and the tracks and picture size the engine reports.
 * Each function gets plain values, so no server or player runs here. The table tests name their
 * rows through SCOPED_TRACE, so a failed check shows which row it came from.
 */
#include "services/playback/audio_only_hints.h"
#include "services/playback/playback_engine.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(AudioOnlyHints, MpegAudioBytes) {
    // Takes ints and casts them one by one, because values such as 0xFF do not fit a signed char
    // and would be a narrowing error in a list of chars.
    const auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (int v : values)
            out.append(char(v));
        return out;
    };
    EXPECT_FALSE(bytesLookLikeMpegAudio({}));
    EXPECT_TRUE(bytesLookLikeMpegAudio("ID3\x04"));
    EXPECT_FALSE(bytesLookLikeMpegAudio("ID"));
    // A frame sync is 0xFF followed by a byte whose top three bits are set: 0xF3 & 0xE0 gives 0xE0
    // and passes, 0xC0 & 0xE0 gives 0xC0 and fails.
    EXPECT_TRUE(bytesLookLikeMpegAudio(bytes({0xFF, 0xF3})));
    EXPECT_FALSE(bytesLookLikeMpegAudio(bytes({0xFF})));
    EXPECT_FALSE(bytesLookLikeMpegAudio(bytes({0xFF, 0xC0})));
    // Sync at 62 is found; at 63 it is past the 64-byte window.
    EXPECT_TRUE(bytesLookLikeMpegAudio(QByteArray(62, '\0') + bytes({0xFF, 0xE0})));
    // The pair sits at indexes 63 and 64, so its second byte lies outside the window although its
    // first is still inside.
    EXPECT_FALSE(bytesLookLikeMpegAudio(QByteArray(63, '\0') + bytes({0xFF, 0xE0})));
}

TEST(AudioOnlyHints, ProbedResponses) {
    struct Case {
        const char *name;
        ResponseHeaderList headers;
        QByteArray bytes;
        // Handed over separately from the headers; both nullopt and 0 mean that the length is
        // unknown.
        std::optional<std::int64_t> total;
        bool endless;
    };
    const Case cases[] = {
        {"icy header with a length", {{"ICY-Name", "Jazz"}, {"Content-Length", "100"}}, {}, 100, true},
        {"audio type without length", {{"Content-Type", "audio/mpeg; charset=x"}}, {}, std::nullopt, true},
        {"audio type with length", {{"Content-Type", "audio/mpeg"}}, {}, 4'000'000, false},
        {"audio type as sent, case kept", {{"content-type", "Audio/mpeg"}}, {}, std::nullopt, false},
        {"mpeg bytes without type", {}, "ID3xyz", std::nullopt, true},
        {"zero length counts as unknown", {{"Content-Type", "audio/aac"}}, {}, 0, true},
        {"video", {{"Content-Type", "video/mp2t"}}, {}, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An icy header makes the stream endless even with a known length of 100. An audio type or
        // MPEG bytes do so just when the length is unknown.
        EXPECT_EQ(looksLikeInfiniteAudioStream(c.bytes, c.total, c.headers), c.endless);
    }
    // With the header sent twice the later value wins, and its outer spaces are trimmed.
    EXPECT_EQ(icyNameFromHeaders({{"icy-name", "x"}, {"Icy-Name", "  Radio One "}}), QString("Radio One"));
    EXPECT_EQ(icyNameFromHeaders({{"icy-name", "  "}}), std::nullopt);
    EXPECT_EQ(icyNameFromHeaders({}), std::nullopt);
}

TEST(AudioOnlyHints, FullContentLength) {
    struct Case {
        const char *name;
        ResponseHeaderList headers;
        int status;
        std::optional<std::int64_t> total;
    };
    const Case cases[] = {
        {"range total", {{"Content-Range", "bytes 0-99/5000"}, {"Content-Length", "100"}}, 206, 5000},
        {"range total with trailing space", {{"content-range", "bytes 0-99/5000  "}}, 206, 5000},
        {"unknown total", {{"Content-Range", "bytes 0-99/*"}, {"Content-Length", "100"}}, 200, std::nullopt},
        {"partial without range", {{"Content-Length", "100"}}, 206, std::nullopt},
        {"plain length", {{"Content-Length", "4000000"}}, 200, 4'000'000},
        {"zero length", {{"Content-Length", "0"}}, 200, std::nullopt},
        {"garbage length", {{"Content-Length", "abc"}}, 200, std::nullopt},
        {"nothing", {}, 200, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The total in Content-Range outranks Content-Length, which for a partial answer is the
        // size of the part: 100 of 5000. A total of "*" yields no length and does not fall back to
        // the 100.
        EXPECT_EQ(fullContentLength(c.headers, c.status), c.total);
    }
}

TEST(AudioOnlyHints, EngineReadings) {
    EngineTracks audioOnly;
    // "auto" and "no" are choices rather than real tracks, so a list holding just these two counts
    // as nothing reported.
    audioOnly.video = {{"auto"}, {"no"}};
    audioOnly.audio = {{"auto"}, {"no"}, {"1", "", "en", "aac"}};
    EngineTracks sizedVideo = audioOnly;
    sizedVideo.video.append({"1", "", 1280, 720});
    EngineTracks unsizedVideo = audioOnly;
    unsizedVideo.video.append({"1", "", 0, 0});
    EngineTracks nothing;
    nothing.video = {{"auto"}, {"no"}};

    struct Case {
        const char *name;
        int width, height;
        const EngineTracks &tracks;
        bool live, audio;
    };
    const Case cases[] = {
        {"audio track only", 0, 0, audioOnly, false, true},
        {"picture size", 640, 360, audioOnly, false, false},
        {"sized video track", 0, 0, sizedVideo, true, false},
        {"unsized video track with audio", 0, 0, unsizedVideo, false, true},
        {"live with nothing reported", 0, 0, nothing, true, true},
        {"vod with nothing reported", 0, 0, nothing, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A picture size or a sized video track rules out audio only, even when live. A 0x0 video
        // track does not, and with no real track the live flag decides.
        EXPECT_EQ(demuxerLooksAudioOnly(c.width, c.height, c.tracks, c.live), c.audio);
    }
}
