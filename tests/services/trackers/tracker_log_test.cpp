/*
 * These tests fix the exact text of the tracker lines in the journal, and which of them are
 * warnings. The fixture installs a journal of its own as the global instance, because the
 * TrackerLog functions are static and take no log argument; each test then reads back what was
 * written. Texts that can be built without a journal, such as titles, ids and scrobble lines, are
 * compared directly.
 */
#include "services/trackers/tracker_log.h"

#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

class TrackerLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &redactor;
        // An empty console function keeps the journal lines out of the test output.
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
    }
    // This runs before the fixture's members are destroyed, so the global pointer never refers to
    // a deleted journal.
    void TearDown() override { KivoLog::installInstance(nullptr); }

    // The journal lines of the tag, without their time stamps.
    QStringList lines() const {
        QStringList out;
        for (const QString &line : log->recentLines()) {
            // The marker is ten characters long, hence the offset of 10 below. Lines with other
            // tags are skipped, as is everything in front of the marker, including the level
            // letter.
            const qsizetype at = line.indexOf(QStringLiteral("/tracker: "));
            if (at >= 0)
                out << line.mid(at + 10);
        }
        return out;
    }
    // Only the newest line of the whole journal counts, so call this directly after the log call
    // under test.
    bool lastIsWarning() const {
        const QStringList all = log->recentLines();
        return !all.isEmpty() && all.back().contains(QStringLiteral(" W/tracker: "));
    }

    TempDir dir;
    ManualClock clock;
    LogRedactor redactor;
    // Declared last so that it is destroyed first, while the clock and redactor whose addresses it
    // was given still exist.
    std::unique_ptr<KivoLog> log;
};

// A null next leaves the field unset, while "" sets it to an empty text. The tests use both to
// show that neither is printed.
TrackerProgressApplySummary series(const char *id, std::optional<std::int64_t> watched,
                                   std::optional<std::int64_t> total, const char *next, int marked) {
    TrackerProgressApplySummary s;
    s.id = QString::fromLatin1(id);
    s.title = QStringLiteral("Dark");
    s.watched = watched;
    s.total = total;
    if (next)
        s.next = QString::fromLatin1(next);
    s.marked = marked;
    return s;
}

} // namespace

TEST_F(TrackerLogTest, SyncShelfAndFlushLines) {
    TrackerLog::syncStart(QStringLiteral("simkl"), true);
    TrackerLog::syncSkip(QStringLiteral("trakt"), QStringLiteral("rate-limit"));
    TrackerLog::syncEnd(QStringLiteral("trakt"), 850, true);
    EXPECT_FALSE(lastIsWarning());
    TrackerLog::syncEnd(QStringLiteral("trakt"), 850, false, QStringLiteral("parse"));
    EXPECT_TRUE(lastIsWarning());
    // An empty reason must give the same line as no reason, without a trailing blank.
    TrackerLog::syncEnd(QStringLiteral("trakt"), 850, true, QString());
    TrackerLog::shelf(QStringLiteral("simkl"), QStringLiteral("watching"), 12);
    // The changed field is printed here because false is passed; the call above leaves the
    // argument out and its line has no such field.
    TrackerLog::shelf(QStringLiteral("simkl"), QStringLiteral("plan"), 3, false);
    // The remaining count is passed before the sent count, but the line prints them the other way
    // round.
    TrackerLog::scrobbleFlush(QStringLiteral("serializd"), 2, 5);
    EXPECT_EQ(lines(),
              (QStringList{"sync start source=simkl force=true", "sync skip source=trakt reason=rate-limit",
                           "sync end source=trakt in 850ms", "sync end source=trakt failed in 850ms parse",
                           "sync end source=trakt in 850ms", "shelf source=simkl watching=12",
                           "shelf source=simkl plan=3 changed=false",
                           "scrobble flush source=serializd sent=5 remaining=2"}));
}

TEST_F(TrackerLogTest, MergeLinesShowEightSummariesThenACount) {
    // An unchanged merge gives one short line without the totals for titles, episodes and movies.
    TrackerProgressMergeResult unchanged;
    TrackerLog::mergeResult(QStringLiteral("simkl"), unchanged, 4);
    EXPECT_EQ(lines(), QStringList{"merge source=simkl entries=4 changed=false"});

    TrackerProgressMergeResult r;
    r.changed = true;
    r.episodesMarked = 7;
    r.moviesUpdated = 1;
    // Nine summaries are one more than the limit of eight: one heading, eight apply lines and one
    // "+1 more" line make ten.
    for (int k = 0; k < 9; ++k)
        r.summaries.push_back(series("tmdb:1", 3, 10, "S01E04", 3));
    const QStringList nine = TrackerLog::mergeLines(QStringLiteral("trakt"), r, 20);
    ASSERT_EQ(nine.size(), 10);
    EXPECT_EQ(nine[0],
              QStringLiteral("merge source=trakt entries=20 changed=true titles=9 epsMarked=7 movies=1"));
    EXPECT_EQ(nine[1], QStringLiteral("apply id=tmdb:1 title=Dark watched=3/10 next=S01E04 marked=3"));
    EXPECT_EQ(nine[9], QStringLiteral("apply \u2026 +1 more"));
    // With exactly eight summaries the closing count disappears, which leaves nine lines.
    r.summaries.pop_back();
    const QStringList eight = TrackerLog::mergeLines(QStringLiteral("trakt"), r, 20);
    ASSERT_EQ(eight.size(), 9);
    EXPECT_TRUE(eight.back().startsWith(QStringLiteral("apply id=")));
}

