/*
 * Checks the card that offers the next episode near the end of the current one, together with the
 * free functions that decide when it shows and build its line of details. The fixture hands the
 * card a snapshot of the session through sync() and moves a manual clock, so the 15 second
 * countdown runs without real waiting. Position and clock are independent: a new position does not
 * advance the countdown, and advancing the clock does not move the position. Hooks count the
 * requests to play the next episode or start over, and the change signal counts how often the card
 * appears.
 */
#include "screens/player/tv_vod_up_next.h"

#include "core/clock.h"

#include <gtest/gtest.h>

using namespace kivo;
using std::chrono::microseconds;

namespace {

// Twenty minutes, longer than the largest remaining time used below (300 s), so positions stay
// positive.
constexpr microseconds kDuration{1'200'000'000};

MediaItem episode(const QString &id, std::optional<std::int64_t> season, std::optional<std::int64_t> number,
                  const QString &subtitle = {}) {
    MediaItem item(id, QStringLiteral("Episode ") + id, QStringLiteral("http://127.0.0.1/") + id + ".m3u8",
                   MediaKind::vod, MediaOrigin::iptvM3u);
    item.seasonNumber = season;
    item.episodeNumber = number;
    // An empty subtitle leaves the item's own default in place.
    if (!subtitle.isEmpty())
        item.subtitle = subtitle;
    return item;
}

class TvVodUpNextTest : public ::testing::Test {
protected:
    TvVodUpNextTest()
        : card(clock, {[this] { ++playedNext; }, [this] { ++startedOver; }}) {
        // Each time the card comes up.
        QObject::connect(&card, &TvVodUpNext::changed, [this] {
            // Counts the step from hidden to visible, so a change while the card stays up adds
            // nothing.
            if (card.visible() && !wasVisible)
                ++shown;
            wasVisible = card.visible();
        });
    }

    // The session at `left` before the end of the first episode.
    void at(microseconds left, bool credits = false, bool isEpisode = true, bool nextKnown = true,
            const QString &id = QStringLiteral("e1")) {
        TvVodUpNext::Input in;
        in.itemId = id;
        in.isEpisode = isEpisode;
        // With nextKnown false the field keeps its default, which stands for no known next
        // episode.
        if (nextKnown)
            in.next = episode(QStringLiteral("e2"), 1, 2, QStringLiteral("Second"));
        in.inCredits = credits;
        in.duration = kDuration;
        // Tests speak of the time left: 25 s left of 1200 s gives position 1175 s.
        in.position = kDuration - left;
        card.sync(in);
    }

    ManualClock clock;
    int playedNext = 0;
    int startedOver = 0;
    int shown = 0;
    bool wasVisible = false;
    // Declared last because it is built from the clock and its hooks and signal handler write to
    // the counters above; those must exist before it and outlive it.
    TvVodUpNext card;
};

} // namespace

TEST(TvVodUpNextRule, TableOfCases) {
    struct Case {
        bool credits, dismissed;
        std::int64_t durationUs;
        bool next, isEpisode;
        std::int64_t positionUs;
        bool expected;
    };
    // Outside the credits the time left must be above zero and at most 25 s: 100 - 75 = 25 shows,
    // 100 - 74.9 = 25.1 does not. Credits lift that condition, even with no duration, but an
    // episode, a known next one and no dismissal are still required.
    const Case cases[] = {
        {false, false, 100'000'000, true, true, 75'000'000, true},   // 25.0 s left
        {false, false, 100'000'000, true, true, 74'900'000, false},  // 25.1 s left
        {false, false, 100'000'000, true, true, 100'000'000, false}, // at the end
        {false, false, 100'000'000, true, false, 90'000'000, false}, // a film
        {true, false, 100'000'000, true, false, 10'000'000, false},  // a film in credits
        {true, false, 100'000'000, true, true, 10'000'000, true},    // credits, far from the end
        {true, false, 0, true, true, 0, true},                       // no duration yet, credits
        {false, false, 0, true, true, 0, false},                     // no duration yet
        {true, false, 100'000'000, false, true, 90'000'000, false},  // no next episode
        {true, true, 100'000'000, true, true, 90'000'000, false},    // dismissed
    };
    for (const Case &c : cases)
        EXPECT_EQ(tvVodShouldShowUpNext(c.credits, c.dismissed, microseconds(c.durationUs), c.next, c.isEpisode,
                                        microseconds(c.positionUs)),
                  c.expected)
            << c.durationUs << " " << c.positionUs << " credits " << c.credits;
}

TEST(TvVodUpNextRule, MetaLine) {
    // Numbers are padded to two digits and the subtitle is trimmed. Without a season the whole
    // code is left out, even though the episode number is known, and without a subtitle there is
    // no separator.
    EXPECT_EQ(tvUpNextMetaLine(episode(QStringLiteral("a"), 1, 3, QStringLiteral(" Pilot "))),
              u"S01E03 \u00B7 Pilot");
    EXPECT_EQ(tvUpNextMetaLine(episode(QStringLiteral("a"), std::nullopt, 3, QStringLiteral("Pilot"))), u"Pilot");
    EXPECT_EQ(tvUpNextMetaLine(episode(QStringLiteral("a"), 2, 12)), u"S02E12");
}

TEST_F(TvVodUpNextTest, ShowsAtTwentyFiveSecondsAndPlaysNextFifteenSecondsLater) {
    at(microseconds(25'100'000));
    EXPECT_FALSE(card.visible());
    at(microseconds(25'000'000));
    ASSERT_TRUE(card.visible());
    EXPECT_EQ(shown, 1);
    // The countdown has its own length of 15 s and does not follow the 25 s that are left of the
    // episode.
    EXPECT_EQ(card.secondsLeft(), 15);
    EXPECT_EQ(card.title(), u"Episode e2");
    EXPECT_EQ(card.metaLine(), u"S01E02 \u00B7 Second");
    // Further positions keep one countdown running.
    at(microseconds(24'000'000));
    EXPECT_EQ(shown, 1);
    clock.advanceMs(14'000);
    EXPECT_EQ(card.secondsLeft(), 1);
    EXPECT_EQ(playedNext, 0);
    // 14 s + 0.999 s is one millisecond short of the 15 s; the next step reaches them exactly.
    clock.advanceMs(999);
    EXPECT_EQ(playedNext, 0);
    clock.advanceMs(1);
    EXPECT_EQ(playedNext, 1);
    // The countdown fires once, so more time must not play the next episode again.
    clock.advanceMs(5'000);
    EXPECT_EQ(playedNext, 1);
}

TEST_F(TvVodUpNextTest, NeverForAFilmOrWithoutNextEpisode) {
    // Credits and 5 s left would both bring the card up, so what hides it is the one missing
    // condition: here the item is no episode, in the second call no next one is known.
    at(microseconds(5'000'000), true, false);
    EXPECT_FALSE(card.visible());
    at(microseconds(5'000'000), true, true, false);
    EXPECT_FALSE(card.visible());
    clock.advanceMs(30'000);
    EXPECT_EQ(playedNext, 0);
    EXPECT_EQ(shown, 0);
}

TEST_F(TvVodUpNextTest, CreditsShowTheCardFarFromTheEnd) {
    at(microseconds(300'000'000), true);
    EXPECT_TRUE(card.visible());
}

TEST_F(TvVodUpNextTest, SeekingBackHidesTheCardAndStopsTheCountdown) {
    at(microseconds(20'000'000));
    ASSERT_TRUE(card.visible());
    clock.advanceMs(5'000);
    // 120 s left is outside the window. The countdown had 10 s to go, so the 30 s below would have
    // fired it if it were still running.
    at(microseconds(120'000'000));
    EXPECT_FALSE(card.visible());
    // Hiding through a seek is not a dismissal, which is why the card may come back for the same
    // item.
    EXPECT_FALSE(card.dismissed());
    clock.advanceMs(30'000);
    EXPECT_EQ(playedNext, 0);
    // Back into the window: a fresh countdown from 15.
    at(microseconds(10'000'000));
    EXPECT_TRUE(card.visible());
    EXPECT_EQ(card.secondsLeft(), 15);
    EXPECT_EQ(shown, 2);
}

TEST_F(TvVodUpNextTest, DismissalLastsForTheItemOnly) {
    at(microseconds(20'000'000));
    card.dismiss();
    EXPECT_FALSE(card.visible());
    EXPECT_TRUE(card.dismissed());
    // Neither leaving the window nor reaching the credits lifts the dismissal while the item id
    // stays the same.
    at(microseconds(120'000'000));
    at(microseconds(10'000'000), true);
    EXPECT_FALSE(card.visible());
    clock.advanceMs(30'000);
    EXPECT_EQ(playedNext, 0);
    // The next item starts undismissed.
    at(microseconds(10'000'000), false, true, true, QStringLiteral("e2"));
    EXPECT_TRUE(card.visible());
    EXPECT_FALSE(card.dismissed());
}

TEST_F(TvVodUpNextTest, PlayNowAndStartOver) {
    at(microseconds(20'000'000));
    card.playNow();
    EXPECT_EQ(playedNext, 1);
    // playNow() must also end the countdown, or the hook would run a second time here.
    clock.advanceMs(30'000);
    EXPECT_EQ(playedNext, 1);

    // A new item id gives the card a fresh start after the previous item was used up.
    at(microseconds(20'000'000), false, true, true, QStringLiteral("e3"));
    ASSERT_TRUE(card.visible());
    card.startOver();
    EXPECT_EQ(startedOver, 1);
    // Starting over counts as a dismissal, so the card goes away and its countdown stops; the
    // count of 1 below is still the one from playNow().
    EXPECT_TRUE(card.dismissed());
    EXPECT_FALSE(card.visible());
    clock.advanceMs(30'000);
    EXPECT_EQ(playedNext, 1);
}

TEST(TvVodUpNextLifetime, TickAfterTheCardIsGoneDoesNothing) {
    ManualClock clock;
    int played = 0;
    auto card = std::make_unique<TvVodUpNext>(clock, TvVodUpNext::Hooks{[&] { ++played; }, {}});
    TvVodUpNext::Input in;
    in.itemId = QStringLiteral("e1");
    in.isEpisode = true;
    in.next = episode(QStringLiteral("e2"), 1, 2);
    in.duration = kDuration;
    in.position = kDuration - microseconds(1'000'000);
    card->sync(in);
    ASSERT_TRUE(card->visible());
    // The card is destroyed with its countdown running. The clock then passes the 15 s mark, and a
    // callback left behind would reach a dead object.
    card.reset();
    clock.advanceMs(20'000);
    EXPECT_EQ(played, 0);
}
