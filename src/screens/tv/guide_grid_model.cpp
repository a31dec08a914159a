/*
 * Places programmes on a time window for a grid of channels, and feeds each row's blocks to the
 * view in small portions. The grid model takes its channels from setChannels or a wired source,
 * derives the window from their catch-up days, and fills a row's blocks and head when they are
 * first read. A library change is hashed first; if guide, reminders or favourites moved, rebuild
 * compares the built rows and announces those that differ. A row model then takes the shared block
 * list, slices it to the horizontal view, and asks a pacer shared by the rows how many items it
 * may add in this frame. The list objects are compared by pointer, so unchanged rows must keep
 * theirs.
 */
#include "screens/tv/guide_grid_model.h"

#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "core/stable_hash.h"
#include "platform/tv_platform.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library_provider.h"
#include "screens/tv/live_tv_view_model.h"

#include <QColor>
#include <QCoreApplication>
#include <QTimer>
#include <QDate>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kGuideGridTag = QStringLiteral("tv");
// Two units meet below: the Us constants go with addUs and usSinceEpoch, the Ms constants with
// addMs.
constexpr std::int64_t kMinuteUs = 60'000'000;
constexpr std::int64_t kHalfHourUs = 30 * kMinuteUs;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kGuideDayMs = 24 * kHourMs;

// Takes the date after conversion with the zone's offsets, so day words follow local midnight and
// not midnight in UTC.
QDate localDateOf(const DateTime &t, const LocalZoneOffsets &zone) {
    const DateTime::Fields f = zone.localFields(t);
    return QDate(f.year, f.month, f.day);
}

// What a block shows besides its place and texts.
struct GuideBlockFlags {
    bool onNow = false;
    bool ended = false;
    bool replayable = false;
    bool reminded = false;
};

// Qt numbers the days from Monday as 1 to Sunday as 7 and gives 0 for an invalid date, which ends
// as an empty string here.
QString weekdayOf(const QDate &date) {
    static const char *const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const int day = date.dayOfWeek();
    return day >= 1 && day <= 7 ? QString::fromLatin1(names[day - 1]) : QString();
}

} // namespace

namespace guide_grid {

// Rounds down to the half hour. At local 14:47:12 the minute gives 47 % 30 = 17, so 17 minutes and
// 12 seconds come off and the anchor is 14:30:00.
DateTime anchorFor(const DateTime &now) {
    const DateTime::Fields f = now.toLocal().fields();
    // Back to the local half hour in absolute time: a change of the clocks
    // falls on a whole hour, never inside the stretch taken off.
    const std::int64_t back =
        std::int64_t(f.minute % 30) * kMinuteUs + std::int64_t(f.second) * 1'000'000 + f.microsecond;
    return now.addUs(-back);
}

// Zero or negative days give the smallest reach back. The product is taken in 64 bits and clamped
// before it is narrowed, so a huge day count cannot overflow the int.
int hoursBackFor(int greatestCatchupDays) {
    if (greatestCatchupDays <= 0)
        return kMinHoursBack;
    return int(
        std::clamp<std::int64_t>(std::int64_t(greatestCatchupDays) * 24, kMinHoursBack, kMaxHoursBack));
}

// Times outside the window stick to its nearer edge. The division drops part minutes: 90 seconds
// after the start lies at one minute's width. std::clamp needs start not to be later than end.
double xFor(const DateTime &t, const DateTime &start, const DateTime &end) {
    const DateTime clamped = std::clamp(t, start, end);
    const std::int64_t minutes = (clamped.usSinceEpoch() - start.usSinceEpoch()) / kMinuteUs;
    return double(minutes) * kPixelsPerMinute;
}

// Counts whole minutes just as xFor does, so the x of the window's end equals this width.
double timelineWidth(const DateTime &start, const DateTime &end) {
    return double((end.usSinceEpoch() - start.usSinceEpoch()) / kMinuteUs) * kPixelsPerMinute;
}

// A programme that began before the window is cut to start at x 0 and keeps the part inside. Very
// short ones are widened to kMinBlockWidth, so a block's right edge can lie beyond the place its
// end time would give.
Block blockFor(const EpgProgram &programme, const DateTime &start, const DateTime &end) {
    const double left = xFor(programme.start, start, end);
    const double full = timelineWidth(start, end);
    // The upper bound is raised to the minimum width when the timeline is narrower than that,
    // because std::clamp needs its bounds in order.
    const double width = std::clamp(xFor(programme.end, start, end) - left, double(kMinBlockWidth),
                                    std::max(full, double(kMinBlockWidth)));
    return {left, width};
}

// Compares calendar dates, not spans of 24 hours: at 23:50 a time twenty minutes ahead is already
// "Tmrw". Days further off than one get the weekday's short name.
QString shortDay(const DateTime &t, const DateTime &now, const LocalZoneOffsets &zone) {
    const QDate date = localDateOf(t, zone);
    const qint64 days = localDateOf(now, zone).daysTo(date);
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Tmrw");
    if (days == -1)
        return QStringLiteral("Yday");
    return weekdayOf(date);
}

// When both ends fall on one local date the clock times are enough; otherwise each end carries its
// own day word, since the two times alone would not tell the days apart.
QString windowRangeLabel(const DateTime &start, const DateTime &end, const DateTime &now,
                         const LocalZoneOffsets &zone) {
    if (localDateOf(start, zone) == localDateOf(end, zone))
        return EpgProgram::clockOf(start, zone) + QChar(0x2013) + EpgProgram::clockOf(end, zone);
    return shortDay(start, now, zone) + QLatin1Char(' ') + EpgProgram::clockOf(start, zone) +
           QStringLiteral(" \u2013 ") + shortDay(end, now, zone) + QLatin1Char(' ') +
           EpgProgram::clockOf(end, zone);
}

// True when next starts with the whole of previous: a, b then a, b, c passes, while a, c, b does
// not. An empty previous list gives false, so the first fill of the grid goes through the full
// reset. Equal lists pass too; setChannels has dealt with those before it asks.
bool isAppended(const QStringList &previous, const QStringList &next) {
    if (previous.isEmpty() || next.size() < previous.size())
        return false;
    return std::equal(previous.cbegin(), previous.cend(), next.cbegin());
}

} // namespace guide_grid

// No library is set yet, so the first window and build time come from the system clock. They give
// the ruler and the now line valid values before wiring.
EpgGuideGridModel::EpgGuideGridModel(QObject *parent)
    : QAbstractListModel(parent), m_tvShell(TvPlatform::isTvShell()) {
    recomputeWindow();
    m_buildTime = now();
}

// The delayed callback captures this, so it is cancelled before the model goes.
EpgGuideGridModel::~EpgGuideGridModel() {
    m_prefetchDebounce.cancel();
}

QObject *EpgGuideGridModel::library() const {
    return m_library.data();
}

