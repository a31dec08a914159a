/*
 * Feeds the browse panel beside the player: peer channels and a guide for live items, facts and
 * suggestions for films, episodes and local files. Changes in playback or the library lead to
 * refresh(), which decides whether the panel shows, picks the kind of body, starts loads that are
 * due and compares a key of the shown values with the last one built. Only a changed key runs
 * buildLive() or buildVod(), which fill the row models and the body. Late answers from coroutines
 * return through refresh(). User actions work on the channel, item and row map stored by the last
 * build.
 */
#include "widgets/player_browse_panel.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/text_helpers.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_previews.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/download_controls.h"
#include "widgets/item_actions.h"
#include "widgets/player_browse_labels.h"
#include "platform/tv_platform.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kTag = QStringLiteral("browse panel");

QString glyphName(LiveBrowseGuide::TileGlyph glyph) {
    switch (glyph) {
    case LiveBrowseGuide::TileGlyph::live:
        return QStringLiteral("live_tv");
    case LiveBrowseGuide::TileGlyph::play:
        return QStringLiteral("play_arrow");
    case LiveBrowseGuide::TileGlyph::restart:
        return QStringLiteral("restart_alt");
    case LiveBrowseGuide::TileGlyph::history:
        return QStringLiteral("history");
    case LiveBrowseGuide::TileGlyph::none:
        break;
    }
    return {};
}

QString toneName(LiveBrowseGuide::TileTone tone) {
    switch (tone) {
    case LiveBrowseGuide::TileTone::airing:
        return QStringLiteral("airing");
    case LiveBrowseGuide::TileTone::playing:
        return QStringLiteral("playing");
    case LiveBrowseGuide::TileTone::plain:
        break;
    }
    return QStringLiteral("plain");
}

QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text.value_or(QString()).trimmed();
}

// Blank parts are dropped before joining, so a missing value leaves no doubled separator: "1080p",
// "" and "Home" become "1080p · Home".
QString joinedParts(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts)
        if (!part.trimmed().isEmpty())
            kept.append(part);
    return kept.join(QStringLiteral(" \u00B7 "));
}

QString shownSubtitle(const AppLocalizations &texts, const std::optional<QString> &subtitle) {
    const QString raw = trimmedOrEmpty(subtitle);
    if (raw.isEmpty())
        return {};
    const QString localized = localizePersistedSubtitle(texts, raw).trimmed();
    // A translation that comes back blank must not hide a subtitle that exists, so the raw text
    // stands in.
    return localized.isEmpty() ? raw : localized;
}

} // namespace

BrowsePanelRows::BrowsePanelRows(QStringList roles, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

int BrowsePanelRows::rowCount(const QModelIndex &parent) const {
    // This is a flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BrowsePanelRows::data(const QModelIndex &index, int role) const {
    // A role is Qt::UserRole plus the position in m_roles, the same numbering roleNames() hands to
    // QML. The row is then read by the role's name, and a key the row lacks yields an invalid
    // value; heading rows of the guide rely on that.
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || column < 0 || column >= m_roles.size())
        return {};
    return m_rows[index.row()].value(m_roles[column]);
}

QHash<int, QByteArray> BrowsePanelRows::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + i, m_roles[i].toUtf8());
    return names;
}

// Changes the rows in place instead of resetting the model, so views keep their delegates and
// scroll position. Going from five rows to three removes rows 3 and 4, then compares rows 0 to 2;
// going from three to five compares all three and inserts rows 3 and 4. Each change of length must
// sit between its begin and end call, as Qt's model contract demands.
void BrowsePanelRows::assign(QList<QVariantMap> rows) {
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    const int kept = std::min(before, after);
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows.resize(after);
        endRemoveRows();
    }
    for (int i = 0; i < kept; ++i) {
        // Equal rows send no signal, so a rebuild that changes one title redraws one row.
        if (m_rows[i] != rows[i]) {
            m_rows[i] = rows[i];
            emit dataChanged(index(i), index(i));
        }
    }
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        for (int i = before; i < after; ++i)
            m_rows.append(rows[i]);
        endInsertRows();
    }
    if (before != after)
        emit countChanged();
}

