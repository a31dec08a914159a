/*
 * Works out the banner's texts and the sheet's rows from a programme and a time handed in, keeping
 * no state between calls. For the sheet, earlierCount() sets how far back to ask, tiles() turns
 * the sorted answer into headers and programmes, and pickFor() says what a chosen programme leads
 * to.
 */
#include "screens/player/now_playing_banner.h"

#include "l10n/app_localizations.h"

#include <QDateTime>
#include <algorithm>

namespace kivo {

namespace {
const QString kBannerDot = QStringLiteral(" \u00B7 ");
} // namespace

namespace NowPlayingBanner {

std::optional<int> minutesLeft(const EpgProgram &programme, const DateTime &wallClock) {
    const std::int64_t leftUs = programme.end.usSinceEpoch() - wallClock.usSinceEpoch();
    // An end exactly at the wall clock still gives 0 minutes.
    if (leftUs < 0)
        return std::nullopt;
    // The division drops the started minute, so 12 min 59 s gives 12. The cap is applied before
    // the value is narrowed to int.
    return int(std::min<std::int64_t>(leftUs / 60'000'000, 999));
}

QString badge(const AppLocalizations &t, bool atLiveEdge, bool dragging) {
    return atLiveEdge && !dragging ? t.now().toUpper() : QStringLiteral("DVR");
}

QString timeLine(const AppLocalizations &t, const std::function<QString(const DateTime &)> &clock,
                 const EpgProgram &programme, const DateTime &wallClock) {
    QString line = clock(programme.start) + QStringLiteral("\u2013") + clock(programme.end);
    // Zero is still a value here, so the last minute reads as 0 left and the part goes only after
    // the end.
    if (const auto left = minutesLeft(programme, wallClock))
        line += kBannerDot + t.minutesLeft(*left);
    return line + kBannerDot + t.guide();
}

QString key(const EpgProgram &programme) {
    return programme.channelId + QLatin1Char('|') + programme.start.toUtc().toIso();
}

} // namespace NowPlayingBanner

namespace NearbyProgrammes {

int earlierCount(bool supportsCatchup, std::optional<std::int64_t> catchupDays) {
    if (!supportsCatchup)
        return 8;
    // Clamping the days first keeps the product small. One day gives 6, raised to 12; 3 days give
    // 18; from 8 days on the result is 48.
    const std::int64_t days = std::clamp<std::int64_t>(catchupDays.value_or(1), 1, 14);
    return int(std::clamp<std::int64_t>(days * 6, 12, 48));
}

std::vector<Row> tiles(const AppLocalizations &t, const QList<EpgProgram> &programmes, const DateTime &now,
                       const TileInput &in) {
    std::vector<Row> rows;
    std::optional<QDate> lastDay;
    for (const EpgProgram &p : programmes) {
        // The start alone decides the day in the given zone, so a programme from 23:30 to 00:30
        // stands under the earlier date.
        const QDate day = QDateTime::fromMSecsSinceEpoch(p.start.msSinceEpoch(), in.zone).date();
        // The empty optional differs from every date, so the first programme gets a header too.
        if (day != lastDay) {
            Row header;
            header.header = true;
            header.text = in.dayLabel ? in.dayLabel(p.start) : day.toString(Qt::ISODate);
            header.spaced = !rows.empty();
            rows.push_back(std::move(header));
            lastDay = day;
        }
        Row row;
        row.programme = p;
        const std::int64_t n = now.usSinceEpoch();
        // The start belongs to the programme and the end does not, so of two programmes back to
        // back only one airs at the changeover.
        if (p.start.usSinceEpoch() <= n && n < p.end.usSinceEpoch())
            row.state = State::airing;
        else if (p.end.usSinceEpoch() < n)
            row.state = State::past;
        else
            row.state = State::future;
        const bool catchup = row.state == State::past && (in.channelCatchup || p.hasArchive);
        row.chip = row.state == State::airing ? t.now().toUpper()
                   : row.state == State::past ? t.catchup()
                                              : t.upcoming();
        row.text = p.title;
        row.subtitle = in.windowLabel ? in.windowLabel(p.start, p.end) : p.timeWindow();
        const std::int64_t minutes = (p.end.usSinceEpoch() - p.start.usSinceEpoch()) / 60'000'000;
        // A 45-minute programme adds "45m"; one shorter than a minute, or with an end before its
        // start, adds nothing.
        if (minutes >= 1)
            row.subtitle += kBannerDot + QString::number(minutes) + QLatin1Char('m');
        row.icon = row.state == State::airing ? Icon::live
                   : catchup                  ? Icon::catchup
                   : row.state == State::future ? Icon::upcoming
                                                : Icon::none;
        rows.push_back(std::move(row));
    }
    return rows;
}

Pick pickFor(const EpgProgram &programme, const DateTime &now, bool canLiveDvr) {
    if (programme.isAiringAt(now))
        return Pick::jumpToLive;
    // Whatever passes both tests has started and is not airing, so it is reached through the DVR
    // window if there is one, else through catch-up.
    if (programme.start.usSinceEpoch() > now.usSinceEpoch())
        return Pick::startsAt;
    return canLiveDvr ? Pick::seekDvr : Pick::catchup;
}

} // namespace NearbyProgrammes

} // namespace kivo