// An object of another type casts to null and acts like taking the library away. The old
// connection is dropped before the pointer changes, so only the current library can trigger a
// build.
void EpgGuideGridModel::setLibrary(QObject *library) {
    auto *lib = qobject_cast<LibraryProvider *>(library);
    if (lib == m_library)
        return;
    QObject::disconnect(m_libraryConnection);
    m_library = lib;
    // A negative revision makes writesSinceBuild give nothing, so the rebuild below reads the
    // built rows anew and does not trust differences counted by another library.
    m_builtRevision = -1;
    if (m_library)
        m_libraryConnection =
            connect(m_library, &LibraryProvider::changed, this, &EpgGuideGridModel::onLibraryChanged);
    m_selected.reset();
    m_twinTitles.reset();
    // The new library may bring its own clock and other catch-up days, so the window is set before
    // the rows are built against it.
    recomputeWindow();
    rebuild();
    emit wiringChanged();
}

QObject *EpgGuideGridModel::channelSource() const {
    return m_source.data();
}

// The current list is read at once, without waiting for the source's next signal. Taking the
// source away leaves the channels as they are.
void EpgGuideGridModel::setChannelSource(QObject *source) {
    auto *live = qobject_cast<LiveTvViewModel *>(source);
    if (live == m_source)
        return;
    QObject::disconnect(m_sourceConnection);
    m_source = live;
    if (m_source)
        m_sourceConnection =
            connect(m_source, &LiveTvViewModel::listChanged, this, &EpgGuideGridModel::readSource);
    emit wiringChanged();
    readSource();
}

void EpgGuideGridModel::readSource() {
    if (m_source)
        setChannels(m_source->channels());
}

// Switching off drops a waiting prefetch. Switching on fetches nothing by itself here: that starts
// with primeGuides or a scroll.
void EpgGuideGridModel::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    if (!m_active)
        m_prefetchDebounce.cancel();
    emit activeChanged();
}

void EpgGuideGridModel::setTvShell(bool on) {
    if (on == m_tvShell)
        return;
    m_tvShell = on;
    emit layoutChanged();
}

void EpgGuideGridModel::setOverlay(bool on) {
    if (on == m_overlay)
        return;
    m_overlay = on;
    emit layoutChanged();
}

void EpgGuideGridModel::setFocusChannelId(const QString &id) {
    if (id == m_focusChannelId)
        return;
    m_focusChannelId = id;
    emit layoutChanged();
}

// Gives a row to start on even when the wanted channel is not in the list. An empty list gives 0
// as well, so the result is not proof that the row exists.
int EpgGuideGridModel::focusIndex() const {
    return std::max(markedIndex(), 0);
}

// Accepts either the item's id or its stream id, and the first row that matches wins. The -1 lets
// a caller tell "not found" from row 0, which focusIndex hides.
int EpgGuideGridModel::markedIndex() const {
    if (m_focusChannelId.isEmpty())
        return -1;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        const MediaItem &c = m_channels[i];
        if (c.id == m_focusChannelId || (c.streamId && *c.streamId == m_focusChannelId))
            return int(i);
    }
    return -1;
}

// With a library set, time and delays follow its clock, so the grid and the library agree on what
// "now" is.
Clock &EpgGuideGridModel::clock() const {
    return m_library ? m_library->clock() : Clock::system();
}

DateTime EpgGuideGridModel::now() const {
    return DateTime::nowUtc(clock());
}

double EpgGuideGridModel::timelineWidthValue() const {
    return guide_grid::timelineWidth(m_windowStart, m_windowEnd);
}

// Uses the time of the last build, not the present moment, so the now line stays in step with the
// onNow and ended flags of blocks built with that time.
double EpgGuideGridModel::nowX() const {
    return guide_grid::xFor(m_buildTime, m_windowStart, m_windowEnd);
}

QString EpgGuideGridModel::rangeLabel() const {
    return guide_grid::windowRangeLabel(m_windowStart, m_windowEnd, m_buildTime, m_zone);
}

// Steps through absolute time, so across a clock change the labels jump or repeat while the
// spacing stays even. The window's end gets no slot: four hours give eight entries.
QVariantList EpgGuideGridModel::rulerSlots() const {
    QVariantList out;
    for (DateTime slot = m_windowStart; slot < m_windowEnd; slot = slot.addUs(kHalfHourUs)) {
        const DateTime::Fields f = m_zone.localFields(slot);
        const bool midnight = f.hour == 0 && f.minute == 0;
        const QString clockText = EpgProgram::clockOf(slot, m_zone);
        QVariantMap entry;
        entry.insert(QStringLiteral("x"), guide_grid::xFor(slot, m_windowStart, m_windowEnd));
        // A midnight slot carries the day word as well, since from there on the clock times belong
        // to another date.
        entry.insert(QStringLiteral("label"),
                     midnight ? guide_grid::shortDay(slot, m_buildTime, m_zone) + QLatin1Char(' ') + clockText
                              : clockText);
        entry.insert(QStringLiteral("midnight"), midnight);
        out.append(entry);
    }
    return out;
}

// ---- The list.

void EpgGuideGridModel::setChannels(std::vector<MediaItem> channels) {
    // Which titles are twins depends on the whole list, so the cached set goes whichever branch
    // below is taken.
    m_twinTitles.reset();
    QStringList ids;
    ids.reserve(qsizetype(channels.size()));
    for (const MediaItem &c : channels)
        ids.append(c.id);
    // Compares ids and their order. An empty list is kept out of this branch and goes on to the
    // reset below.
    if (ids == m_ids && !ids.isEmpty()) {
        // The same list again: the rows stay as they are.
        m_channels = std::move(channels);
        // Items with the same ids can still carry other titles, so the heads are read again on the
        // next request while the guides stay.
        m_heads.assign(m_channels.size(), std::nullopt);
        return;
    }
    // Growth at the end keeps the rows already there, their guides and the scroll position. Going
    // from 200 to 250 channels inserts rows 200 to 249, whose empty slots are filled when first
    // read.
    if (guide_grid::isAppended(m_ids, ids)) {
        const int first = int(m_channels.size());
        beginInsertRows({}, first, int(channels.size()) - 1);
        m_channels = std::move(channels);
        m_ids = std::move(ids);
        m_guides.resize(m_channels.size());
        m_heads.assign(m_channels.size(), std::nullopt);
        endInsertRows();
        emit countChanged();
        return;
    }
    beginResetModel();
    m_channels = std::move(channels);
    m_ids = std::move(ids);
    // Slots are filed by row number, so after a reorder or replacement they would belong to other
    // channels.
    m_guides.assign(m_channels.size(), std::nullopt);
    m_heads.assign(m_channels.size(), std::nullopt);
    endResetModel();
    emit countChanged();
    emit layoutChanged();
    // The new list starts from the top with nothing asked for: primeGuides may run again, and a
    // viewport of -1 makes the default height count until the view reports a scroll.
    m_primed = false;
    m_requested.clear();
    m_offset = 0;
    m_viewport = -1;
    m_prefetchDebounce.cancel();
    // Must follow the new list, since the window reaches back as far as the greatest catch-up of
    // these channels.
    recomputeWindow();
    m_buildTime = now();
    emit builtChanged();
    emit listReplaced();
}