// The role names must match the keys that buildLive() and buildVod() put into their row maps,
// because rows are looked up by name; a key without a role never reaches the view.
PlayerBrowsePanel::PlayerBrowsePanel(QObject *parent)
    : QObject(parent), m_peers(new BrowsePanelRows(
                           {QStringLiteral("title"), QStringLiteral("line"), QStringLiteral("art")}, this)),
      m_guide(
          new BrowsePanelRows({QStringLiteral("heading"), QStringLiteral("first"), QStringLiteral("title"),
                               QStringLiteral("line"), QStringLiteral("tone"), QStringLiteral("glyph")},
                              this)),
      m_suggestionRows(new BrowsePanelRows({QStringLiteral("title"), QStringLiteral("line"),
                                            QStringLiteral("art"), QStringLiteral("series")},
                                           this)) {}

PlayerBrowsePanel::~PlayerBrowsePanel() = default;

// Builds a line such as "S02E05 · 2019 · Drama · 1080p · Home". The season mark needs both
// numbers. The year falls back to the item's when the details have none, while the genres come
// from the details alone as soon as there are any details.
QString PlayerBrowsePanel::factsLineFor(const MediaItem &item, const std::optional<MediaDetails> &details,
                                        const QString &sourceLabel) {
    QStringList parts;
    if (item.seasonNumber && item.episodeNumber)
        parts.append(QStringLiteral("S%1E%2")
                         .arg(*item.seasonNumber, 2, 10, QLatin1Char('0'))
                         .arg(*item.episodeNumber, 2, 10, QLatin1Char('0')));
    const std::optional<std::int64_t> year = details && details->year ? details->year : item.year;
    if (year)
        parts.append(QString::number(*year));
    const QStringList &genres = details ? details->genres : item.genres;
    // At most three genres are used. With none, this adds an empty string, which the final join
    // drops.
    parts.append(joinedParts(genres.mid(0, 3)));
    parts.append(trimmedOrEmpty(item.resolution));
    parts.append(sourceLabel);
    return joinedParts(parts);
}

QObject *PlayerBrowsePanel::playbackObject() const {
    return m_playback;
}
void PlayerBrowsePanel::setPlaybackObject(QObject *playback) {
    // An object of another type casts to null and so counts as no playback; the other object
    // setters work the same way.
    setPlayback(qobject_cast<PlaybackProvider *>(playback));
}
QObject *PlayerBrowsePanel::textsObject() const {
    return m_texts;
}
void PlayerBrowsePanel::setTextsObject(QObject *texts) {
    setTexts(qobject_cast<Texts *>(texts));
}
QObject *PlayerBrowsePanel::messengerObject() const {
    return m_messenger;
}
void PlayerBrowsePanel::setMessengerObject(QObject *messenger) {
    setMessenger(qobject_cast<AppScaffoldMessenger *>(messenger));
}

QObject *PlayerBrowsePanel::actionsObject() const {
    return m_actions;
}
void PlayerBrowsePanel::setActionsObject(QObject *actions) {
    setActions(qobject_cast<ItemActions *>(actions));
}

void PlayerBrowsePanel::setActions(ItemActions *actions) {
    if (m_actions == actions)
        return;
    m_actions = actions;
    emit wiringChanged();
    // The download control takes the new context.
    m_downloadFor.reset();
    // The key holds nothing about the actions, and the download button is only rebuilt from
    // buildVod(), so without this the refresh would stop early and keep the old context.
    m_builtFor.reset();
    refresh();
}

QObject *PlayerBrowsePanel::downloadButton() const {
    return m_downloadButton.get();
}

void PlayerBrowsePanel::setPlayback(PlaybackProvider *playback) {
    if (m_playback == playback)
        return;
    m_playback = playback;
    reconnect();
    emit wiringChanged();
    refresh();
}

void PlayerBrowsePanel::setTexts(Texts *texts) {
    if (m_texts == texts)
        return;
    m_texts = texts;
    reconnect();
    emit wiringChanged();
    // The key does not contain the language either, so a new text table has to force a rebuild.
    m_builtFor.reset();
    refresh();
}

void PlayerBrowsePanel::setMessenger(AppScaffoldMessenger *messenger) {
    if (m_messenger == messenger)
        return;
    m_messenger = messenger;
    emit wiringChanged();
}

// Drops every connection and makes them afresh from the current playback and texts. Either setter
// can call it without doubling a signal or leaving one from the replaced object.
void PlayerBrowsePanel::reconnect() {
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    if (m_playback) {
        m_connections.append(
            connect(m_playback, &PlaybackProvider::changed, this, &PlayerBrowsePanel::refresh));
        m_connections.append(
            connect(&m_playback->library(), &LibraryProvider::changed, this, &PlayerBrowsePanel::refresh));
    }
    if (m_texts)
        m_connections.append(connect(m_texts, &Texts::currentChanged, this, [this] {
            m_builtFor.reset();
            refresh();
        }));
}

