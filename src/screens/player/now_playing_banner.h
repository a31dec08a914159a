#pragma once

#include "core/date_time.h"
#include "models/epg_program.h"

#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class AppLocalizations;

// The now-playing banner of a live or catch-up picture and the nearby
// programmes sheet: the rules behind their texts and rows.
namespace NowPlayingBanner {

// Whole minutes from the wall clock to the programme's end, at most 999;
// none once the end has passed.
std::optional<int> minutesLeft(const EpgProgram &programme, const DateTime &wallClock);
// "NOW" at the live edge when the timeline is not dragged, else "DVR".
QString badge(const AppLocalizations &t, bool atLiveEdge, bool dragging);
// "20:00–21:00 · 12m left · Guide"; the minutes part only while there is one.
QString timeLine(const AppLocalizations &t, const std::function<QString(const DateTime &)> &clock,
                 const EpgProgram &programme, const DateTime &wallClock);
// The programme's channel id, "|" and its start in UTC ISO-8601: a change
// folds the description.
QString key(const EpgProgram &programme);

} // namespace NowPlayingBanner

namespace NearbyProgrammes {

// How many earlier programmes the sheet lists: 8 without catch-up, else the
// catch-up days (1 when unknown, clamped to 1..14) times 6, clamped to 12..48.
int earlierCount(bool supportsCatchup, std::optional<std::int64_t> catchupDays);
constexpr int kLaterCount = 4;

enum class State { airing, past, future };
enum class Icon { none, live, catchup, upcoming };

struct Row {
    // A day header (text is the day label) or a programme.
    bool header = false;
    QString text;
    // A header below other rows gets more room above it.
    bool spaced = false;
    EpgProgram programme;
    State state = State::future;
    QString chip;
    QString subtitle;
    Icon icon = Icon::none;
};

struct TileInput {
    // The channel's catch-up days, its family's, or a resolved catch-up
    // channel: past programmes can be caught up.
    bool channelCatchup = false;
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::function<QString(const DateTime &)> dayLabel;
    std::function<QString(const DateTime &, const DateTime &)> windowLabel;
};
std::vector<Row> tiles(const AppLocalizations &t, const QList<EpgProgram> &programmes, const DateTime &now,
                       const TileInput &in);

// What a pick in the sheet does.
enum class Pick { jumpToLive, startsAt, seekDvr, catchup };
Pick pickFor(const EpgProgram &programme, const DateTime &now, bool canLiveDvr);

} // namespace NearbyProgrammes

} // namespace kivo