std::optional<MediaItem> EpgGuideGridModel::channelAt(int row) const {
    if (row < 0 || row >= int(m_channels.size()))
        return std::nullopt;
    return m_channels[std::size_t(row)];
}

// The index of a block is also the index of its programme, because blocksOf makes one block per
// programme in the same order. The call builds the row's guide if it has not been read yet.
std::optional<EpgProgram> EpgGuideGridModel::programmeAt(int row, int index) const {
    if (row < 0 || row >= int(m_channels.size()))
        return std::nullopt;
    const RowGuide &guide = guideOf(row);
    if (index < 0 || index >= int(guide.programmes.size()))
        return std::nullopt;
    return guide.programmes[std::size_t(index)];
}

QVariant EpgGuideGridModel::channelValue(int row) const {
    const std::optional<MediaItem> channel = channelAt(row);
    return channel ? QVariant::fromValue(*channel) : QVariant();
}

QVariant EpgGuideGridModel::programmeValue(int row, int index) const {
    const std::optional<EpgProgram> programme = programmeAt(row, index);
    return programme ? QVariant::fromValue(*programme) : QVariant();
}

// Takes the larger of the channel's own day count and the library's count for its family. Negative
// values count as 0, so an empty list gives 0 and with it the smallest window.
int EpgGuideGridModel::greatestCatchupDays() const {
    int most = 0;
    for (const MediaItem &c : m_channels) {
        int days = int(std::max<std::int64_t>(c.catchupDays, 0));
        if (m_library)
            days = std::max(days, m_library->live().liveFamilyCatchupDays(c));
        most = std::max(most, days);
    }
    return most;
}

// Runs from hoursBack before the half-hour anchor to kAheadHours after it. The zone is read after
// both edges are set, because readZone spans them.
void EpgGuideGridModel::recomputeWindow() {
    const int hoursBack = guide_grid::hoursBackFor(greatestCatchupDays());
    const DateTime anchor = guide_grid::anchorFor(now());
    m_windowStart = anchor.addMs(-hoursBack * kHourMs);
    m_windowEnd = anchor.addMs(guide_grid::kAheadHours * kHourMs);
    m_windowHoursBack = hoursBack;
    readZone();
    // Block positions are measured from the window's start, so the built rows no longer fit and
    // are dropped. Heads hold no times and stay.
    if (!m_guides.empty())
        m_guides.assign(m_channels.size(), std::nullopt);
    emit windowChanged();
    // Names the blocks role only, which makes the row models fetch their lists again and leaves
    // titles and marks alone.
    if (!m_channels.empty())
        emit dataChanged(index(0), index(int(m_channels.size()) - 1), {BlocksRole});
}

// ---- Library notifications and the build.

// Read once per build and window: every time shown converts with it.
void EpgGuideGridModel::readZone() {
    // A day more is covered on both sides, since a programme that crosses an edge of the window
    // has a start or end outside it, and its time text is converted with this zone too.
    m_zone = LocalZoneOffsets::over(m_windowStart.addMs(-kGuideDayMs), m_windowEnd.addMs(kGuideDayMs));
}

// One number for what a build depends on in the library: the guide revision and the marks.
// onLibraryChanged compares it to pass over notifications about other things.
std::uint64_t EpgGuideGridModel::selectedHash() const {
    Fnv1a64 h;
    if (!m_library)
        return h.value;
    h.addUInt64(std::uint64_t(m_library->epgRevision));
    h.addUInt64(marksHash());
    return h.value;
}

// Hashes reminder and favourite ids in their stored order. The separators keep the ids "ab", "c"
// apart from "a", "bc".
std::uint64_t EpgGuideGridModel::marksHash() const {
    Fnv1a64 h;
    if (!m_library)
        return h.value;
    for (const EpgReminder &r : m_library->guide().state().epgReminders) {
        h.add(r.id);
        h.addSeparator();
    }
    // Marks where reminders end and favourites begin, so an id that moves from one list to the
    // other still changes the hash.
    h.addByte(0);
    for (const QString &id : m_library->favoriteChannelIds) {
        h.add(id);
        h.addSeparator();
    }
    return h.value;
}

void EpgGuideGridModel::onLibraryChanged() {
    if (!m_library || m_library->isDisposed())
        return;
    // Compares the clamped hours and not the days, so a change of days that ends at the same bound
    // does not throw away the built rows.
    if (guide_grid::hoursBackFor(greatestCatchupDays()) != m_windowHoursBack)
        recomputeWindow();
    const std::uint64_t selected = selectedHash();
    // Before the first build there is no stored hash, so the first notification goes through.
    if (m_selected && *m_selected == selected)
        return;
    m_selected = selected;
    rebuild();
}

// No value means the change cannot be narrowed to channels and the built rows must be read again.
// Reminders and favourites are not guide writes, so a change in their hash rules out the short
// way.
std::optional<GuideWrites> EpgGuideGridModel::writesSinceBuild() const {
    if (!m_library || m_builtRevision < 0 || marksHash() != m_builtMarks)
        return std::nullopt;
    return m_library->guide().guideWritesSince(m_builtRevision);
}

