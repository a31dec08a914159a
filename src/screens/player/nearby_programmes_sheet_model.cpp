/*
 * Turns the guide's programmes around the present into list rows for one channel and keeps them
 * current. New rows come only from rebuild(), which the constructor, the library's change signal
 * and setFetching() run. It resets the model only when the rows differ, and reports a change only
 * when the rows, title, loading flag or current row moved. Once the sheet is closed, rebuild()
 * returns at once and the last rows stay.
 */
#include "screens/player/nearby_programmes_sheet_model.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "screens/player/player_time_labels.h"

#include <algorithm>
#include <utility>

namespace kivo {

namespace {

using NearbyProgrammes::Icon;
using NearbyProgrammes::Row;
using NearbyProgrammes::State;

// Decides whether rebuild() may skip the model reset. Of the programme only channel, times and
// archive flag count; when nothing else differs, the stored rows stay, and pick() hands on the
// programme they hold.
bool sameRow(const Row &a, const Row &b) {
    return a.header == b.header && a.text == b.text && a.spaced == b.spaced && a.state == b.state &&
           a.chip == b.chip && a.subtitle == b.subtitle && a.icon == b.icon &&
           a.programme.channelId == b.programme.channelId && a.programme.start == b.programme.start &&
           a.programme.end == b.programme.end && a.programme.hasArchive == b.programme.hasArchive;
}

QString stateName(State s) {
    switch (s) {
    case State::airing: return QStringLiteral("airing");
    case State::past: return QStringLiteral("past");
    case State::future: return QStringLiteral("future");
    }
    return QString();
}

QString iconName(Icon i) {
    switch (i) {
    case Icon::live: return QStringLiteral("live");
    case Icon::catchup: return QStringLiteral("catchup");
    case Icon::upcoming: return QStringLiteral("upcoming");
    case Icon::none: break;
    }
    return QString();
}

} // namespace

NearbyProgrammesSheetModel::NearbyProgrammesSheetModel(LibraryProvider &library, MediaItem channel,
                                             NearbyProgrammesSheetModelOptions options, QObject *parent)
    : QAbstractListModel(parent), m_library(&library), m_channel(std::move(channel)),
      m_options(std::move(options)) {
    if (!m_options.clock)
        m_options.clock = &Clock::system();
    connect(&library, &LibraryProvider::changed, this, &NearbyProgrammesSheetModel::rebuild);
    rebuild();
}

// Without a text source from the opener, the English table stands in.
AppLocalizations NearbyProgrammesSheetModel::texts() const {
    return m_options.texts ? m_options.texts->table() : appLocalizationsForLanguageCode(u"en");
}

int NearbyProgrammesSheetModel::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent, which would be a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NearbyProgrammesSheetModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
        return {};
    const Row &r = m_rows[size_t(index.row())];
    switch (role) {
    case HeaderRole: return r.header;
    case Qt::DisplayRole:
    case TextRole: return r.text;
    case SpacedRole: return r.spaced;
    // A header row still carries the default state, future, so it is blanked here instead of being
    // reported as a programme to come.
    case StateRole: return r.header ? QString() : stateName(r.state);
    case ChipRole: return r.chip;
    case SubtitleRole: return r.subtitle;
    case IconRole: return r.header ? QString() : iconName(r.icon);
    default: return {};
    }
}

QHash<int, QByteArray> NearbyProgrammesSheetModel::roleNames() const {
    return {{HeaderRole, "header"}, {TextRole, "text"},       {SpacedRole, "spaced"}, {StateRole, "status"},
            {ChipRole, "chip"},     {SubtitleRole, "subtitle"}, {IconRole, "icon"}};
}

QString NearbyProgrammesSheetModel::hint() const { return texts().tapPastProgrammeCatchUp(); }

QString NearbyProgrammesSheetModel::emptyText() const {
    if (!m_rows.empty())
        return QString();
    const AppLocalizations t = texts();
    return m_loading ? t.loadingGuide() : t.noGuideEntriesYet();
}