TEST(TrackerLogTexts, SummariesTitlesIdsAndScrobbles) {
    TrackerProgressApplySummary movie;
    movie.id = QStringLiteral("tmdb:603");
    movie.title = QStringLiteral("The Matrix");
    movie.isMovie = true;
    // 45.5 percent is rounded up to 46.
    movie.progress = 0.455;
    EXPECT_EQ(movie.toLogLine(), QStringLiteral("id=tmdb:603 title=The Matrix movie progress=46%"));
    movie.progress.reset();
    EXPECT_EQ(movie.toLogLine(), QStringLiteral("id=tmdb:603 title=The Matrix movie"));
    // A total of 0 counts as unknown, so the line says "watched=12" and not "12/0".
    EXPECT_EQ(series("x", 12, 0, nullptr, 0).toLogLine(),
              QStringLiteral("id=x title=Dark watched=12 marked=0"));
    // Without a watched count the total is left out as well, since it has no meaning alone.
    EXPECT_EQ(series("x", std::nullopt, 5, "", 2).toLogLine(), QStringLiteral("id=x title=Dark marked=2"));

    const QString forty(40, QLatin1Char('a'));
    EXPECT_EQ(TrackerLog::compactTitle(forty), forty);
    // The limit is 40 characters including the ellipsis, so 41 characters become 39 plus the
    // ellipsis.
    EXPECT_EQ(TrackerLog::compactTitle(forty + QLatin1Char('b')),
              QString(39, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(TrackerLog::compactTitle(QStringLiteral("  The   Dark \t Knight ")),
              QStringLiteral("The Dark Knight"));

    EXPECT_EQ(TrackerLog::mediaId(603, 0, QStringLiteral("tt0133093")), QStringLiteral("tmdb:603"));
    // The AniList id wins over the TMDB id, which in turn wins over the IMDb id in the check
    // above. Zero, negative and blank values count as missing, so the search moves on to the next
    // id.
    EXPECT_EQ(TrackerLog::mediaId(603, 21), QStringLiteral("al:21"));
    EXPECT_EQ(TrackerLog::mediaId(0, std::nullopt, QStringLiteral(" TT1 ")), QStringLiteral("imdb:tt1"));
    // The TVDB id comes last in the arguments but ranks ahead of the SIMKL id.
    EXPECT_EQ(TrackerLog::mediaId(std::nullopt, std::nullopt, QStringLiteral(" "), QStringLiteral(" 42 "), 7),
              QStringLiteral("tvdb:7"));
    EXPECT_EQ(TrackerLog::mediaId(std::nullopt, std::nullopt, std::nullopt, QStringLiteral(" 42 ")),
              QStringLiteral("simkl:42"));
    EXPECT_EQ(TrackerLog::mediaId(0, -1, QStringLiteral(""), QStringLiteral(" "), 0), QStringLiteral("-"));

    TrackerLog::ScrobbleDetail d;
    d.id = QStringLiteral("tmdb:1");
    d.season = 1;
    d.episode = 2;
    // 12.5 percent is rounded up to 13.
    d.progress = 0.125;
    d.detail = QStringLiteral("reason=offline phase=watching");
    EXPECT_EQ(
        TrackerLog::scrobbleLine(QStringLiteral("simkl"), QStringLiteral("queued"), QStringLiteral(" Dark "),
                                 d),
        QStringLiteral("scrobble source=simkl outcome=queued id=tmdb:1 title=Dark ep=S01E02 progress=13% "
                       "reason=offline phase=watching"));
    // Fields without a value vanish together with their names, so no empty "title=" or "id=" is
    // left.
    EXPECT_EQ(TrackerLog::scrobbleLine(QStringLiteral("simkl"), QStringLiteral("skip"), QString(), {}),
              QStringLiteral("scrobble source=simkl outcome=skip"));
    EXPECT_EQ(TrackerLog::percent(0.005), QStringLiteral("1%"));
}

TEST_F(TrackerLogTest, AFailedScrobbleIsAWarning) {
    TrackerLog::scrobble(QStringLiteral("simkl"), QStringLiteral("success"), QStringLiteral("Dark"));
    EXPECT_FALSE(lastIsWarning());
    // The outcome text alone decides the level: only the word changes between the two calls, from
    // "success" to "fail".
    TrackerLog::scrobble(QStringLiteral("simkl"), QStringLiteral("fail"), QStringLiteral("Dark"));
    EXPECT_TRUE(lastIsWarning());
    EXPECT_EQ(lines().back(), QStringLiteral("scrobble source=simkl outcome=fail title=Dark"));
}