LibraryProvider *PlayerBrowsePanel::library() const {
    return m_playback ? &m_playback->library() : nullptr;
}

std::optional<MediaItem> PlayerBrowsePanel::liveChannel() const {
    if (!m_playback)
        return std::nullopt;
    // The channel reported by the live part comes first; the session's current item stands in only
    // when there is none.
    if (auto channel = m_playback->live().liveChannel())
        return channel;
    return m_playback->session().current;
}

// The single way in for every change. It may be called as often as signals arrive: an unchanged
// key returns before anything is built, and the loads it starts are guarded by the id they were
// last started for.
void PlayerBrowsePanel::refresh() {
    const bool shown =
        m_playback && !m_playback->session().cinemaMode && !m_playback->controls().browsePanelCollapsed();
    if (shown != m_shown) {
        m_shown = shown;
        emit shownChanged();
    }
    // Hidden: the last body stays as it was; nothing loads.
    if (!shown)
        return;
    const std::optional<MediaItem> &item = m_playback->session().current;
    QString kind;
    // The order of the tests matters: live and catch-up are checked before the origin, so such an
    // item gets the live body even when it comes from a local file.
    if (item)
        kind = item->kind == MediaKind::live || item->kind == MediaKind::catchup ? QStringLiteral("live")
               : item->origin == MediaOrigin::localFile                          ? QStringLiteral("local")
                                                                                 : QStringLiteral("vod");
    if (kind.isEmpty()) {
        // With nothing playing, the channel and the key are cleared, so the same item opened again
        // is built anew.
        m_channel.reset();
        m_builtFor.reset();
        if (kind != m_body) {
            m_body = kind;
            emit bodyChanged();
        }
        return;
    }
    if (kind != QStringLiteral("live")) {
        // Without a channel, playGuideRow() and toggleFavorite() do nothing, which keeps them from
        // acting on the channel watched before this item.
        m_channel.reset();
        const bool local = kind == QStringLiteral("local");
        // Must come before the key is put together, because it may raise m_suggestionsGeneration,
        // which is part of the key.
        warmVod(*item, local);
        LibraryProvider *lib = library();
        // The key uses the address and length of this cache in place of its contents, so a
        // replaced or longer list is noticed without comparing entries.
        const QList<QPair<QString, MediaDetails>> &details = lib->state().detailsCache;
        const QString watch =
            QStringList{kind,
                        item->id,
                        QString::number(qintptr(details.constData())),
                        QString::number(details.size()),
                        QString::number(lib->catalog ? qsizetype(lib->catalog->size()) : 0),
                        QString::number(lib->vod().cacheRevision()),
                        QString::number(lib->history().lists().isInWatchlist(*item)),
                        QString::number(m_suggestionsGeneration)}
                .join(u'\x1f');
        if (m_builtFor == watch && m_body == kind)
            return;
        m_builtFor = watch;
        buildVod(*item, local);
        return;
    }
    const MediaItem channel = liveChannel().value_or(*item);
    warm(channel);
    // Runs before the key is formed, since the key includes the address of the peer list that this
    // call may replace.
    ensurePeersLoaded(channel);
    const PlaybackLiveDvr &dvr = m_playback->dvr();
    const auto programme = dvr.currentProgram();
    const auto next = dvr.nextProgram();
    LibraryProvider *lib = library();
    // One value for everything the body shows, so it rebuilds only when one moved.
    const QString watch =
        QStringList{item->id,
                    channel.id,
                    programme ? programme->title : QString(),
                    next ? next->title : QString(),
                    QString::number(dvr.isAtLiveEdge()),
                    QString::number(dvr.canLiveDvr()),
                    QString::number(dvr.canStartOver()),
                    QString::number(dvr.liveDelay().count() / 60000),
                    QString::number(lib->epgRevision),
                    QString::number(lib->liveDbRevision),
                    QString::number(lib->live().pins().isFavoriteChannel(channel)),
                    QString::number(lib->guide().isGuideLoading(channel)),
                    QString::number(int(m_tab)),
                    QString::number(m_descriptionExpanded),
                    QString::number(qintptr(m_peerList ? m_peerList->channels.constData() : nullptr)),
                    QString::number(m_playback->clock().nowMs() / 60000)}
            .join(u'\x1f');
    // The delay and the clock enter the key as whole minutes. A delay of 61,000 ms and one of
    // 119,000 ms both count as 1 and cause no rebuild, while 120,000 ms does. The passing of time
    // alone therefore rebuilds the body at most once a minute, even if signals arrive far more
    // often.
    if (m_builtFor == watch && m_body == QStringLiteral("live"))
        return;
    m_builtFor = watch;
    buildLive(*item, channel);
}

