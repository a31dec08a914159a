/*
 * Checks the end-of-playback decision through a table of inputs with the expected verdict and
 * reason, and the choice of the known runtime on its own. Rows start from at(), which sets the
 * times, and those that need flags change them through with(). Comparing the reason as well makes
 * a row fail when the right verdict comes from the wrong rule.
 */
#include "services/playback/vod_end_decision.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono;

namespace {

struct EndCase {
    const char *name;
    VodEndInput input;
    bool finished;
    const char *reason;
};

// Without a catalogue runtime the field keeps the default of VodEndInput.
VodEndInput at(milliseconds position, milliseconds engine,
               std::optional<milliseconds> catalog = std::nullopt) {
    VodEndInput in;
    in.position = position;
    in.engineDuration = engine;
    if (catalog)
        in.catalogRuntime = *catalog;
    return in;
}

// Works on a copy, so a row can change flags inline without touching another row.
template <typename F> VodEndInput with(VodEndInput in, F change) {
    change(in);
    return in;
}

} // namespace

TEST(VodEndDecision, Table) {
    const milliseconds min100 = minutes(100);
    // Worked rows: 19 minutes is 95% of the catalogue's 20 but under half of the engine's 40,
    // hence "progress". With an incomplete torrent, 80 of 84 minutes is near the engine's end, yet
    // 84 falls well short of the catalogue's 100, hence "short-demuxer". In the last row the
    // engine says 12 s, but the catalogue's 15 s is used and none of it is left, hence "end". With
    // no runtime at all the answer is "eof", though the row sets no eof flag.
    const EndCase cases[] = {
        {"buffering wins over everything",
         with(at(min100, min100),
              [](VodEndInput &i) {
                  // Both flags are set at the full 100 minutes, where eof would otherwise finish
                  // the film; this pins down that buffering is tested first.
                  i.buffering = true;
                  i.eofReached = true;
              }),
         false, "buffering"},
        {"torrent downloading the part that plays",
         with(at(min100, min100), [](VodEndInput &i) { i.torrentDownloadingLive = true; }), false,
         "torrent-buffering"},
        {"eof at 1.5 s is too early",
         with(at(milliseconds(1500), min100), [](VodEndInput &i) { i.eofReached = true; }), false,
         "too-early"},
        {"eof at half of a complete file",
         with(at(minutes(50), min100), [](VodEndInput &i) { i.eofReached = true; }), false, "progress"},
        {"eof at 97%", with(at(minutes(97), min100), [](VodEndInput &i) { i.eofReached = true; }), true,
         "eof"},
        {"1.5 s left near the end", at(min100 - milliseconds(1500), min100), true, "end"},
        {"1.6 s left near the end", at(min100 - milliseconds(1600), min100), false, "remaining"},
        {"engine runtime longer than the catalogue's is used", at(minutes(19), minutes(40), minutes(20)),
         false, "progress"},
        {"no engine duration: the catalogue runtime", at(min100 - seconds(1), milliseconds(0), min100), true,
         "end"},
        {"no engine duration, a minute left", at(minutes(99), milliseconds(0), min100), false, "remaining"},
        {"no engine duration at eof",
         with(at(minutes(10), milliseconds(0), min100), [](VodEndInput &i) { i.eofReached = true; }), true,
         "eof"},
        {"no runtime at all", at(minutes(10), milliseconds(0)), true, "eof"},
        {"incomplete torrent with a short demuxer",
         with(at(minutes(80), minutes(84), min100), [](VodEndInput &i) { i.torrentIncomplete = true; }),
         false, "short-demuxer"},
        {"incomplete torrent far from the catalogue end",
         with(at(minutes(90), minutes(95), min100), [](VodEndInput &i) { i.torrentIncomplete = true; }),
         false, "torrent-incomplete"},
        {"incomplete torrent 2 s before the catalogue end",
         with(at(min100 - seconds(2), min100, min100), [](VodEndInput &i) { i.torrentIncomplete = true; }),
         false, "remaining"},
        {"incomplete torrent 1 s before the catalogue end",
         with(at(min100 - seconds(1), minutes(90), min100),
              [](VodEndInput &i) { i.torrentIncomplete = true; }),
         true, "end"},
        {"incomplete torrent without a catalogue runtime",
         with(at(minutes(10), minutes(10)), [](VodEndInput &i) { i.torrentIncomplete = true; }), false,
         "torrent-incomplete"},
        {"incomplete torrent with a short catalogue runtime uses the longer",
         with(at(seconds(15), seconds(12), seconds(15)), [](VodEndInput &i) { i.torrentIncomplete = true; }),
         true, "end"},
    };
    for (const EndCase &c : cases) {
        const VodEndDecision d = decideVodEnd(c.input);
        EXPECT_EQ(d.finished, c.finished) << c.name;
        // Converted to std::string so that the text is compared, not two pointers.
        EXPECT_EQ(d.reason.toStdString(), c.reason) << c.name;
    }
}

TEST(VodEndDecision, KnownRuntimeIsTheLongerAboveOneMillisecond) {
    EXPECT_EQ(knownVodRuntime(minutes(40), minutes(20)), minutes(40));
    EXPECT_EQ(knownVodRuntime(minutes(20), minutes(40)), minutes(40));
    EXPECT_EQ(knownVodRuntime(microseconds(0), std::nullopt), microseconds(0));
    // Both values are below one millisecond and count as unknown, which is returned as zero.
    // Microseconds are needed to express them.
    EXPECT_EQ(knownVodRuntime(microseconds(900), microseconds(500)), microseconds(0));
}
