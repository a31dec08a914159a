#pragma once

#include "core/date_time.h"
#include "models/epg_program.h"
#include "models/player_peer_channels.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace kivo {

class AppLocalizations;
class Clock;

// The clock, day and window texts of the player's live browse body. Times
// show in `zone` (the device's by default); days compare calendar dates, so
// a day of 23 or 25 hours is still one day. Weekday and month names are
// English in every language. `clock` and `texts` must outlive the labels.
class LiveBrowseLabels {
public:
    LiveBrowseLabels(const Clock &clock, const AppLocalizations &texts,
                     QTimeZone zone = QTimeZone::systemTimeZone());

    // "HH:MM" on a 24-hour clock.
    QString hhmm(const DateTime &t) const;
    // "Tue 5 Mar".
    QString calendarDate(const DateTime &t) const;
    // Calendar days from today's local date to the time's.
    qint64 dayOffset(const DateTime &t) const;
    // "20:00–21:00" on one date, else "Tue 5 Mar 23:30 – Wed 6 Mar 01:00".
    QString programWindow(const DateTime &start, const DateTime &end) const;
    // "Today · 20:00–21:00" (Yesterday, Tomorrow, else the start's date) on
    // one date, else the window across dates.
    QString currentWindowLabel(const DateTime &start, const DateTime &end) const;
    // The date, prefixed by "Today · ", "Tomorrow · " or "Yesterday · ".
    QString dayHeading(const DateTime &t) const;
    // Two times fall on one local date.
    bool sameDate(const DateTime &a, const DateTime &b) const;

private:
    QDate localDate(const DateTime &t) const;

    const Clock *m_clock;
    const AppLocalizations *m_texts;
    QTimeZone m_zone;
};

namespace LiveBrowseGuide {

// The guide tab holds at most this many programmes.
inline constexpr int kTileCap = 24;
// Programmes after the one airing now.
inline constexpr int kAfter = 4;

// How many programmes before the one airing now the guide asks for: 8
// without catch-up, else the catch-up days (1 when unknown, 1..14) × 6
// within 12..48.
int countBefore(bool supportsCatchup, std::optional<qint64> catchupDays);

// The index the nearby list centres on: the programme airing at `now`, else
// the last one that began, else the first.
qsizetype centreIndex(const QList<EpgProgram> &sorted, const DateTime &now);

// The tiles of the guide tab: the last 24 of the sorted nearby list that
// end four after the programme airing now.
QList<EpgProgram> visibleWindow(const QList<EpgProgram> &sorted, const DateTime &now);

// What a tile says and how it marks itself.
enum class TileGlyph { none, live, play, restart, history };
enum class TileTone { plain, airing, playing };
struct TileState {
    bool airing = false;
    bool playing = false;
    bool ended = false;
    QString status;
    TileTone tone = TileTone::plain;
    TileGlyph glyph = TileGlyph::none;
    bool operator==(const TileState &) const = default;
};
TileState tileState(const EpgProgram &programme, const DateTime &now, const DateTime &playhead,
                    bool catchupAvailable, const AppLocalizations &texts);

// The channels tab's heading for a peer list.
QString peerHeading(const PlayerPeerChannels &peers, const AppLocalizations &texts);

} // namespace LiveBrowseGuide

} // namespace kivo