void NearbyProgrammesSheetModel::rebuild() {
    // The library is held by a weak pointer and can be gone or disposed while the sheet still
    // exists; the rows then stay as they are.
    if (m_closed || !m_library || m_library->isDisposed())
        return;
    LibraryProvider &library = *m_library;
    const AppLocalizations t = texts();
    const DateTime now = DateTime::nowLocal(*m_options.clock);
    LibraryLive &live = library.live();
    // The days come from the resolved channel, not from the sheet's own. With 3 days the guide is
    // asked for 18 earlier programmes; with no channel resolved but catch-up supported, the days
    // count as unknown and 12 are asked for.
    const std::optional<MediaItem> catchupChannel = live.resolveCatchupChannel(m_channel);
    m_earlier = NearbyProgrammes::earlierCount(
        live.liveSupportsCatchup(m_channel),
        catchupChannel ? std::optional<std::int64_t>(catchupChannel->catchupDays) : std::nullopt);
    QList<EpgProgram> programmes =
        library.guide().nearbyPrograms(m_channel, NearbyProgrammes::kLaterCount, m_earlier, now);
    // tiles() starts a header whenever the day differs from the row before, so programmes out of
    // order would repeat day headers. Equal starts keep the guide's order.
    std::stable_sort(programmes.begin(), programmes.end(),
                     [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
    const PlayerTimeLabels labels(*m_options.clock, t);
    NearbyProgrammes::TileInput in;
    in.channelCatchup = m_channel.catchupDays > 0 || live.liveFamilyCatchupDays(m_channel) > 0 || catchupChannel;
    // Both callbacks hold a reference to the local labels, so the input must not outlive this
    // call.
    in.dayLabel = [&labels](const DateTime &d) { return labels.fmtDayLabel(d); };
    in.windowLabel = [&labels](const DateTime &a, const DateTime &b) { return labels.fmtProgramWindow(a, b); };
    std::vector<Row> rows = NearbyProgrammes::tiles(t, programmes, now, in);

    // An airing row ends the search. Otherwise the last started programme wins, and if none has
    // started, the first programme. At 20:30, with a header, 19:00–20:00 and 21:00–22:00, row 1 is
    // chosen.
    int current = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].header)
            continue;
        if (rows[i].state == State::airing) {
            current = int(i);
            break;
        }
        if (rows[i].programme.start <= now || current < 0)
            current = int(i);
    }

    // Compared before the move below, which empties the new rows. The index in current fits either
    // list, since equal lists have the same length.
    const bool same = std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end(), sameRow);
    if (!same) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    const QString title = library.guide().liveOrCatchupDisplayTitle(m_channel);
    const bool loading = m_fetching || library.guide().isGuideLoading(m_channel);
    // The rows count here too, because the empty text depends on them even when title, loading
    // flag and current row are unchanged.
    if (same && title == m_title && loading == m_loading && current == m_currentRow)
        return;
    m_title = title;
    m_loading = loading;
    m_currentRow = current;
    emit changed();
}

void NearbyProgrammesSheetModel::setFetching(bool fetching) {
    if (fetching == m_fetching)
        return;
    m_fetching = fetching;
    rebuild();
}

void NearbyProgrammesSheetModel::pick(int row) {
    if (m_closed || row < 0 || size_t(row) >= m_rows.size() || m_rows[size_t(row)].header)
        return;
    // Both are copied before close(), because a slot on closed() may destroy this model; after
    // that call only locals are used.
    const EpgProgram programme = m_rows[size_t(row)].programme;
    const std::function<void(EpgProgram)> onPick = m_options.onPick;
    close();
    if (onPick)
        onPick(programme);
}

void NearbyProgrammesSheetModel::close() {
    if (m_closed)
        return;
    // Set before the signals, so that a slot reads the sheet as closed and a nested close()
    // returns at once.
    m_closed = true;
    emit changed();
    emit closed();
}

} // namespace kivo