void PlayerBrowsePanel::warm(const MediaItem &channel) {
    if (m_warmedChannelId == channel.id)
        return;
    // Stored before the fetch starts, so refreshes that arrive while the guide loads do not start
    // it again. A loader set in m_loads takes the place of the library's own.
    m_warmedChannelId = channel.id;
    if (m_loads.fetchGuide) {
        m_loads.fetchGuide(channel);
    } else if (LibraryProvider *lib = library()) {
        detach(lib->guide().fetchChannelGuide(channel), kTag);
    }
}

void PlayerBrowsePanel::ensurePeersLoaded(const MediaItem &channel) {
    LibraryProvider *lib = library();
    if (!lib)
        return;
    const MediaItem resolved = lib->live().resolveLiveChannel(channel);
    // Compares the resolved id, so two items that resolve to the same channel share one peer list
    // and one request.
    if (m_peerList && m_peersChannelId == resolved.id)
        return;
    m_peersChannelId = resolved.id;
    // This list is available at once and fills the tab while refinePeers() asks for the fuller
    // answer.
    m_peerList = lib->live().pins().playerPeerChannelsFor(channel);
    detach(refinePeers(channel, resolved.id), kTag);
}

// Takes its arguments by value because the caller's references may be gone by the time it resumes.
// The guarded pointer tells whether the panel itself survived the wait.
QCoro::Task<> PlayerBrowsePanel::refinePeers(MediaItem channel, QString id) {
    QPointer<PlayerBrowsePanel> self(this);
    LibraryProvider *lib = library();
    if (!lib && !m_loads.peersAsync)
        co_return;
    auto asking = m_loads.peersAsync ? m_loads.peersAsync(channel)
                                     : lib->live().pins().playerPeerChannelsForAsync(channel);
    PlayerPeerChannels answer = co_await asking;
    // An answer for a channel that has been left in the meantime is dropped, or it would overwrite
    // the peers of the new one.
    if (!self || self->m_peersChannelId != id)
        co_return;
    self->m_peerList = std::move(answer);
    // Forces the rebuild, since the key knows the list only by its address and a new list may
    // happen to get an old address.
    self->m_builtFor.reset();
    self->refresh();
}