// Only the rows whose blocks differ are announced: a guide batch or a
// reminder then redraws the rows it touched, not every row on screen. A
// batch that names its channels has only their rows read again; the others
// keep their programmes and move their flags to the new clock. Built rows
// far from the screen are dropped (and announced) instead of rebuilt.
void EpgGuideGridModel::rebuild() {
    // Must come first: it compares against m_builtRevision and m_builtMarks, which the next lines
    // overwrite.
    std::optional<GuideWrites> writes = writesSinceBuild();
    m_selected = selectedHash();
    m_builtRevision = m_library ? m_library->epgRevision : -1;
    m_builtMarks = marksHash();
    m_buildTime = now();
    const LocalZoneOffsets before = m_zone;
    readZone();
    // Another zone (or its rules) changes the texts of every built row.
    const bool zoneChanged = !(before == m_zone);
    // The blocks hold their times as finished text, so rows without guide writes are stale as well
    // and the short way is given up.
    if (zoneChanged)
        writes.reset();
    // Comes before the early return, since the build time moves the now line and the range label
    // even with no channels.
    emit builtChanged();
    const int count = int(m_channels.size());
    if (count == 0)
        return;
    m_guides.resize(m_channels.size());
    const auto [keepFirst, keepLast] = keptRows();
    int run = -1;
    // Joins neighbouring rows that differ into one signal. If rows 3, 4 and 5 differ and 6 does
    // not, flush(6) announces 3 to 5; with no open run it does nothing.
    const auto flush = [&](int end) {
        if (run >= 0)
            emit dataChanged(index(run), index(end - 1), {BlocksRole});
        run = -1;
    };
    for (int row = 0; row < count; ++row) {
        std::optional<RowGuide> &slot = m_guides[std::size_t(row)];
        bool differs = false;
        // A row that was not built has nothing on show to correct, so it is left empty and built
        // with the new time when it is read.
        if (slot) {
            if (row < keepFirst || row >= keepLast) {
                slot.reset();
                differs = true;
            } else if (zoneChanged) {
                RowGuide fresh = buildGuide(row);
                differs = *fresh.blocks != *slot->blocks;
                *slot = std::move(fresh);
            } else if (writes && !m_library->guide().guideWritesTouch(*writes, m_channels[std::size_t(row)])) {
                // The writes did not touch this channel, so its guide is not asked for again and
                // the flags alone are checked against the new build time.
                differs = refreshClock(row, *slot);
            } else {
                differs = refreshGuide(row, *slot);
            }
        }
        if (differs && run < 0)
            run = row;
        else if (!differs)
            flush(row);
    }
    // Closes a run that reaches the last row, which no later row would end.
    flush(count);
    // The heads the view has read: those near the screen are read again and
    // announced when they differ, the others dropped and announced. Guide
    // writes leave the titles, favourites and sources as they were.
    if (!writes)
        m_twinTitles.reset();
    m_heads.resize(m_channels.size());
    const QList<int> headRoles{TitleRole, FavoriteRole, SourceMarkRole, SourceColorRole};
    int headRun = -1;
    const auto flushHeads = [&](int end) {
        if (headRun >= 0)
            emit dataChanged(index(headRun), index(end - 1), headRoles);
        headRun = -1;
    };
    for (int row = 0; row < count; ++row) {
        std::optional<RowHead> &slot = m_heads[std::size_t(row)];
        bool differs = false;
        if (slot) {
            if (row < keepFirst || row >= keepLast) {
                slot.reset();
                differs = true;
            } else if (!writes) {
                RowHead fresh = buildHead(row);
                differs = !(fresh == *slot);
                *slot = std::move(fresh);
            }
        }
        if (differs && headRun < 0)
            headRun = row;
        else if (!differs)
            flushHeads(row);
    }
    flushHeads(count);
}

// Gives a half-open range with two screens and the prefetch rows to spare on both sides. With rows
// of 60, a viewport of 600 and an offset of 1200, onScreen is 11 and first is 20, so the start is
// cut to 0 and the end is 53 plus kPrefetchRowsBelow. The end may exceed the row count; rebuild
// only compares with it.
std::pair<int, int> EpgGuideGridModel::keptRows() const {
    const double row = rowHeight();
    const double viewport = m_viewport > 0 ? m_viewport : kDefaultViewport;
    const int onScreen = int(std::ceil(viewport / row)) + 1;
    const int first = int(std::floor(m_offset / row));
    const int around = 2 * onScreen + kPrefetchRowsBelow;
    return {std::max(0, first - around), first + onScreen + around};
}

// Asks the channel's own field first, which answers without a library and spares the two lookups.
bool EpgGuideGridModel::archiveOf(const MediaItem &channel) const {
    if (channel.catchupDays >= 1)
        return true;
    if (!m_library)
        return false;
    return m_library->live().liveFamilyCatchupDays(channel) >= 1 ||
           m_library->live().resolveCatchupChannel(channel).has_value();
}

// Fills the cache from a const read. The row must be in range, and the reference holds until the
// slot is dropped or m_guides changes size.
const EpgGuideGridModel::RowGuide &EpgGuideGridModel::guideOf(int row) const {
    std::optional<RowGuide> &slot = m_guides[std::size_t(row)];
    if (!slot)
        slot = buildGuide(row);
    return *slot;
}

namespace {

// Hands out one shared empty list, so two empty results compare equal by pointer and callers can
// dereference without a null check.
guide_grid::Blocks noGuideBlocks() {
    static const guide_grid::Blocks none = std::make_shared<const std::vector<guide_grid::BlockView>>();
    return none;
}

// What a programme's block draws from the programme itself.
bool sameShownProgramme(const EpgProgram &a, const EpgProgram &b) {
    return a.start == b.start && a.end == b.end && a.title == b.title && a.hasArchive == b.hasArchive;
}

// Programmes still to come are not replayable, archive or not. Built at 14:30 on a channel with an
// archive, 13:00 to 14:00 is ended and replayable, 14:00 to 15:00 is on now and replayable, and
// 15:00 to 16:00 is neither.
GuideBlockFlags guideFlagsOf(const EpgProgram &p, const DateTime &builtAt, bool channelArchive,
                             bool reminded) {
    GuideBlockFlags f;
    f.onNow = p.isAiringAt(builtAt);
    // Strict, so a programme that ends exactly at the build time does not count as ended yet.
    f.ended = p.end < builtAt;
    f.replayable = (channelArchive || p.hasArchive) && (f.ended || f.onNow);
    f.reminded = reminded;
    return f;
}

} // namespace

// Without a library the row still gets a list, the shared empty one, because readers dereference
// blocks unchecked.
EpgGuideGridModel::RowGuide EpgGuideGridModel::buildGuide(int row) const {
    RowGuide out;
    if (!m_library) {
        out.blocks = noGuideBlocks();
        return out;
    }
    const MediaItem &channel = m_channels[std::size_t(row)];
    const QList<EpgProgram> programmes = m_library->guide().guideFor(channel, m_windowStart, m_windowEnd);
    out.programmes.assign(programmes.cbegin(), programmes.cend());
    out.blocks = blocksOf(channel, out.programmes);
    return out;
}

// Needs a library. Makes one block per programme in the given order, which keeps block and
// programme indices equal.
guide_grid::Blocks EpgGuideGridModel::blocksOf(const MediaItem &channel,
                                               const std::vector<EpgProgram> &programmes) const {
    const bool channelArchive = archiveOf(channel);
    // With no reminders at all the lookup per programme is skipped.
    const bool anyReminder = !m_library->guide().state().epgReminders.empty();
    auto blocks = std::make_shared<std::vector<guide_grid::BlockView>>();
    blocks->reserve(std::size_t(programmes.size()));
    for (const EpgProgram &p : programmes) {
        const guide_grid::Block block = guide_grid::blockFor(p, m_windowStart, m_windowEnd);
        const GuideBlockFlags flags = guideFlagsOf(
            p, m_buildTime, channelArchive, anyReminder && m_library->guide().isProgramReminded(channel, p));
        guide_grid::BlockView &view = blocks->emplace_back();
        view.left = block.left;
        view.width = block.width;
        view.title = p.title;
        view.window = p.timeWindow(m_zone);
        view.onNow = flags.onNow;
        view.ended = flags.ended;
        view.replayable = flags.replayable;
        view.reminded = flags.reminded;
    }
    return blocks;
}

