/*
 * Checks the plain functions behind the banner and the nearby-programmes list: remaining minutes,
 * time line, badge, key, number of earlier programmes, rows and the action for a picked programme.
 * The current time is passed in as an argument, so no clock or player is needed. The times are
 * built in one fixed zone and formatted in it again, which keeps the results the same on any
 * machine.
 */
#include "screens/player/now_playing_banner.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace NearbyProgrammes;

namespace {

const QTimeZone kBannerBerlin("Europe/Berlin");

// Takes a day of March 2024 in Berlin time. The days used here lie before the change to summer
// time, so the offset is UTC+1 throughout.
DateTime at(int day, int hour, int minute, int second = 0) {
    const QDateTime local(QDate(2024, 3, day), QTime(hour, minute, second), kBannerBerlin);
    return DateTime::fromMsSinceEpoch(local.toMSecsSinceEpoch());
}

EpgProgram programme(const QString &title, const DateTime &start, const DateTime &end, bool archive = false) {
    EpgProgram p;
    p.channelId = QStringLiteral("news");
    p.title = title;
    p.start = start;
    p.end = end;
    p.hasArchive = archive;
    return p;
}

QString hhmm(const DateTime &t) {
    return QDateTime::fromMSecsSinceEpoch(t.msSinceEpoch(), kBannerBerlin).toString(QStringLiteral("HH:mm"));
}

} // namespace

TEST(NowPlayingBanner, MinutesLeftAndTimeLine) {
    AppLocalizationsEn en;
    const EpgProgram p = programme(QStringLiteral("News"), at(5, 20, 0), at(5, 21, 0));
    EXPECT_EQ(NowPlayingBanner::minutesLeft(p, at(5, 20, 30)), 30);
    // The last minute counts 0; past the end there is none.
    EXPECT_EQ(NowPlayingBanner::minutesLeft(p, at(5, 20, 59, 1)), 0);
    // The end itself still counts as 0 and only the second after it gives no value. pickFor draws
    // the line differently and treats the same moment as past.
    EXPECT_EQ(NowPlayingBanner::minutesLeft(p, at(5, 21, 0)), 0);
    EXPECT_EQ(NowPlayingBanner::minutesLeft(p, at(5, 21, 0, 1)), std::nullopt);
    // Four days are 5,760 minutes, so the result is capped at 999.
    EXPECT_EQ(NowPlayingBanner::minutesLeft(programme(QStringLiteral("Long"), at(1, 0, 0), at(5, 0, 0)),
                                            at(1, 0, 0)),
              999);
    EXPECT_EQ(NowPlayingBanner::timeLine(en, hhmm, p, at(5, 20, 59, 30)),
              u"20:00\u201321:00 \u00B7 0m left \u00B7 Guide");
    EXPECT_EQ(NowPlayingBanner::timeLine(en, hhmm, p, at(5, 21, 5)), u"20:00\u201321:00 \u00B7 Guide");
}

TEST(NowPlayingBanner, BadgeAndKey) {
    AppLocalizationsEn en;
    EXPECT_EQ(NowPlayingBanner::badge(en, true, false), u"NOW");
    // Dragging at the live edge already reads DVR.
    EXPECT_EQ(NowPlayingBanner::badge(en, true, true), u"DVR");
    EXPECT_EQ(NowPlayingBanner::badge(en, false, false), u"DVR");
    const EpgProgram p = programme(QStringLiteral("News"), at(5, 20, 0), at(5, 21, 0));
    // Made of the channel id and the start in UTC with milliseconds: 20:00 in Berlin becomes
    // 19:00Z. Title and end don't appear in it.
    EXPECT_EQ(NowPlayingBanner::key(p), u"news|2024-03-05T19:00:00.000Z");
}