// Collects everything the live body shows into a fresh LiveBody and two row lists, then publishes
// them together at the end. It needs a playback, which refresh() has checked by then.
void PlayerBrowsePanel::buildLive(const MediaItem &item, const MediaItem &channel) {
    LibraryProvider *lib = library();
    // Without a text table the body is built in English.
    const AppLocalizations texts = m_texts ? m_texts->table() : AppLocalizations(AppLocalizationsEn());
    const Clock &clock = m_playback->clock();
    const LiveBrowseLabels labels(clock, texts);
    const PlaybackLiveDvr &dvr = m_playback->dvr();
    const DateTime now = DateTime::nowUtc(clock);
    // The playhead is the broadcast time of the picture on screen. When the viewer is behind live
    // it can fall in an earlier programme than now does, so one tile is marked as playing and
    // another as airing.
    const DateTime playhead = DateTime::fromUsSinceEpoch(dvr.playbackWallClockUs());
    const auto programme = dvr.currentProgram();
    const auto next = dvr.nextProgram();
    m_channel = channel;

    LiveBody b;
    b.channelTitle = lib->guide().liveOrCatchupDisplayTitle(channel);
    if (!programme) {
        const QString raw = trimmedOrEmpty(item.subtitle);
        if (!raw.isEmpty()) {
            const QString localized = localizePersistedSubtitle(texts, raw);
            b.subtitle = localized.isEmpty() ? raw : localized;
        }
    } else {
        b.programmeTitle = programme->title;
        QString line =
            labels.currentWindowLabel(programme->start, programme->end) + QStringLiteral(" \u00B7 ");
        // Whole minutes, rounded down: a delay of 125,000 ms reads as two minutes behind.
        line += dvr.isAtLiveEdge() ? texts.live() : texts.minutesBehindLive(dvr.liveDelay().count() / 60000);
        if (next)
            line += QStringLiteral(" \u00B7 ") + texts.nextProgrammeAt(labels.hhmm(next->start), next->title);
        b.programmeLine = line;
        b.description = trimmedOrEmpty(programme->description);
    }
    b.canStartOver = dvr.canStartOver();
    // Offered only when the stream is behind live and can be moved, as at the live edge there is
    // nothing to jump to.
    b.canJumpToLive = !dvr.isAtLiveEdge() && dvr.canLiveDvr();
    b.favorite = lib->live().pins().isFavoriteChannel(channel);

    // Channels tab.
    QList<QVariantMap> peerRows;
    if (m_peerList && !m_peerList->channels.isEmpty()) {
        b.peerHeading = LiveBrowseGuide::peerHeading(*m_peerList, texts);
        for (const MediaItem &peer : std::as_const(m_peerList->channels)) {
            QString line;
            // The line under a peer names what it shows now, or its group when the guide has no
            // programme for it.
            if (const auto airing = lib->guide().programAt(peer))
                line = airing->title;
            else
                line = trimmedOrEmpty(peer.group);
            QString art = trimmedOrEmpty(peer.thumbnailUrl);
            if (art.isEmpty())
                art = trimmedOrEmpty(peer.artUrl());
            peerRows.append({{QStringLiteral("title"), lib->live().officialLiveTitle(peer)},
                             {QStringLiteral("line"), line},
                             {QStringLiteral("art"), art}});
        }
    }

    // Guide tab.
    const bool catchup = lib->live().liveSupportsCatchup(channel);
    // Stays empty when no archive channel is found; countBefore() then assumes one day and asks
    // for 12 earlier programmes.
    std::optional<qint64> days;
    if (catchup)
        if (const auto archive = lib->live().resolveCatchupChannel(channel))
            days = archive->catchupDays;
    const int before = LiveBrowseGuide::countBefore(catchup, days);
    const QList<EpgProgram> nearby =
        lib->guide().nearbyPrograms(channel, LiveBrowseGuide::kAfter, before, now);
    m_guideProgrammes = LiveBrowseGuide::visibleWindow(nearby, now);
    // Looks wider than the catchup value above, to the channel's own days and those of its family.
    // It only affects the glyphs of the tiles, not how far back the guide reaches.
    const bool familyCatchup = channel.catchupDays > 0 || lib->live().liveFamilyCatchupDays(channel) > 0 ||
                               lib->live().resolveCatchupChannel(channel).has_value();
    QList<QVariantMap> guideRows;
    // Maps each row of the guide model to its programme, with -1 for a date heading. Programmes at
    // Monday 22:00, Monday 23:00 and Tuesday 00:30 give the rows heading, 0, 1, heading, 2, so the
    // map is -1, 0, 1, -1, 2. It must gain one entry for each row added, or a click would start
    // the wrong programme.
    m_guideRowProgramme.clear();
    std::optional<DateTime> lastStart;
    for (int i = 0; i < m_guideProgrammes.size(); ++i) {
        const EpgProgram &p = m_guideProgrammes[i];
        // A heading goes before the first programme and wherever the local start date differs from
        // the one before it.
        if (!lastStart || !labels.sameDate(*lastStart, p.start)) {
            guideRows.append({{QStringLiteral("heading"), labels.dayHeading(p.start)},
                              {QStringLiteral("first"), !lastStart.has_value()}});
            m_guideRowProgramme.append(-1);
        }
        lastStart = p.start;
        const auto state = LiveBrowseGuide::tileState(p, now, playhead, familyCatchup || p.hasArchive, texts);
        guideRows.append({{QStringLiteral("heading"), QString()},
                          {QStringLiteral("title"), p.title},
                          {QStringLiteral("line"),
                           labels.programWindow(p.start, p.end) + QStringLiteral(" \u00B7 ") + state.status},
                          {QStringLiteral("tone"), toneName(state.tone)},
                          {QStringLiteral("glyph"), glyphName(state.glyph)}});
        m_guideRowProgramme.append(i);
    }
    if (m_guideProgrammes.isEmpty())
        b.guideEmptyText =
            lib->guide().isGuideLoading(channel) ? texts.loadingGuide() : texts.noGuideEntriesYet();

    // The models report their own row changes, so the comparison below covers only the body's
    // fields. They are filled before bodyChanged, so a listener sees rows and body that belong
    // together.
    m_peers->assign(std::move(peerRows));
    m_guide->assign(std::move(guideRows));
    // Has to be worked out before the move below empties b and before m_body is overwritten.
    const bool changed = !(b == m_live) || m_body != QStringLiteral("live");
    m_live = std::move(b);
    m_body = QStringLiteral("live");
    if (changed)
        emit bodyChanged();
}