// For rows whose programmes are known to be unchanged. False is passed for archive and reminder
// because onNow and ended alone are compared: replayable follows from these two when the archive
// is the same, and a changed reminder would have ruled out this path in writesSinceBuild.
bool EpgGuideGridModel::refreshClock(int row, RowGuide &guide) const {
    const std::vector<guide_grid::BlockView> &old = *guide.blocks;
    if (!m_library || old.size() != guide.programmes.size())
        return refreshGuide(row, guide);
    bool same = true;
    for (std::size_t i = 0; same && i < old.size(); ++i) {
        const GuideBlockFlags f = guideFlagsOf(guide.programmes[i], m_buildTime, false, false);
        same = f.onNow == old[i].onNow && f.ended == old[i].ended;
    }
    if (same)
        return false;
    // A new list object is made rather than the old one edited, since row models share the old one
    // and notice a change by its pointer.
    guide.blocks = blocksOf(m_channels[std::size_t(row)], guide.programmes);
    return true;
}

// Tells whether the row's blocks changed. It compares the drawn fields of the programmes first,
// then the flags, and builds new blocks only when one of them differs.
bool EpgGuideGridModel::refreshGuide(int row, RowGuide &guide) const {
    if (!m_library) {
        const bool differs = !guide.blocks->empty();
        guide = buildGuide(row);
        return differs;
    }
    const MediaItem &channel = m_channels[std::size_t(row)];
    const QList<EpgProgram> programmes = m_library->guide().guideFor(channel, m_windowStart, m_windowEnd);
    const std::vector<guide_grid::BlockView> &old = *guide.blocks;
    bool same =
        std::size_t(programmes.size()) == guide.programmes.size() && old.size() == guide.programmes.size();
    for (qsizetype i = 0; same && i < programmes.size(); ++i)
        same = sameShownProgramme(programmes[i], guide.programmes[std::size_t(i)]);
    if (same) {
        // The same programmes: only the clock of the build and the reminders move the flags.
        const bool channelArchive = archiveOf(channel);
        const bool anyReminder = !m_library->guide().state().epgReminders.empty();
        for (qsizetype i = 0; same && i < programmes.size(); ++i) {
            const EpgProgram &p = programmes[i];
            const GuideBlockFlags f =
                guideFlagsOf(p, m_buildTime, channelArchive,
                             anyReminder && m_library->guide().isProgramReminded(channel, p));
            const guide_grid::BlockView &b = old[std::size_t(i)];
            same = f.onNow == b.onNow && f.ended == b.ended && f.replayable == b.replayable &&
                   f.reminded == b.reminded;
        }
    }
    if (same) {
        // Fields that a block does not draw may have changed, so the programmes are taken over,
        // while the blocks keep their list object and the row models have nothing to do.
        guide.programmes.assign(programmes.cbegin(), programmes.cend());
        return false;
    }
    RowGuide fresh = buildGuide(row);
    // The name old refers into guide.blocks, so the comparison has to come before that list is
    // replaced.
    const bool differs = *fresh.blocks != old;
    guide.programmes = std::move(fresh.programmes);
    // Equal contents keep the old object, so the pointer check in reload still sees an unchanged
    // row.
    if (differs)
        guide.blocks = std::move(fresh.blocks);
    return differs;
}

// The reference points into the row's cached list and holds until that list is replaced or
// dropped. A holder that must outlast a rebuild takes sharedBlocksOf.
const std::vector<guide_grid::BlockView> &EpgGuideGridModel::blockViewsOf(int row) const {
    return *sharedBlocksOf(row);
}

// The shared pointer keeps the list alive for a row model while the grid already builds the next
// one. A row out of range gives the shared empty list.
guide_grid::Blocks EpgGuideGridModel::sharedBlocksOf(int row) const {
    if (row < 0 || row >= int(m_channels.size()))
        return noGuideBlocks();
    return guideOf(row).blocks;
}

int EpgGuideGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_channels.size());
}

