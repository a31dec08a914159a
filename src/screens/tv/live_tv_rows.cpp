/*
 * Turns a list of live channels, or shelves with header rows, into a Qt list model whose rows keep
 * their identity when the list changes. Callers hand over whole lists or appended pages. A channel
 * row's favourite, programme and source facts are read through the reader callback when a view
 * first asks for them, then stay in a cache that runs parallel to the rows. The two vectors must
 * keep the same length, so code that adds or removes rows does the same to the cache between the
 * same begin and end calls. The free functions build those facts and the count and age texts.
 */
#include "screens/tv/live_tv_rows.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "core/bidi_text.h"
#include "core/date_time.h"
#include "l10n/app_localizations.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"

#include <QHash>
#include <QSet>

namespace kivo {

// Without a programme at this time, canRestart stays false and progress and image stay unset, even
// if the channel itself supports catch-up.
LiveTileFacts liveTileFacts(LibraryProvider &library, const MediaItem &channel, const DateTime &now) {
    LiveTileFacts f;
    f.favorite = library.live().pins().isFavoriteChannel(channel);
    f.programme = library.guide().programAt(channel, now);
    if (f.programme) {
        f.canRestart = library.live().liveSupportsCatchup(channel) || f.programme->hasArchive;
        f.subtitle = bidiIsolated(f.programme->title) + QStringLiteral(" · ") + f.programme->timeWindow();
        f.progress = f.programme->progressAt(now);
        f.programImageUrl = f.programme->imageUrl;
    } else {
        f.subtitle = channel.subtitle;
    }
    f.variantCount = library.live().liveVariantCount(channel);
    f.sourceLabel = library.sources().streamUrls().sourceLabelFor(channel);
    return f;
}

QString formatCacheAge(const DateTime &time, const DateTime &now, const AppLocalizations &texts) {
    // Every division here drops the remainder, so an age is rounded down: 7,199 seconds are 119
    // minutes and give "1h ago". Hours run on to 47, and 48 hours become "2d ago".
    const std::int64_t seconds = (now.usSinceEpoch() - time.usSinceEpoch()) / 1'000'000;
    // English keeps its short forms; other languages write the age in words.
    const bool english = texts.languageCode() == u"en";
    if (seconds < 60)
        return english ? QStringLiteral("just now") : texts.justNow();
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60)
        return english ? QString::number(minutes) + QStringLiteral("m ago")
                       : texts.minutesAgo(QString::number(minutes));
    const std::int64_t hours = minutes / 60;
    if (hours < 48)
        return english ? QString::number(hours) + QStringLiteral("h ago")
                       : texts.hoursAgo(QString::number(hours));
    return english ? QString::number(hours / 24) + QStringLiteral("d ago")
                   : texts.daysAgo(QString::number(hours / 24));
}

QString liveCountLabel(int count, bool complete, const std::optional<DateTime> &newestSync,
                       const DateTime &now, const AppLocalizations &texts) {
    // For example, 120 channels with more to come and a sync 300 seconds ago give "120+ · 5m ago"
    // in English.
    QString out = QString::number(count);
    if (!complete)
        out += u'+';
    if (newestSync)
        out += QStringLiteral(" · ") + formatCacheAge(*newestSync, now, texts);
    return out;
}

LiveTvRows::LiveTvRows(QObject *parent) : QAbstractListModel(parent) {}

namespace {

// A row's identity across lists: a shelf's header, or a channel within its shelf.
QString rowKey(const LiveTvRows::Row &row) {
    // The control characters keep the two kinds of key apart: a header starts with one, and a
    // channel has the other between shelf and id. Without that separator, shelf "a" with channel
    // "bc" would equal shelf "ab" with channel "c".
    return row.header ? u'\x01' + row.shelfId : row.shelfId + u'\x1f' + row.channel.id;
}

} // namespace

// Flat rows have an empty shelf id, so their keys differ by channel id alone, and a list that
// holds the same id twice makes replaceRows() reset the model.
void LiveTvRows::setChannels(const std::vector<MediaItem> &channels) {
    std::vector<Row> rows;
    rows.reserve(channels.size());
    for (const MediaItem &c : channels)
        rows.push_back(Row{false, c, {}, {}, {}});
    replaceRows(std::move(rows));
}

