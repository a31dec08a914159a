/*
 * Turns programme times into the texts of the live browse body and works out which guide tiles to
 * show and how each looks. The label methods build on one another: localDate() converts to the
 * chosen zone, sameDate() and dayOffset() compare those dates, and the window and heading texts
 * choose their form from the result. The LiveBrowseGuide functions hold no state: countBefore()
 * sizes the request, visibleWindow() cuts the sorted answer around centreIndex(), and tileState()
 * marks one programme against the clock and the playhead.
 */
#include "widgets/player_browse_labels.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"

#include <QLatin1String>
#include <algorithm>

namespace kivo {

namespace {

// Starts with Monday because QDate counts weekdays from Monday as 1; calendarDate() subtracts 1 to
// get the index.
constexpr const char *kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

LiveBrowseLabels::LiveBrowseLabels(const Clock &clock, const AppLocalizations &texts, QTimeZone zone)
    : m_clock(&clock), m_texts(&texts),
      m_zone(zone.isValid() ? std::move(zone) : QTimeZone::systemTimeZone()) {}

QDate LiveBrowseLabels::localDate(const DateTime &t) const {
    return QDateTime::fromMSecsSinceEpoch(t.msSinceEpoch(), m_zone).date();
}

QString LiveBrowseLabels::hhmm(const DateTime &t) const {
    const QTime time = QDateTime::fromMSecsSinceEpoch(t.msSinceEpoch(), m_zone).time();
    // Both numbers are padded to two digits, so five past nine reads 09:05.
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString LiveBrowseLabels::calendarDate(const DateTime &t) const {
    const QDate date = localDate(t);
    return QLatin1String(kWeekdays[date.dayOfWeek() - 1]) + u' ' + QString::number(date.day()) + u' ' +
           QLatin1String(kMonths[date.month() - 1]);
}

qint64 LiveBrowseLabels::dayOffset(const DateTime &t) const {
    // Today is taken in the same zone as the other time. At 23:30, a programme starting at 00:15
    // is one day ahead although only 45 minutes away.
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs(), m_zone).date();
    return today.daysTo(localDate(t));
}

bool LiveBrowseLabels::sameDate(const DateTime &a, const DateTime &b) const {
    return localDate(a) == localDate(b);
}

QString LiveBrowseLabels::programWindow(const DateTime &start, const DateTime &end) const {
    // The end counts with its own date, so a programme from 23:00 to midnight spans two dates and
    // shows both.
    if (sameDate(start, end))
        return hhmm(start) + u'\u2013' + hhmm(end);
    return calendarDate(start) + u' ' + hhmm(start) + QStringLiteral(" \u2013 ") + calendarDate(end) + u' ' +
           hhmm(end);
}

QString LiveBrowseLabels::currentWindowLabel(const DateTime &start, const DateTime &end) const {
    if (!sameDate(start, end))
        return programWindow(start, end);
    QString day;
    switch (dayOffset(start)) {
    case 0:
        day = m_texts->today();
        break;
    case -1:
        day = m_texts->yesterday();
        break;
    case 1:
        day = m_texts->tomorrow();
        break;
    default:
        day = calendarDate(start);
        break;
    }
    return day + QStringLiteral(" \u00B7 ") + programWindow(start, end);
}

QString LiveBrowseLabels::dayHeading(const DateTime &t) const {
    const QString date = calendarDate(t);
    switch (dayOffset(t)) {
    case 0:
        return m_texts->todayStamp(date);
    case 1:
        return m_texts->tomorrowStamp(date);
    case -1:
        return m_texts->yesterdayStamp(date);
    default:
        return date;
    }
}

namespace LiveBrowseGuide {

int countBefore(bool supportsCatchup, std::optional<qint64> catchupDays) {
    if (!supportsCatchup)
        return 8;
    // Days are limited before they are multiplied, so a huge or negative value cannot overflow.
    // Three days give 18, an unknown count gives 6 raised to 12, and 14 days give 84 cut to 48.
    const qint64 days = std::clamp<qint64>(catchupDays.value_or(1), 1, 14);
    return int(std::clamp<qint64>(days * 6, 12, 48));
}

qsizetype centreIndex(const QList<EpgProgram> &sorted, const DateTime &now) {
    // The start belongs to a programme and the end does not, so at a shared boundary the later one
    // is chosen.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (sorted[i].start <= now && now < sorted[i].end)
            return i;
    qsizetype centre = 0;
    // Relies on the list being sorted by start: the last match is then the latest programme that
    // began. In a gap between programmes this is the one before the gap. An empty list gives 0,
    // which is no valid index, so callers check for that first.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (sorted[i].start <= now)
            centre = i;
    return centre;
}

QList<EpgProgram> visibleWindow(const QList<EpgProgram> &sorted, const DateTime &now) {
    if (sorted.isEmpty())
        return {};
    // With 40 programmes and the centre at 20, end is 25 and begin is 1, which gives 24 tiles.
    // With the centre at 2, end is 7 and begin stays 0, so only seven are shown.
    const qsizetype end = std::min<qsizetype>(sorted.size(), centreIndex(sorted, now) + kAfter + 1);
    const qsizetype begin = std::max<qsizetype>(0, end - kTileCap);
    return sorted.mid(begin, end - begin);
}

TileState tileState(const EpgProgram &programme, const DateTime &now, const DateTime &playhead,
                    bool catchupAvailable, const AppLocalizations &texts) {
    TileState s;
    s.airing = programme.start <= now && now < programme.end;
    s.playing = programme.start <= playhead && playhead < programme.end;
    s.ended = programme.end < now;
    if (s.playing && s.airing)
        s.status = texts.playingLive();
    else if (s.playing)
        s.status = texts.playing();
    else if (s.airing)
        s.status = texts.now();
    else if (s.ended)
        s.status = texts.catchup();
    else
        s.status = texts.upcoming();
    // Playing outranks airing, so the tile being watched stands out even when it is also the one
    // on air.
    s.tone = s.playing ? TileTone::playing : s.airing ? TileTone::airing : TileTone::plain;
    if (s.playing)
        s.glyph = s.airing ? TileGlyph::live : TileGlyph::play;
    else if (s.airing)
        s.glyph = catchupAvailable ? TileGlyph::restart : TileGlyph::live;
    else if (s.ended && catchupAvailable)
        s.glyph = TileGlyph::history;
    return s;
}

QString peerHeading(const PlayerPeerChannels &peers, const AppLocalizations &texts) {
    switch (peers.source) {
    case PlayerPeerSource::forYou:
        return texts.forYou();
    case PlayerPeerSource::favorites:
        return texts.favorites();
    case PlayerPeerSource::category:
        break;
    }
    // A missing or blank category falls back to the general word, so the heading never ends in a
    // gap.
    const QString category = peers.category.value_or(QString()).trimmed();
    return texts.moreInCategory(category.isEmpty() ? texts.category() : category);
}

} // namespace LiveBrowseGuide

} // namespace kivo