QVariant EpgGuideGridModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_channels.size()))
        return {};
    const MediaItem &channel = m_channels[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
        return headOf(index.row()).title;
    case FavoriteRole:
        return headOf(index.row()).favorite;
    case ChannelIdRole:
        return channel.id;
    case SourceMarkRole:
        return headOf(index.row()).sourceMark;
    case SourceColorRole:
        return headOf(index.row()).sourceColor;
    // Copies the row's blocks into maps, whether on screen or not. EpgGuideRowBlocks goes past
    // this and shares the list itself.
    case BlocksRole: {
        QVariantList out;
        for (const guide_grid::BlockView &b : *guideOf(index.row()).blocks)
            out.append(QVariantMap{{QStringLiteral("left"), b.left},
                                   {QStringLiteral("width"), b.width},
                                   {QStringLiteral("title"), b.title},
                                   {QStringLiteral("window"), b.window},
                                   {QStringLiteral("onNow"), b.onNow},
                                   {QStringLiteral("ended"), b.ended},
                                   {QStringLiteral("replayable"), b.replayable},
                                   {QStringLiteral("reminded"), b.reminded}});
        return out;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> EpgGuideGridModel::roleNames() const {
    return {{TitleRole, "title"},   {FavoriteRole, "favorite"},     {ChannelIdRole, "channelId"},
            {BlocksRole, "blocks"}, {SourceMarkRole, "sourceMark"}, {SourceColorRole, "sourceColor"}};
}

// Filled when first read, like guideOf. The row must be in range, and the reference holds until
// the heads are dropped or resized.
const EpgGuideGridModel::RowHead &EpgGuideGridModel::headOf(int row) const {
    if (m_heads.size() != m_channels.size())
        m_heads.resize(m_channels.size());
    std::optional<RowHead> &slot = m_heads[std::size_t(row)];
    if (!slot)
        slot = buildHead(row);
    return *slot;
}

EpgGuideGridModel::RowHead EpgGuideGridModel::buildHead(int row) const {
    const MediaItem &channel = m_channels[std::size_t(row)];
    RowHead out;
    if (!m_library) {
        out.title = channel.title;
        return out;
    }
    out.title = m_library->live().officialLiveTitle(channel);
    out.favorite = m_library->live().pins().isFavoriteChannel(channel);
    // The source is named only where two sources carry the same title; elsewhere mark and colour
    // stay empty.
    if (isTwin(row)) {
        out.sourceMark = m_library->sources().streamUrls().sourceLabelFor(channel);
        const std::optional<std::uint32_t> argb = m_library->sources().sourceColorFor(channel);
        if (argb)
            out.sourceColor = QColor::fromRgba(*argb).name(QColor::HexArgb);
    }
    return out;
}

// Tells whether the row's title also comes from another source. The set is worked out once for the
// whole list and kept until the list, the library or more than the guide changes.
bool EpgGuideGridModel::isTwin(int row) const {
    if (!m_library)
        return false;
    // Trims and folds case, so "News 1" and "news 1 " count as one title.
    const auto fold = [this](const MediaItem &c) {
        return m_library->live().officialLiveTitle(c).trimmed().toCaseFolded();
    };
    if (!m_twinTitles) {
        // Each title with the first source label seen for it; a second
        // label makes the title a twin.
        // Rows of one source have no twins: their titles are not read.
        QStringList sources;
        sources.reserve(qsizetype(m_channels.size()));
        bool oneSource = true;
        for (const MediaItem &c : m_channels) {
            sources.append(m_library->sources().streamUrls().sourceLabelFor(c));
            oneSource = oneSource && sources.back() == sources.front();
        }
        QHash<QString, QString> firstSource;
        QSet<QString> twins;
        for (std::size_t i = 0; !oneSource && i < m_channels.size(); ++i) {
            const QString title = fold(m_channels[i]);
            const QString &source = sources[qsizetype(i)];
            // "News" from sources A and B becomes a twin at the second one; "News" twice from A
            // does not, since the label stored first is the same.
            const auto it = firstSource.constFind(title);
            if (it == firstSource.constEnd())
                firstSource.insert(title, source);
            else if (*it != source)
                twins.insert(title);
        }
        m_twinTitles = std::move(twins);
    }
    // With no twins at all the row's title is not even looked up.
    return !m_twinTitles->isEmpty() && m_twinTitles->contains(fold(m_channels[std::size_t(row)]));
}

// ---- Scrolling and the guide prefetch.

void EpgGuideGridModel::verticalScrolled(double offset, double viewport, double contentHeight,
                                         bool channelColumn) {
    // An overscroll above the top counts as 0. A viewport of zero or less keeps the last known
    // height, so keptRows and the prefetch go on with a usable one.
    m_offset = std::max(0.0, offset);
    if (viewport > 0)
        m_viewport = viewport;
    if (channelColumn)
        schedulePrefetch();
    // The extent is the greatest offset possible: content of 3000 in a view of 600 gives 2400.
    // Content that fits the view gives 0.
    const double maxExtent = std::max(0.0, contentHeight - viewport);
    // Fires on each call within the zone, not once per visit, so whoever loads more must cope with
    // repeated calls.
    if (offset > maxExtent - kNearEndPixels) {
        if (onNearEnd)
            onNearEnd();
        emit nearEnd();
    }
}

// Each new call cancels the one waiting, so the fetch starts after the scroll has rested for
// kPrefetchDelayMs. The active flag is read again then, as it may have changed in between.
void EpgGuideGridModel::schedulePrefetch() {
    m_prefetchDebounce.cancel();
    m_prefetchDebounce = clock().callAfter(kPrefetchDelayMs, this, [this] {
        if (m_active)
            detach(prefetchVisibleGuides(), kGuideGridTag);
    });
}

// Runs once per list. A call that comes while the grid is empty or inactive does not use up that
// one time, as the flag is set after the checks.
void EpgGuideGridModel::primeGuides() {
    if (m_primed || m_channels.empty() || !m_active)
        return;
    m_primed = true;
    detach(prefetchVisibleGuides(), kGuideGridTag);
}

// Asks for the guides of the rows on screen and some below. Rows are marked as requested before
// the wait, so a second prefetch that starts meanwhile skips them.
QCoro::Task<> EpgGuideGridModel::prefetchVisibleGuides() {
    if (m_channels.empty() || !m_active || !m_library)
        co_return;
    const double row = rowHeight();
    const double viewport = m_viewport > 0 ? m_viewport : kDefaultViewport;
    const int count = int(m_channels.size());
    const int first = std::clamp(int(std::floor(m_offset / row)), 0, count);
    // With rows of 60, an offset of 1200 and a viewport of 600, the range is row 20 up to, not
    // including, 30 plus kPrefetchRowsBelow, cut to the list.
    const int last = std::clamp(int(std::ceil((m_offset + viewport) / row + kPrefetchRowsBelow)), 0, count);
    LibraryGuide &guide = m_library->guide();
    QList<MediaItem> batch;
    for (int i = first; i < last && batch.size() < kPrefetchBatch; ++i) {
        const MediaItem &channel = m_channels[std::size_t(i)];
        const QString key = LibraryGuide::guideChannelKey(channel);
        // Skips channels without a guide to fetch, with one stored, with one loading, or already
        // asked for. Rows passed over do not count towards the batch limit.
        if (!guide.isEpgEnabledForChannel(channel) || guide.state().guideByChannel.contains(key) ||
            guide.isGuideLoading(channel) || m_requested.contains(key))
            continue;
        m_requested.insert(key);
        batch.append(channel);
    }
    if (batch.isEmpty())
        co_return;
    m_batchSizes.push_back(int(batch.size()));
    // Model and library can both be destroyed while the fetch is awaited, so members are touched
    // afterwards only through these pointers.
    QPointer<EpgGuideGridModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    std::exception_ptr failure;
    try {
        // A fetchGuides function, when set, takes the place of the library's own fetch.
        QCoro::Task<> fetching = fetchGuides ? fetchGuides(batch, kPrefetchConcurrency)
                                             : guide.fetchChannelGuides(batch, kPrefetchConcurrency);
        co_await fetching;
    } catch (...) {
        // Kept and rethrown at the end, so that the requested marks are put right after a failed
        // fetch too.
        failure = std::current_exception();
    }
    // Channels whose guide did not arrive are asked for again later.
    if (self && library && !library->isDisposed()) {
        const LibraryGuide &after = library->guide();
        for (const MediaItem &c : batch) {
            const QString key = LibraryGuide::guideChannelKey(c);
            if (after.isEpgEnabledForChannel(c) && !after.state().guideByChannel.contains(key))
                m_requested.remove(key);
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Puts the now line kLiveInset from the left edge unless the timeline ends first: a width of 5000
// in a view of 1000 stops at 4000, and near the start the target stays at 0.
double EpgGuideGridModel::liveScrollTarget(double viewportWidth) const {
    const double maxExtent = std::max(0.0, timelineWidthValue() - viewportWidth);
    return std::clamp(nowX() - kLiveInset, 0.0, maxExtent);
}

// ---- Requests of the view.

void EpgGuideGridModel::playChannelAt(int row) {
    // A row out of range does nothing. Otherwise the callback, if set, runs before the signal.
    const std::optional<MediaItem> channel = channelAt(row);
    if (!channel)
        return;
    if (onPlayChannel)
        onPlayChannel(*channel);
    emit playChannel(row);
}

void EpgGuideGridModel::playProgramAt(int row, int index) {
    const std::optional<EpgProgram> programme = programmeAt(row, index);
    if (!programme)
        return;
    // The row needs no check of its own here: programmeAt gives a value only for a valid one.
    if (onPlayProgram)
        onPlayProgram(m_channels[std::size_t(row)], *programme);
    emit playProgram(row, index);
}

void EpgGuideGridModel::openProgramAt(int row, int index) {
    const std::optional<EpgProgram> programme = programmeAt(row, index);
    if (!programme)
        return;
    if (onOpenProgram)
        onOpenProgram(m_channels[std::size_t(row)], *programme);
    emit openProgram(row, index);
}

void EpgGuideGridModel::toggleFavoriteAt(int row) {
    const std::optional<MediaItem> channel = channelAt(row);
    if (!channel || !m_library)
        return;
    // Changes nothing in the model itself. A changed set of favourites reaches the rows through
    // marksHash and rebuild.
    detach(m_library->live().pins().toggleFavoriteChannel(*channel), kGuideGridTag);
}

// ---- One row's shown blocks.

// The block items all paced rows may add in one frame. The budget comes
// back after each frame of the frame scheduler, or after a 16 ms tick when
// none is installed; rows that got less wait for it in order.
class GuideBlockPacer : public QObject {
public:
    // The pacer belongs to the application object and is deleted with it; the QPointer then reads
    // null, and a later call makes a new one.
    static GuideBlockPacer &instance() {
        static QPointer<GuideBlockPacer> pacer;
        if (!pacer)
            pacer = new GuideBlockPacer(QCoreApplication::instance());
        return *pacer;
    }

    // Arms first, so a spent budget is sure to be followed by a refill. With 5 left, a wish for 8
    // gets 5 and the next wish gets 0 until the frame has passed.
    int take(int wanted) {
        arm();
        const int granted = std::min(wanted, m_left);
        m_left -= granted;
        return granted;
    }

    void wait(EpgGuideRowBlocks *rows) {
        m_waiting.emplace_back(rows);
        arm();
    }

private:
    using QObject::QObject;

    // Armed on the installed frame scheduler, or a timer without one; a
    // scheduler installed or removed since starts a budget of its own.
    void arm() {
        FrameScheduler *frames = FrameScheduler::instance();
        // A destroyed scheduler reads as null in the QPointer and so does not match the installed
        // one, which leads to arming anew.
        if (m_armed && (frames ? m_armedOn.data() == frames : m_armedOnTimer))
            return;
        if (m_armed)
            m_left = EpgGuideRowBlocks::kItemsPerFrame;
        m_armed = true;
        m_armedOn = frames;
        m_armedOnTimer = !frames;
        QPointer<GuideBlockPacer> self(this);
        if (frames) {
            frames->addPostFrameCallback([self, frames = QPointer<FrameScheduler>(frames)] {
                // A callback from a scheduler that has since been replaced finds another one in
                // m_armedOn and leaves the new budget alone.
                if (self && self->m_armedOn == frames)
                    self->nextFrame();
            });
            // Asks for a frame explicitly, so the refill does not depend on something else wanting
            // to draw.
            frames->scheduleFrame();
        } else {
            QTimer::singleShot(16, this, [this] {
                if (m_armedOnTimer)
                    nextFrame();
            });
        }
    }

    void nextFrame() {
        // The state is cleared before the rows run, because their grants arm the next frame and
        // draw on the new budget.
        m_armed = false;
        m_armedOn = nullptr;
        m_armedOnTimer = false;
        m_left = EpgGuideRowBlocks::kItemsPerFrame;
        std::vector<QPointer<EpgGuideRowBlocks>> waiting;
        // Rows that still lack items queue again while this loop runs; the swap sends them to a
        // new list instead of the one being walked.
        waiting.swap(m_waiting);
        for (const QPointer<EpgGuideRowBlocks> &rows : waiting)
            if (rows)
                rows->continueAfterFrame();
    }

    int m_left = EpgGuideRowBlocks::kItemsPerFrame;
    bool m_armed = false;
    QPointer<FrameScheduler> m_armedOn;
    bool m_armedOnTimer = false;
    std::vector<QPointer<EpgGuideRowBlocks>> m_waiting;
};

EpgGuideRowBlocks::EpgGuideRowBlocks(QObject *parent) : QAbstractListModel(parent) {}

void EpgGuideRowBlocks::setPaced(bool on) {
    if (on == m_paced)
        return;
    // Set before the catch-up below, so that grant gives the full number. The pacer may still hold
    // this row; its later call then finds the span complete.
    m_paced = on;
    // Unpaced: whatever waits comes in now.
    if (!m_paced && m_waitingForFrame)
        continueAfterFrame();
    emit pacedChanged();
}

// Passes wishes through when unpaced or when nothing is wanted. A short grant queues the row once,
// however many wishes fall short before the next frame.
int EpgGuideRowBlocks::grant(int wanted) {
    if (!m_paced || wanted <= 0)
        return wanted;
    const int granted = GuideBlockPacer::instance().take(wanted);
    if (granted < wanted && !m_waitingForFrame) {
        m_waitingForFrame = true;
        GuideBlockPacer::instance().wait(this);
    }
    return granted;
}

void EpgGuideRowBlocks::continueAfterFrame() {
    // Cleared before the slice is taken again, since that may fall short once more and must be
    // able to queue.
    m_waitingForFrame = false;
    reslice();
}

QObject *EpgGuideRowBlocks::grid() const {
    return m_grid.data();
}

void EpgGuideRowBlocks::setGrid(QObject *grid) {
    auto *model = qobject_cast<EpgGuideGridModel *>(grid);
    if (model == m_grid)
        return;
    // Signals from the former grid would otherwise go on reloading this row.
    for (const QMetaObject::Connection &c : m_connections)
        QObject::disconnect(c);
    m_connections.clear();
    m_grid = model;
    if (m_grid) {
        m_connections.push_back(
            connect(m_grid, &QAbstractItemModel::dataChanged, this, &EpgGuideRowBlocks::onGridDataChanged));
        m_connections.push_back(connect(m_grid, &QAbstractItemModel::modelReset, this, &EpgGuideRowBlocks::reload));
    }
    reload();
    emit gridChanged();
}

// A delegate reused for another channel gets here; reload keeps its items and changes their
// values.
void EpgGuideRowBlocks::setRow(int row) {
    if (row == m_row)
        return;
    m_row = row;
    reload();
    emit rowChanged();
}

void EpgGuideRowBlocks::setViewLeft(double x) {
    if (x == m_viewLeft)
        return;
    // Most small scrolls end in reslice without a signal, because spanOf moves in steps of kStep.
    m_viewLeft = x;
    reslice();
    emit viewChanged();
}

void EpgGuideRowBlocks::setViewWidth(double width) {
    if (width == m_viewWidth)
        return;
    m_viewWidth = width;
    reslice();
    emit viewChanged();
}

std::vector<int> EpgGuideRowBlocks::shownIndices() const {
    std::vector<int> out;
    for (int i = m_first; i < m_last; ++i)
        out.push_back(i);
    return out;
}

// Gives the half-open range of blocks near the view. The left edge is rounded down to a step, and
// one step plus the margins is added. Were kStep 200 and kMargin 100, a view of 800 at x 450 would
// cover 300 to 1500, the same as at x 400 or 599. An unknown width or no blocks gives an empty
// range.
std::pair<int, int> EpgGuideRowBlocks::spanOf(const std::vector<guide_grid::BlockView> &blocks) const {
    const int n = int(blocks.size());
    if (m_viewWidth <= 0 || n == 0)
        return {0, 0};
    const double step = std::floor(std::max(0.0, m_viewLeft) / kStep) * kStep;
    const double from = step - kMargin;
    const double to = step + kStep + m_viewWidth + kMargin;
    int first = n;
    // Searches by the right edge, so a long programme that began far to the left still counts as
    // shown.
    for (int i = 0; i < n; ++i)
        if (blocks[std::size_t(i)].left + blocks[std::size_t(i)].width > from) {
            first = i;
            break;
        }
    int last = first;
    // Stops at first, so when no block starts before the right limit the range stays empty and
    // does not turn negative.
    for (int i = n - 1; i >= first; --i)
        if (blocks[std::size_t(i)].left < to) {
            last = i + 1;
            break;
        }
    return {first, last};
}

// Shows [first, last) of the blocks with the items there are: the first
// ones stay, and items are added or removed at the end.
void EpgGuideRowBlocks::showSpanKeepingItems(int first, int last) {
    const int oldCount = m_last - m_first;
    const int newCount = last - first;
    if (newCount < oldCount)
        beginRemoveRows({}, newCount, oldCount - 1);
    else if (newCount > oldCount)
        beginInsertRows({}, oldCount, newCount - 1);
    // The bounds change between begin and end because rowCount is computed from them. With equal
    // counts there is no row signal, and the caller announces the new values.
    m_first = first;
    m_last = last;
    if (newCount < oldCount)
        endRemoveRows();
    else if (newCount > oldCount)
        endInsertRows();
}

void EpgGuideRowBlocks::reload() {
    guide_grid::Blocks fresh = m_grid ? m_grid->sharedBlocksOf(m_row) : noGuideBlocks();
    // The same list object: the row's blocks did not change.
    if (fresh == m_blocks)
        return;
    // Items already there are reused without asking the pacer; only growth counts. With 6 shown,
    // 10 wanted and 2 granted, 8 are shown now and the rest come after a frame through reslice.
    const auto [first, wantedLast] = spanOf(*fresh);
    const int oldFirst = m_first;
    const int oldCount = m_last - m_first;
    const int last = wantedLast - first > oldCount ? first + oldCount + grant(wantedLast - first - oldCount)
                                                   : wantedLast;
    const int newCount = last - first;
    // Holds the old list through the comparison below, as the grid may have let go of it. The
    // member is null only before the first load.
    const guide_grid::Blocks oldBlocks = m_blocks ? std::move(m_blocks) : noGuideBlocks();
    const std::vector<guide_grid::BlockView> &old = *oldBlocks;
    // Must be in place before the row signals, since a view may read data while they are sent.
    m_blocks = std::move(fresh);
    // The items of the first blocks stay and take the new blocks' values.
    showSpanKeepingItems(first, last);
    int run = -1;
    const int common = std::min(oldCount, newCount);
    // Runs one step past the common items, where differs is false, to close a run that reaches the
    // last one.
    for (int k = 0; k <= common; ++k) {
        // When the first block moved, the index role of the kept items is different even if their
        // contents match, so they all count as changed.
        const bool differs = k < common && (oldFirst != first || old[std::size_t(oldFirst + k)] !=
                                                                     (*m_blocks)[std::size_t(first + k)]);
        if (differs && run < 0)
            run = k;
        if (!differs && run >= 0) {
            emit dataChanged(index(run), index(k - 1));
            run = -1;
        }
    }
}

// Moves the shown range over the same blocks. Overlapping items stay as they are, and rows are
// added or removed at the two ends. It also picks up what an earlier short grant left out.
void EpgGuideRowBlocks::reslice() {
    if (!m_blocks)
        return;
    const auto [first, wantedLast] = spanOf(*m_blocks);
    if (first == m_first && wantedLast == m_last)
        return;
    int last = wantedLast;
    if (last <= m_first || first >= m_last) {
        // Nothing in common: the items are reused for the new blocks.
        const int oldFirst = m_first;
        const int oldCount = m_last - m_first;
        if (last - first > oldCount)
            last = first + oldCount + grant(last - first - oldCount);
        const int newCount = last - first;
        showSpanKeepingItems(first, last);
        // Reused items now stand for other blocks. If the first block is the same, the kept items
        // have the same values and need no signal.
        if (oldFirst != first && std::min(oldCount, newCount) > 0)
            emit dataChanged(index(0), index(std::min(oldCount, newCount) - 1));
        return;
    }
    if (first > m_first) {
        beginRemoveRows({}, 0, first - m_first - 1);
        m_first = first;
        endRemoveRows();
    } else if (first < m_first) {
        // The blocks next to those shown come first.
        const int granted = grant(m_first - first);
        if (granted > 0) {
            beginInsertRows({}, 0, granted - 1);
            m_first -= granted;
            endInsertRows();
        }
    }
    if (last < m_last) {
        // Row numbers count from m_first as the front step left it, so the two ends have to be
        // handled in this order.
        beginRemoveRows({}, last - m_first, m_last - m_first - 1);
        m_last = last;
        endRemoveRows();
    } else if (last > m_last) {
        const int granted = grant(last - m_last);
        if (granted > 0) {
            beginInsertRows({}, m_last - m_first, m_last - m_first + granted - 1);
            m_last += granted;
            endInsertRows();
        }
    }
}

void EpgGuideRowBlocks::onGridDataChanged(const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
    // The changed range is inclusive at both ends, as Qt defines it.
    if (m_row < from.row() || m_row > to.row())
        return;
    // An empty role list means in Qt that all roles may have changed, so it reloads as well.
    if (roles.isEmpty() || roles.contains(EpgGuideGridModel::BlocksRole))
        reload();
}

int EpgGuideRowBlocks::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_last - m_first;
}

QVariant EpgGuideRowBlocks::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_last - m_first)
        return {};
    // Items count from the start of the shown range, blocks from the start of the row; this step
    // joins the two.
    const int at = m_first + index.row();
    const guide_grid::BlockView &b = (*m_blocks)[std::size_t(at)];
    switch (role) {
    // The place in the row's full list, which is what playProgramAt and openProgramAt take as
    // index.
    case BlockIndexRole:
        return at;
    case BlockLeftRole:
        return b.left;
    case BlockWidthRole:
        return b.width;
    case TitleRole:
        return b.title;
    case TimeWindowRole:
        return b.window;
    case OnNowRole:
        return b.onNow;
    case EndedRole:
        return b.ended;
    case ReplayableRole:
        return b.replayable;
    case RemindedRole:
        return b.reminded;
    default:
        return {};
    }
}

QHash<int, QByteArray> EpgGuideRowBlocks::roleNames() const {
    return {{BlockIndexRole, "blockIndex"}, {BlockLeftRole, "blockLeft"},   {BlockWidthRole, "blockWidth"},
            {TitleRole, "title"},           {TimeWindowRole, "timeWindow"}, {OnNowRole, "onNow"},
            {EndedRole, "ended"},           {ReplayableRole, "replayable"}, {RemindedRole, "reminded"}};
}

} // namespace kivo