void LiveTvRows::setShelves(const std::vector<Row> &rows) { replaceRows(rows); }

// Example: the old list A B C D becomes B A D. B and D are kept, A is not because it moved behind
// B. C and then A are removed, A is inserted at row 1, and rows 0 and 2 are reported as changed.
void LiveTvRows::replaceRows(std::vector<Row> rows) {
    // The rows of the old list that come again, in the old order: they stay
    // (and keep what the view made for them), the others go and the new ones
    // are inserted in place. With nothing kept, or repeated keys on either
    // side, the model is reset.
    const std::size_t before = m_rows.size();
    QHash<QString, std::size_t> oldAt;
    oldAt.reserve(qsizetype(m_rows.size()));
    bool distinct = true;
    // The loop stops at the first repeated key, as a key must point to exactly one old row for the
    // matching below.
    for (std::size_t i = 0; distinct && i < m_rows.size(); ++i) {
        const QString key = rowKey(m_rows[i]);
        distinct = !oldAt.contains(key);
        oldAt.insert(key, i);
    }
    // For each new row, the old index it continues, or nothing if the row has to be inserted.
    std::vector<std::optional<std::size_t>> keptFrom(rows.size());
    std::vector<bool> oldKept(m_rows.size(), false);
    std::size_t kept = 0;
    if (distinct) {
        QSet<QString> newKeys;
        newKeys.reserve(qsizetype(rows.size()));
        std::optional<std::size_t> last;
        for (std::size_t j = 0; distinct && j < rows.size(); ++j) {
            const QString key = rowKey(rows[j]);
            distinct = !newKeys.contains(key);
            newKeys.insert(key);
            const auto it = oldAt.constFind(key);
            // Only old indexes that rise are accepted, so kept rows never have to move past each
            // other and no move notification is needed. The choice is greedy: if the last old row
            // comes first in the new list, it alone is kept.
            if (it != oldAt.constEnd() && (!last || *it > *last)) {
                keptFrom[j] = *it;
                oldKept[*it] = true;
                last = *it;
                ++kept;
            }
        }
    }
    // A reset replaces rows and cache as a whole. It emits countChanged even when the number of
    // rows is the same.
    if (!distinct || kept == 0) {
        beginResetModel();
        m_rows = std::move(rows);
        m_cache.assign(m_rows.size(), std::nullopt);
        endResetModel();
        emit countChanged();
        return;
    }
    // Removals from the end, a run of rows at a time.
    for (std::size_t end = m_rows.size(); end > 0;) {
        if (oldKept[end - 1]) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && !oldKept[first - 1])
            --first;
        // Qt expects an inclusive last row here, while the loop's end is exclusive.
        beginRemoveRows({}, int(first), int(end) - 1);
        m_rows.erase(m_rows.begin() + std::ptrdiff_t(first), m_rows.begin() + std::ptrdiff_t(end));
        m_cache.erase(m_cache.begin() + std::ptrdiff_t(first), m_cache.begin() + std::ptrdiff_t(end));
        endRemoveRows();
        end = first;
    }
    // Insertions in the new order; the kept rows take the new row's values.
    for (std::size_t j = 0; j < rows.size();) {
        // At this point rows 0 to j - 1 already match the new list, and the row at j is the next
        // kept one. It is the right partner because kept rows have the same order on both sides.
        if (keptFrom[j]) {
            m_rows[j] = std::move(rows[j]);
            // The new row may carry other channel data under the same key, so facts read for the
            // old one are dropped.
            m_cache[j].reset();
            ++j;
            continue;
        }
        std::size_t end = j + 1;
        while (end < rows.size() && !keptFrom[end])
            ++end;
        beginInsertRows({}, int(j), int(end) - 1);
        // Moving empties the source rows, which is fine because each new row is used once; only
        // keptFrom is read afterwards.
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(j), std::make_move_iterator(rows.begin() + std::ptrdiff_t(j)),
                      std::make_move_iterator(rows.begin() + std::ptrdiff_t(end)));
        m_cache.insert(m_cache.begin() + std::ptrdiff_t(j), end - j, std::nullopt);
        endInsertRows();
        j = end;
    }
    // Kept rows read their facts again.
    for (std::size_t j = 0; j < keptFrom.size();) {
        if (!keptFrom[j]) {
            ++j;
            continue;
        }
        std::size_t end = j + 1;
        while (end < keptFrom.size() && keptFrom[end])
            ++end;
        emit dataChanged(index(int(j)), index(int(end) - 1));
        j = end;
    }
    if (m_rows.size() != before)
        emit countChanged();
}