void PlayerBrowsePanel::warmVod(const MediaItem &item, bool local) {
    LibraryProvider *lib = library();
    if (local) {
        // Local files load neither details nor suggestions, but the ids are still stored: an
        // answer under way for the previous film then fails the id check in refineSuggestions()
        // and cannot appear here.
        m_detailsId = item.id;
        m_suggestionsId = item.id;
        if (!m_suggestions.isEmpty()) {
            m_suggestions.clear();
            // Raising the generation changes the key, so the next comparison sees that the
            // suggestions have gone.
            ++m_suggestionsGeneration;
        }
        return;
    }
    if (m_detailsId != item.id) {
        m_detailsId = item.id;
        if (m_loads.loadDetails)
            m_loads.loadDetails(item);
        else
            detach(lib->vod().titles().loadMediaDetails(item), kTag);
    }
    if (m_suggestionsId != item.id) {
        m_suggestionsId = item.id;
        // As with the peers, a quick answer is shown first and refineSuggestions() replaces it
        // later. Each of the two steps raises the generation.
        m_suggestions = lib->vod().previews().vodSuggestionsFor(item, kSuggestionCount);
        ++m_suggestionsGeneration;
        detach(refineSuggestions(item, item.id), kTag);
    }
}

QCoro::Task<> PlayerBrowsePanel::refineSuggestions(MediaItem item, QString id) {
    QPointer<PlayerBrowsePanel> self(this);
    auto asking = m_loads.suggestionsAsync
                      ? m_loads.suggestionsAsync(item)
                      : library()->vod().previews().vodSuggestionsForAsync(item, kSuggestionCount);
    QList<MediaItem> answer = co_await asking;
    // Dropped once the panel is gone, hidden or on another item.
    if (!self || !self->m_shown || self->m_suggestionsId != id)
        co_return;
    self->m_suggestions = std::move(answer);
    ++self->m_suggestionsGeneration;
    self->refresh();
}

// Builds the body for films, episodes and local files. A local file shows only its own title,
// subtitle, resolution and source, while other items are filled from the loaded details where
// there are some.
void PlayerBrowsePanel::buildVod(const MediaItem &item, bool local) {
    LibraryProvider *lib = library();
    const AppLocalizations texts = m_texts ? m_texts->table() : AppLocalizations(AppLocalizationsEn());
    const QString sourceLabel = lib->sources().streamUrls().sourceLabelFor(item);
    VodBody b;
    if (local) {
        b.title = item.title;
        b.subtitle = shownSubtitle(texts, item.subtitle);
        if (b.subtitle.isEmpty())
            b.subtitle = texts.local();
        b.facts = joinedParts({trimmedOrEmpty(item.resolution), sourceLabel});
    } else {
        // May still be empty while the details load. The item's own title, year, genres and plot
        // are shown until then.
        const std::optional<MediaDetails> details = lib->vod().titles().detailsFor(item);
        b.title = details && !details->title.isEmpty() ? details->title : item.title;
        b.subtitle = shownSubtitle(texts, item.subtitle);
        b.facts = factsLineFor(item, details, sourceLabel);
        b.description = (details && details->plot ? *details->plot : item.plot.value_or(QString())).trimmed();
        b.episodes = !trimmedOrEmpty(item.seriesId).isEmpty();
    }
    b.inMyList = lib->history().lists().isInWatchlist(item);
    // Kept for toggleWatchlist() and openEpisodes(), which run later and must act on the item that
    // is shown.
    m_vodItem = item;

    QList<QVariantMap> rows;
    for (const MediaItem &m : std::as_const(m_suggestions)) {
        const bool series = m.kind == MediaKind::series;
        rows.append({{QStringLiteral("title"), m.title},
                     {QStringLiteral("line"),
                      joinedParts({m.year ? QString::number(*m.year) : QString(), trimmedOrEmpty(m.group),
                                   series ? texts.series() : QString()})},
                     {QStringLiteral("art"), trimmedOrEmpty(m.artUrl())},
                     {QStringLiteral("series"), series}});
    }
    m_suggestionRows->assign(std::move(rows));
    rebuildDownloadButton(item);
    const QString kind = local ? QStringLiteral("local") : QStringLiteral("vod");
    const bool changed = !(b == m_vod) || m_body != kind;
    m_vod = std::move(b);
    m_body = kind;
    if (changed)
        emit bodyChanged();
}