TEST(NearbyProgrammes, EarlierCount) {
    // With the first argument false the count is 8. Otherwise it is six per day, held between 12
    // and 48: 3 days give 18 and 7 give 42, while 1 day is raised from 6 to 12 and 14 days are cut
    // from 84 to 48. An unknown number of days gives the minimum.
    EXPECT_EQ(earlierCount(false, 7), 8);
    EXPECT_EQ(earlierCount(true, std::nullopt), 12);
    EXPECT_EQ(earlierCount(true, 1), 12);
    EXPECT_EQ(earlierCount(true, 3), 18);
    EXPECT_EQ(earlierCount(true, 7), 42);
    EXPECT_EQ(earlierCount(true, 8), 48);
    EXPECT_EQ(earlierCount(true, 14), 48);
    EXPECT_EQ(earlierCount(true, 40), 48);
    EXPECT_EQ(earlierCount(true, 0), 12);
}

TEST(NearbyProgrammes, TilesAcrossMidnight) {
    AppLocalizationsEn en;
    const QList<EpgProgram> list = {
        programme(QStringLiteral("Film"), at(5, 21, 0), at(5, 23, 0)),
        programme(QStringLiteral("Late"), at(5, 23, 0), at(6, 0, 0), true),
        programme(QStringLiteral("Night"), at(6, 0, 0), at(6, 1, 0)),
        programme(QStringLiteral("Short"), at(6, 1, 0), at(6, 1, 0, 30)),
    };
    TileInput in;
    in.zone = kBannerBerlin;
    in.dayLabel = [](const DateTime &t) {
        return QDateTime::fromMSecsSinceEpoch(t.msSinceEpoch(), kBannerBerlin).toString(QStringLiteral("ddd"));
    };
    in.windowLabel = [](const DateTime &s, const DateTime &e) { return hhmm(s) + u'-' + hhmm(e); };
    const std::vector<Row> rows = tiles(en, list, at(6, 0, 30), in);
    // Four programmes plus one header for each of the two days.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[0].header);
    EXPECT_FALSE(rows[0].spaced);
    EXPECT_EQ(rows[0].text, u"Tue");
    // Past without catch-up or archive: no icon.
    EXPECT_EQ(rows[1].state, State::past);
    EXPECT_EQ(rows[1].chip, u"Catchup");
    EXPECT_EQ(rows[1].icon, Icon::none);
    EXPECT_EQ(rows[1].subtitle, u"21:00-23:00 \u00B7 120m");
    // "Late" ends at midnight but is listed under Tuesday, because its start decides the day. Its
    // own archive flag is enough for the icon, although the channel has no catch-up.
    EXPECT_EQ(rows[2].icon, Icon::catchup);
    // The midnight header, with room above it.
    EXPECT_TRUE(rows[3].header);
    EXPECT_TRUE(rows[3].spaced);
    EXPECT_EQ(rows[3].text, u"Wed");
    EXPECT_EQ(rows[4].state, State::airing);
    EXPECT_EQ(rows[4].chip, u"NOW");
    EXPECT_EQ(rows[4].icon, Icon::live);
    EXPECT_EQ(rows[5].state, State::future);
    EXPECT_EQ(rows[5].chip, u"Upcoming");
    EXPECT_EQ(rows[5].icon, Icon::upcoming);
    // Under a minute long: no length.
    EXPECT_EQ(rows[5].subtitle, u"01:00-01:00");

    // The channel's flag works without the programme's: "Film" has no archive flag and still gets
    // the icon.
    in.channelCatchup = true;
    EXPECT_EQ(tiles(en, list, at(6, 0, 30), in)[1].icon, Icon::catchup);
}

TEST(NearbyProgrammes, PickByState) {
    const EpgProgram p = programme(QStringLiteral("News"), at(5, 20, 0), at(5, 21, 0));
    // The last argument makes no difference while the programme is airing or still to come; it
    // only chooses between the two ways of playing one that is over.
    EXPECT_EQ(pickFor(p, at(5, 20, 30), false), Pick::jumpToLive);
    EXPECT_EQ(pickFor(p, at(5, 20, 30), true), Pick::jumpToLive);
    EXPECT_EQ(pickFor(p, at(5, 19, 59), true), Pick::startsAt);
    // At exactly 21:00 the programme is already over, so its end is exclusive here.
    EXPECT_EQ(pickFor(p, at(5, 21, 0), true), Pick::seekDvr);
    EXPECT_EQ(pickFor(p, at(5, 22, 0), false), Pick::catchup);
}