void LiveTvRows::appendChannels(const std::vector<MediaItem> &channels) {
    if (channels.empty())
        return;
    // The new range is announced before the rows are pushed, as Qt requires; an empty page
    // returned earlier because it has no valid range.
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(channels.size()) - 1);
    for (const MediaItem &c : channels)
        m_rows.push_back(Row{false, c, {}, {}, {}});
    // The added slots are empty, and facts already read for earlier rows stay.
    m_cache.resize(m_rows.size());
    endInsertRows();
    emit countChanged();
}

void LiveTvRows::clear() {
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_cache.clear();
    endResetModel();
    emit countChanged();
}

void LiveTvRows::refreshFacts() {
    // Only the cache is emptied here; the reader runs later, when a view asks for a row again.
    m_cache.assign(m_rows.size(), std::nullopt);
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

std::optional<MediaItem> LiveTvRows::channelAt(int row) const {
    if (row < 0 || row >= int(m_rows.size()) || m_rows[std::size_t(row)].header)
        return std::nullopt;
    return m_rows[std::size_t(row)].channel;
}

int LiveTvRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant LiveTvRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    // These roles come from the row itself, so they work for headers and before a facts reader is
    // set.
    case KindRole:
        return row.header ? QStringLiteral("header") : QStringLiteral("channel");
    case HeaderTitleRole:
        return row.title;
    case HeaderSubtitleRole:
        return row.subtitle;
    case SeeAllRole:
        // Only the header of the "locale" shelf offers it, not the channel rows in that shelf.
        return row.header && row.shelfId == u"locale";
    case ShelfIdRole:
        return row.shelfId;
    default:
        break;
    }
    // A header has no facts. A channel row without a reader still gives its plain channel for
    // ItemRole, and the other fact roles stay undefined.
    if (row.header || !m_facts)
        return role == ItemRole && !row.header ? QVariant::fromValue(row.channel) : QVariant();
    const LiveTileFacts &f = factsAt(std::size_t(index.row()));
    switch (role) {
    case ItemRole: {
        // The subtitle is replaced in a copy, so the stored row and channelAt() keep the channel's
        // own one.
        MediaItem shown = row.channel;
        shown.subtitle = f.subtitle;
        return QVariant::fromValue(shown);
    }
    case SourceLabelRole:
        return f.sourceLabel;
    case VariantCountRole:
        return f.variantCount >= 2 ? QVariant(f.variantCount) : QVariant();
    case ProgramImageUrlRole:
        return f.programImageUrl.value_or(QString());
    case ProgressRole:
        return f.progress ? QVariant(*f.progress) : QVariant();
    case FavoriteRole:
        return f.favorite;
    case CanRestartRole:
        return f.canRestart;
    default:
        return {};
    }
}

const LiveTileFacts &LiveTvRows::factsAt(std::size_t row) const {
    // The slot is filled on first use, which is why the cache is mutable. The returned reference
    // holds only until the cache is next changed, and a header must not be passed, since its
    // channel is just a default one.
    std::optional<LiveTileFacts> &slot = m_cache[row];
    if (!slot)
        slot = m_facts(m_rows[row].channel);
    return *slot;
}

QHash<int, QByteArray> LiveTvRows::roleNames() const {
    return {{KindRole, "kind"},
            {ItemRole, "item"},
            {HeaderTitleRole, "headerTitle"},
            {HeaderSubtitleRole, "headerSubtitle"},
            {SeeAllRole, "seeAll"},
            {SourceLabelRole, "sourceLabel"},
            {VariantCountRole, "variantCount"},
            {ProgramImageUrlRole, "programImageUrl"},
            {ProgressRole, "progress"},
            {FavoriteRole, "favorite"},
            {CanRestartRole, "canRestart"},
            {ShelfIdRole, "shelfId"}};
}

} // namespace kivo