// Keeps the present button as long as it belongs to the same item, so rebuilding the body does not
// disturb a download control in use.
void PlayerBrowsePanel::rebuildDownloadButton(const MediaItem &item) {
    const bool available = isDownloadActionAvailable(item);
    const std::optional<QString> wanted = available ? std::optional<QString>(item.id) : std::nullopt;
    // The second test matters after setActions() has cleared the id: if the item can no longer be
    // downloaded, both ids are empty, yet an old button may still be there and has to go.
    if (wanted == m_downloadFor && (m_downloadButton != nullptr) == available)
        return;
    m_downloadFor = wanted;
    std::unique_ptr<DownloadStatusButtonModel> button;
    if (available) {
        UiContext context;
        // The shared actions supply the context when they are set; otherwise the panel puts one
        // together from its own parts, with itself as owner.
        if (m_actions) {
            context = m_actions->contextFor(this);
        } else {
            context.owner = this;
            context.library = library();
            context.playback = m_playback;
            context.messenger = m_messenger;
            if (m_texts)
                context.texts = m_texts->table();
            context.tvShell = TvPlatform::isTvShell();
        }
        button = std::make_unique<DownloadStatusButtonModel>(context, item);
        button->setShowLabel(true);
    }
    // The new button is in place and announced before the old one is given up. deleteLater() keeps
    // the old object alive until control returns to the event loop, so a handler still running on
    // it can finish.
    std::swap(m_downloadButton, button);
    emit downloadButtonChanged();
    if (button)
        button.release()->deleteLater();
}

void PlayerBrowsePanel::toggleWatchlist() {
    // m_vodItem keeps its value when a live body takes over, so the body must be checked too, or
    // this would change a film that is no longer shown.
    if (LibraryProvider *lib = library(); lib && m_vodItem && m_body != QStringLiteral("live"))
        detach(lib->history().lists().toggleWatchlist(*m_vodItem), kTag);
}

void PlayerBrowsePanel::openEpisodes() {
    LibraryProvider *lib = library();
    if (!lib || !m_vodItem || m_body != QStringLiteral("vod"))
        return;
    // Asks for the series shell first and searches for the series itself only when there is no
    // shell.
    std::optional<MediaItem> series = lib->vod().shells().seriesShellForEpisode(*m_vodItem);
    if (!series)
        series = lib->vod().shells().seriesForEpisode(*m_vodItem);
    // No series found: the player stays.
    if (!series)
        return;
    // The player is minimised before the series is requested, and the flag is true. playVod()
    // requests a series with false and leaves the player as it is.
    m_playback->minimize();
    emit seriesRequested(QVariant::fromValue(*series), true);
}

void PlayerBrowsePanel::playSuggestion(int index) {
    if (index >= 0 && index < m_suggestions.size())
        playVod(m_suggestions[index]);
}

void PlayerBrowsePanel::playVod(const MediaItem &item) {
    if (!m_playback)
        return;
    // A series cannot be played as such, so it is handed on as a request, and only while the panel
    // is shown. Anything else opens in the player.
    if (item.kind == MediaKind::series) {
        if (m_shown)
            emit seriesRequested(QVariant::fromValue(item), false);
        return;
    }
    detach(m_playback->open(item, true), kTag);
}

void PlayerBrowsePanel::setTab(int tab) {
    // A number other than 1 selects the channels tab, so an unexpected value from QML cannot
    // produce an invalid tab.
    const Tab t = tab == 1 ? Tab::guide : Tab::channels;
    if (t == m_tab)
        return;
    m_tab = t;
    emit bodyChanged();
}

void PlayerBrowsePanel::close() {
    // Only sets the flag; refresh() reads it and turns it into the shown state.
    if (m_playback)
        m_playback->controls().setBrowsePanelCollapsed(true);
}

void PlayerBrowsePanel::toggleDescription() {
    m_descriptionExpanded = !m_descriptionExpanded;
    emit bodyChanged();
}

