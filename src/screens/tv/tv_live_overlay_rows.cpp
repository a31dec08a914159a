/*
 * Presents the live overlay's channels and programmes to views as two flat list models. Each keeps
 * its own list and answers roles from it, and a whole new list goes in through a model reset. The
 * channel rows ask callbacks for title, programme text and favourite state at read time, so these
 * can change while the list stays the same, and refresh() has to announce it. The programme rows
 * settle the airing row once, in replace(), and derive the airing and catch-up roles from that
 * index.
 */
#include "screens/tv/tv_live_overlay_model.h"

#include "models/epg_program.h"

#include <utility>

namespace kivo {

// ---- Rows.

int TvLiveChannelRows::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TvLiveChannelRows::data(const QModelIndex &index, int role) const {
    // An index kept from a longer list may point past the end, so it gets an empty value instead
    // of an out-of-range read.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const MediaItem &m = m_items.at(index.row());
    switch (role) {
    case titleRole:
        return m_title ? m_title(m) : m.title;
    case numberRole:
        // The number is the position counted from 1: row 0 shows 1. append() keeps earlier
        // numbers, replace() can change them.
        return index.row() + 1;
    case logoRole:
        return m.thumbnailUrl.value_or(QString());
    case nowRole:
        return m_now ? m_now(m) : QString();
    case playingRole:
        return tvLiveSameChannel(m, m_playing);
    case favouriteRole:
        return m_favourite ? m_favourite(m) : false;
    default:
        return {};
    }
}

QHash<int, QByteArray> TvLiveChannelRows::roleNames() const {
    return {{titleRole, "title"}, {numberRole, "number"},   {logoRole, "logo"},
            {nowRole, "now"},     {playingRole, "playing"}, {favouriteRole, "favourite"}};
}

void TvLiveChannelRows::replace(QList<MediaItem> items) {
    beginResetModel();
    m_items = std::move(items);
    // m_ids mirrors the ids in m_items, so it is rebuilt inside the reset, before views are told
    // to read again.
    m_ids.clear();
    m_ids.reserve(m_items.size());
    for (const MediaItem &m : std::as_const(m_items))
        m_ids.insert(m.id);
    endResetModel();
    emit countChanged();
}

void TvLiveChannelRows::append(const QList<MediaItem> &more) {
    if (more.isEmpty())
        return;
    // The last row is inclusive: 20 rows added to 50 announce 50 to 69. An empty batch would
    // announce a last row before the first, hence the early return.
    beginInsertRows({}, int(m_items.size()), int(m_items.size() + more.size()) - 1);
    m_items.append(more);
    for (const MediaItem &m : more)
        m_ids.insert(m.id);
    endInsertRows();
    emit countChanged();
}

void TvLiveChannelRows::setDecorations(std::function<QString(const MediaItem &)> title,
                                       std::function<QString(const MediaItem &)> now,
                                       std::function<bool(const MediaItem &)> favourite) {
    // No signal goes out here, so rows already drawn keep their old texts until refresh() or a
    // reset.
    m_title = std::move(title);
    m_now = std::move(now);
    m_favourite = std::move(favourite);
}

void TvLiveChannelRows::setPlaying(const std::optional<MediaItem> &playing) {
    if (tvLiveSameChannel(playing, m_playing) || (!playing && !m_playing))
        return;
    // Rows are collected while m_playing still holds the old channel, and signalled only after it
    // is replaced, so a view that reads playingRole in response gets the new answer.
    QList<int> changed;
    for (int i = 0; i < m_items.size(); ++i)
        if (tvLiveSameChannel(m_items.at(i), m_playing) || tvLiveSameChannel(m_items.at(i), playing))
            changed << i;
    m_playing = playing;
    for (int i : changed)
        emit dataChanged(index(i), index(i), {playingRole});
}

void TvLiveChannelRows::refresh() {
    // playingRole is left out because setPlaying() announces it for just the affected rows.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1), {titleRole, nowRole, favouriteRole});
}

int TvLiveProgrammeRows::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TvLiveProgrammeRows::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const EpgProgram &p = m_items.at(index.row());
    switch (role) {
    case titleRole:
        return p.title;
    case timeRole:
        return tvLiveHhmm(p.start) + QChar(0x2013) + tvLiveHhmm(p.end);
    case airingRole:
        return index.row() == m_airing;
    case catchupRole:
        // Only rows before the airing one qualify: with m_airing at 2, rows 0 and 1 can; with -1,
        // none does.
        return index.row() < m_airing && (m_catchup || p.hasArchive);
    default:
        return {};
    }
}

QHash<int, QByteArray> TvLiveProgrammeRows::roleNames() const {
    return {{titleRole, "title"}, {timeRole, "time"}, {airingRole, "airing"}, {catchupRole, "catchup"}};
}

void TvLiveProgrammeRows::replace(QList<EpgProgram> programmes, std::int64_t nowUs, bool catchup) {
    beginResetModel();
    m_items = std::move(programmes);
    m_catchup = catchup;
    m_airing = -1;
    // The end is exclusive: at the moment one programme ends and the next starts, the next one is
    // airing. If several overlap, the last match wins. The result stays as it is until the next
    // replace().
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).start.usSinceEpoch() <= nowUs && nowUs < m_items.at(i).end.usSinceEpoch())
            m_airing = i;
    endResetModel();
    emit countChanged();
}

} // namespace kivo