void PlayerBrowsePanel::playPeer(int index) {
    const QList<MediaItem> &list = peerChannels();
    // playChannel() receives its own copy of the item, so the list may be replaced while it is
    // still running.
    if (index >= 0 && index < list.size())
        detach(playChannel(list[index]), kTag);
}

void PlayerBrowsePanel::playGuideRow(int index) {
    // Heading rows map to -1 and are ignored. With the map -1, 0, 1, -1, 2, a click on row 4 plays
    // programme 2 and a click on row 3 does nothing.
    if (!m_channel || index < 0 || index >= m_guideRowProgramme.size() || m_guideRowProgramme[index] < 0)
        return;
    detach(playProgramme(*m_channel, m_guideProgrammes[m_guideRowProgramme[index]]), kTag);
}

void PlayerBrowsePanel::startOver() {
    if (m_playback)
        detach(m_playback->dvr().startOverCurrentProgram(), kTag);
}

void PlayerBrowsePanel::jumpToLive() {
    if (m_playback)
        detach(m_playback->dvr().jumpToLive(), kTag);
}

void PlayerBrowsePanel::toggleFavorite() {
    if (LibraryProvider *lib = library(); lib && m_channel)
        detach(lib->live().pins().toggleFavoriteChannel(*m_channel), kTag);
}

bool PlayerBrowsePanel::sameStream(const MediaItem &a) const {
    const std::optional<MediaItem> playing = m_playback ? m_playback->live().liveChannel() : std::nullopt;
    // Both ids have to match, because the same stream id under another source is a different
    // stream. With no live channel playing the answer is false.
    return playing && playing->streamId == a.streamId && playing->sourceId == a.sourceId;
}

void PlayerBrowsePanel::showSnack(const QString &text) {
    // A message is dropped when the panel is hidden, so a late answer does not speak up after the
    // user has closed it.
    if (m_messenger && m_shown)
        m_messenger->showText(text);
}

QCoro::Task<> PlayerBrowsePanel::playChannel(MediaItem channel) {
    LibraryProvider *lib = library();
    if (!lib)
        co_return;
    const MediaItem resolved = lib->live().resolveLiveChannel(channel);
    // Choosing the channel that already plays behind live returns to the live edge without opening
    // the stream again. In all other cases the channel is opened.
    if (sameStream(resolved) && m_playback->dvr().canLiveDvr() && !m_playback->dvr().isAtLiveEdge()) {
        co_await m_playback->dvr().jumpToLive();
        co_return;
    }
    co_await m_playback->open(resolved, true);
}

// Chooses by time. At 20:30, a programme from 20:00 to 21:00 leads to the live stream, one
// starting at 21:00 only shows a notice with its start time, and one that ended at 20:00 is turned
// into a catch-up item and opened.
QCoro::Task<> PlayerBrowsePanel::playProgramme(MediaItem channel, EpgProgram programme) {
    QPointer<PlayerBrowsePanel> self(this);
    LibraryProvider *lib = library();
    if (!lib)
        co_return;
    const MediaItem resolved = lib->live().resolveLiveChannel(channel);
    const DateTime now = DateTime::nowUtc(m_playback->clock());
    // A programme on air plays live: the stream already open jumps to its live edge, and another
    // channel is opened.
    if (programme.start <= now && now < programme.end) {
        if (sameStream(resolved))
            co_await m_playback->dvr().jumpToLive();
        else
            co_await m_playback->open(resolved, true);
        co_return;
    }
    // Taken before the wait below and held as a local value, so the notice after it does not
    // depend on m_texts still being there.
    const AppLocalizations texts = m_texts ? m_texts->table() : AppLocalizations(AppLocalizationsEn());
    if (programme.start > now) {
        showSnack(texts.startsAt(LiveBrowseLabels(m_playback->clock(), texts).hhmm(programme.start)));
        co_return;
    }
    auto building = lib->guide().catchupItemAsync(resolved, programme);
    const std::optional<MediaItem> item = co_await building;
    // The panel or its playback may have gone while the item was being built, so both are checked
    // again before use.
    if (!self || !self->m_playback)
        co_return;
    // No item means that this programme cannot be played back; the user is told and the current
    // playback goes on.
    if (!item) {
        self->showSnack(texts.catchupUnavailable());
        co_return;
    }
    co_await self->m_playback->open(*item, true);
}

} // namespace kivo
