// The library's stream addresses (credentials back into Xtream addresses,
// Stalker links, ad tags) and the labels that say where an item comes from.
#include "providers/library/sources/library_stream_urls.h"

#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "core/errors.h"
#include "core/uri.h"
#include "l10n/text_helpers.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream_urls.h"
#include "services/library/source_probe.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"
#include "services/trackers/tracker_list_shell.h"

#include <QSet>

namespace kivo {

LibraryStreamUrls::LibraryStreamUrls(const LibrarySources &sources)
    : m_lists(sources.holder().lists), m_notices(sources.holder().notices), m_facts(sources.holder().facts),
      m_ctx(sources.context()), m_sources(sources) {}

namespace {

// Compares ids exactly, without trimming. The pointer leads into the list and is valid only as
// long as that list lives, so a caller that awaits must copy the source first. A null list or a
// missing id gives null.
const IptvSource *firstSourceWithId(const SharedList<IptvSource> &sources, const std::optional<QString> &id) {
    if (!sources || !id)
        return nullptr;
    for (const IptvSource &s : *sources) {
        if (s.id == *id)
            return &s;
    }
    return nullptr;
}

// Files, plain addresses, torrents and downloads belong to no source type and give no value. No
// origin maps to XMLTV.
std::optional<IptvSourceType> sourceTypeForOrigin(MediaOrigin origin) {
    switch (origin) {
    case MediaOrigin::customCatalog:
        return IptvSourceType::custom;
    case MediaOrigin::iptvM3u:
        return IptvSourceType::m3u;
    case MediaOrigin::iptvXtream:
        return IptvSourceType::xtream;
    case MediaOrigin::iptvStalker:
        return IptvSourceType::stalker;
    case MediaOrigin::jellyfin:
        return IptvSourceType::jellyfin;
    case MediaOrigin::emby:
        return IptvSourceType::emby;
    case MediaOrigin::plex:
        return IptvSourceType::plex;
    case MediaOrigin::localFile:
    case MediaOrigin::url:
    case MediaOrigin::torrent:
    case MediaOrigin::download:
        break;
    }
    return std::nullopt;
}

// A null list gives an empty set, so every id then counts as unknown.
QSet<QString> allSourceIds(const SharedList<IptvSource> &sources) {
    QSet<QString> ids;
    if (sources) {
        for (const IptvSource &s : *sources)
            ids.insert(s.id);
    }
    return ids;
}

// Missing, empty and blank text all become no value, so callers have one case to test: " 12 "
// gives "12" and "  " gives nothing.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The keys by which an item and a catalogue item are the same title: the id
// as it is, the trimmed stream id and series id.
QStringList sharedKeysOf(const MediaItem &item) {
    QStringList keys{item.id};
    if (auto stream = trimmedNonEmpty(item.streamId))
        keys.append(*stream);
    if (auto series = trimmedNonEmpty(item.seriesId))
        keys.append(*series);
    return keys;
}

} // namespace

// Can be called for any item: without a known Xtream source the address comes back unchanged.
// Credentials are read from the current source at each call, so a changed password takes effect
// without touching the item.
QString LibraryStreamUrls::resolveXtreamStreamUrl(const MediaItem &item) const {
    const IptvSource *source = firstSourceWithId(m_sources.list(), item.sourceId);
    if (!source || source->type != IptvSourceType::xtream)
        return item.playUrl;
    return injectXtreamCredentials(item.playUrl, *source);
}

// The item is taken by value because the coroutine may outlive the caller's object. A missing
// source or client is thrown as a UserFacingError.
QCoro::Task<QString> LibraryStreamUrls::resolveStalkerStreamUrl(MediaItem item) {
    const IptvSource *found = firstSourceWithId(m_sources.list(), item.sourceId);
    if (!found || found->type != IptvSourceType::stalker)
        throw UserFacingError(QStringLiteral("Stalker source not found for this item"));
    std::shared_ptr<StalkerClient> client = m_ctx.network.stalker();
    if (!client)
        throw UserFacingError(QStringLiteral("Stalker portal client is not available"));
    // Copied out of the list, since the pointer would dangle if the list were replaced while the
    // request runs.
    const IptvSource source = *found;
    const bool live = item.kind == MediaKind::live;
    // A live channel is asked for without an episode, even if the item carries a number.
    const std::optional<qint64> episode = live ? std::nullopt : item.episodeNumber;
    // Playback waits for it: the request goes before background traffic.
    const QString command = item.playUrl;
    // The lambda captures everything by value. Its shared pointer keeps the client alive until the
    // link has been fetched, even if the network side lets go of it.
    QCoro::Task<QString> linking = m_facts.runUserFacing([client, source, command, episode, live]() {
        return client->createLink(source, command, episode, live, WorkPriority::interactive);
    });
    co_return co_await linking;
}

std::optional<QString> LibraryStreamUrls::vastUrlFor(const MediaItem &item) const {
    // An item's own tag, even an empty one, wins over its source's.
    if (item.vastUrl)
        return readSourceVastUrl(item.vastUrl);
    // Reached only when the item has no tag of its own. A blank or unknown source id means there
    // is no tag at all.
    const std::optional<QString> sourceId = trimmedNonEmpty(item.sourceId);
    if (!sourceId)
        return std::nullopt;
    const IptvSource *source = m_sources.sourceById(*sourceId);
    if (!source)
        return std::nullopt;
    return readSourceVastUrl(source->vastUrl);
}

// Builds the id to name and id to colour tables on first use and again when the source list was
// replaced. Label lookups can then run for many items without walking the list for each name.
void LibraryStreamUrls::ensureSourceNameIndex() const {
    // This compares which list object is held, not its content, so a change to the sources must
    // come as a new list or a reset of the index. Holding the indexed list also keeps its address
    // from being reused by a later one.
    if (sourceNameIndex && sourceIndexSource == m_sources.list())
        return;
    QHash<QString, QString> names;
    QHash<QString, std::optional<QString>> colors;
    if (m_sources.list()) {
        for (const IptvSource &s : *m_sources.list()) {
            names.insert(s.id, s.name);
            colors.insert(s.id, s.color);
        }
    }
    sourceNameIndex = std::move(names);
    sourceColorIndex = std::move(colors);
    sourceIndexSource = m_sources.list();
}

// Prefers the name given to the source. A blank name or the stock name Custom catalog says little,
// so the host of its playlist address is used instead.
std::optional<QString> LibraryStreamUrls::resolvedSourceDisplayName(const QString &sourceId) const {
    ensureSourceNameIndex();
    // An unknown id yields an empty string here and so takes the same path as a blank name.
    const QString name = sourceNameIndex->value(sourceId.trimmed()).trimmed();
    if (!name.isEmpty() && name != u"Custom catalog")
        return name;
    return hostLabelForSourceId(sourceId);
}

// Gives no value when the source is unknown, has no playlist address, or the address has no
// readable host; the caller then looks for another label.
std::optional<QString> LibraryStreamUrls::hostLabelForSourceId(const QString &sourceId) const {
    const IptvSource *source = firstSourceWithId(m_sources.list(), sourceId);
    if (!source)
        return std::nullopt;
    const QString url = source->playlistUrl.value_or(QString()).trimmed();
    if (url.isEmpty())
        return std::nullopt;
    // Tested before parsing, so the bundled catalogue gets its fixed label and never a host name.
    if (LibrarySourceProbes::isAssetCatalogUrl(url))
        return QStringLiteral("Demo — open media");
    const std::optional<Uri> uri = Uri::parse(url);
    if (!uri)
        return std::nullopt;
    QString host = uri->host().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    // Drops the four characters of the prefix, so that the label shows only the name of the site.
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    return host;
}

// Keeps the item's own source id while it is known. Otherwise the catalogue is searched for
// entries of known sources that share a key, and the answer counts only if they all name the same
// source.
std::optional<QString> LibraryStreamUrls::recoveredSourceIdFor(const MediaItem &item) const {
    const QSet<QString> known = allSourceIds(m_sources.list());
    if (item.sourceId && known.contains(*item.sourceId))
        return item.sourceId;
    if (!m_lists.catalog())
        return std::nullopt;
    const QStringList keys = sharedKeysOf(item);
    std::optional<QString> candidate;
    for (const MediaItem &entry : *m_lists.catalog()) {
        if (!entry.sourceId || !known.contains(*entry.sourceId))
            continue;
        bool shared = false;
        for (const QString &key : sharedKeysOf(entry)) {
            // Keys are compared across kinds: an item whose id is 55 matches an entry whose stream
            // id is 55.
            if (keys.contains(key)) {
                shared = true;
                break;
            }
        }
        if (!shared)
            continue;
        // The scan goes on after the first match, because a later entry may name another source.
        // Matches from a and a give a; matches from a and b give none.
        if (!candidate)
            candidate = entry.sourceId;
        else if (*candidate != *entry.sourceId)
            return std::nullopt; // two sources claim it
    }
    return candidate;
}

// Gives a source only when the choice is beyond doubt. One enabled and one disabled M3U source
// give the enabled one; two enabled ones give none.
std::optional<QString> LibraryStreamUrls::soleSourceIdForOrigin(MediaOrigin origin) const {
    const std::optional<IptvSourceType> type = sourceTypeForOrigin(origin);
    if (!type || !m_sources.list())
        return std::nullopt;
    std::optional<QString> found;
    for (const IptvSource &s : *m_sources.list()) {
        if (!s.enabled || s.type != *type)
            continue;
        if (found)
            return std::nullopt;
        found = s.id;
    }
    return found;
}

std::optional<MediaItem> LibraryStreamUrls::resumeEpisodeForSeries(const MediaItem &series) const {
    if (!m_lists.history())
        return std::nullopt;
    // The series id is the key; an item without one is taken to be the series itself and lends its
    // own id.
    const QString seriesKey = trimmedNonEmpty(series.seriesId).value_or(series.id.trimmed());
    if (seriesKey.isEmpty())
        return std::nullopt;
    // History is newest first: the latest watched episode of the series.
    for (const MediaItem &entry : *m_lists.history()) {
        if (entry.kind == MediaKind::series || !entry.isEpisode())
            continue;
        // An entry without a series id compares unequal to the key, so it is passed over.
        if (trimmedNonEmpty(entry.seriesId) == seriesKey)
            return entry;
    }
    return std::nullopt;
}

// A series may have no address of its own; the episode last watched then stands in for it. Empty
// text means that neither has one.
QString LibraryStreamUrls::playUrlForSourceLabel(const MediaItem &item) const {
    const QString own = item.playUrl.trimmed();
    if (!own.isEmpty())
        return own;
    if (item.kind == MediaKind::series) {
        if (const std::optional<MediaItem> episode = resumeEpisodeForSeries(item))
            return episode->playUrl.trimmed();
    }
    return {};
}

// A last resort for torrent addresses that carry no source. It succeeds only if exactly one
// enabled custom source hints at torrents in its name or playlist address; with Torrent films and
// P2P shows both enabled, it gives none.
std::optional<QString> LibraryStreamUrls::guessCustomCatalogSourceIdFromPlayUrl(const QString &url) const {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty() || !looksLikeTorrentPlayUrl(trimmed))
        return std::nullopt;
    const QString lower = trimmed.toLower();
    // In a magnet link, tr= is the parameter that names a tracker. A torrent address that mentions
    // no tracker is not guessed at.
    if (!lower.contains(u"tr=") && !lower.contains(u"tracker"))
        return std::nullopt;
    if (!m_sources.list())
        return std::nullopt;
    static const QStringList kHints{QStringLiteral("torrent"), QStringLiteral("magnet"),
                                    QStringLiteral("p2p"), QStringLiteral("tracker")};
    std::optional<QString> found;
    for (const IptvSource &s : *m_sources.list()) {
        if (!s.enabled || s.type != IptvSourceType::custom)
            continue;
        const QString name = s.name.toLower();
        const QString address = s.playlistUrl.value_or(QString()).toLower();
        // The hints are in lower case and so are both texts, which makes the match independent of
        // case. One hint in either text is enough.
        const bool qualifies = std::any_of(kHints.cbegin(), kHints.cend(), [&](const QString &hint) {
            return name.contains(hint) || address.contains(hint);
        });
        if (!qualifies)
            continue;
        if (found)
            return std::nullopt;
        found = s.id;
    }
    return found;
}

// Tries the evidence from strongest to weakest: the item's own source, a catalogue match, the only
// source of its type, then the torrent guess. When none gives a name, a general origin label is
// used, so a label is returned in each case.
QString LibraryStreamUrls::sourceLabelFor(const MediaItem &item) const {
    if (isTrackerListShell(item))
        return trackerShellSourceLabel(item);
    ensureSourceNameIndex();
    if (item.sourceId) {
        // An id alone is not enough: if no name or host can be found for it, the search goes on
        // with the next step.
        if (auto name = resolvedSourceDisplayName(*item.sourceId))
            return *name;
    }
    if (const std::optional<QString> recovered = recoveredSourceIdFor(item)) {
        if (auto name = resolvedSourceDisplayName(*recovered))
            return *name;
    }
    if (const std::optional<QString> sole = soleSourceIdForOrigin(item.origin)) {
        if (auto name = resolvedSourceDisplayName(*sole))
            return *name;
    }
    // Resolved once and used for both the guess and the torrent test below, so a series without an
    // address is judged by its last watched episode.
    const QString playUrl = playUrlForSourceLabel(item);
    if (const std::optional<QString> guessed = guessCustomCatalogSourceIdFromPlayUrl(playUrl)) {
        if (auto name = resolvedSourceDisplayName(*guessed))
            return *name;
    }
    const AppLocalizations l10n = m_facts.uiL10n();
    if (item.origin == MediaOrigin::torrent || looksLikeTorrentPlayUrl(playUrl))
        return l10n.originTorrent();
    return genericOriginLabel(l10n, QString(kMediaOriginNames.name(item.origin)));
}

// Tells a general origin label from the name of a real source. The English labels are checked
// whatever the language, so a label made in English is still recognised after the user switches;
// the comparison is exact, case included.
bool LibraryStreamUrls::isGenericOriginSourceLabel(const QString &label) const {
    static const QSet<QString> kEnglish{
        QStringLiteral("Custom catalog"), QStringLiteral("URL"),      QStringLiteral("M3U"),
        QStringLiteral("Xtream"),         QStringLiteral("Stalker"),  QStringLiteral("Local file"),
        QStringLiteral("Torrent"),        QStringLiteral("Jellyfin"), QStringLiteral("Emby"),
        QStringLiteral("Plex"),           QStringLiteral("Download")};
    if (kEnglish.contains(label))
        return true;
    const AppLocalizations l10n = m_facts.uiL10n();
    return label == l10n.originCustomCatalog() || label == l10n.url() || label == l10n.originLocalFile() ||
           label == l10n.originTorrent() || label == l10n.originDownload();
}

// Gives history and watchlist entries whose source is gone or missing a known source again, and
// saves both lists if one changed. Returns whether anything was healed.
QCoro::Task<bool> LibraryStreamUrls::healOrphanedSourceIds() {
    SourcesGuard self = m_sources.guard();
    const QSet<QString> known = allSourceIds(m_sources.list());

    // Key text to the one known source whose catalogue items carry it.
    QHash<QString, QString> table;
    // Conflicting keys are only noted during the scan and removed after it. If key 55 came from a,
    // b and a again and were removed at b, the third entry would put it back for a.
    QSet<QString> conflicts;
    const auto note = [&](const std::optional<QString> &key, const QString &sourceId) {
        const std::optional<QString> k = trimmedNonEmpty(key);
        // Catalogue entries of unknown sources are ignored, so an orphan cannot be healed with
        // another orphan's id.
        if (!k || !known.contains(sourceId))
            return;
        const auto it = table.constFind(*k);
        if (it == table.cend())
            table.insert(*k, sourceId);
        else if (*it != sourceId)
            conflicts.insert(*k);
    };
    if (m_lists.catalog()) {
        for (const MediaItem &entry : *m_lists.catalog()) {
            if (!entry.sourceId)
                continue;
            note(entry.id, *entry.sourceId);
            note(entry.streamId, *entry.sourceId);
            note(entry.seriesId, *entry.sourceId);
        }
    }
    // What remains leads to exactly one source; for an ambiguous key an entry must rely on its
    // other keys or on the guess.
    for (const QString &key : conflicts)
        table.remove(key);

    // No value means the entry stays as it is, either because its source is known or because
    // nothing points to one. The id is tried first, then the series id, the stream id and at last
    // the address.
    const auto guessFor = [&](const MediaItem &entry) -> std::optional<QString> {
        if (entry.sourceId && known.contains(*entry.sourceId))
            return std::nullopt;
        if (auto hit = table.constFind(entry.id); hit != table.cend())
            return *hit;
        if (auto series = trimmedNonEmpty(entry.seriesId)) {
            if (auto hit = table.constFind(*series); hit != table.cend())
                return *hit;
        }
        if (auto stream = trimmedNonEmpty(entry.streamId)) {
            if (auto hit = table.constFind(*stream); hit != table.cend())
                return *hit;
        }
        return guessCustomCatalogSourceIdFromPlayUrl(entry.playUrl);
    };
    // Returns the very same shared list when no entry changed, and the test below relies on that
    // to tell whether there is anything to save.
    const auto healList = [&](const SharedList<MediaItem> &list) -> SharedList<MediaItem> {
        if (!list)
            return list;
        std::vector<MediaItem> out;
        bool changed = false;
        out.reserve(list->size());
        for (const MediaItem &entry : *list) {
            if (const std::optional<QString> guess = guessFor(entry)) {
                MediaItemChanges changes;
                changes.sourceId = *guess;
                // The entry is copied with the new source id instead of being edited, since the
                // old list may still be held elsewhere.
                out.push_back(entry.copyWith(changes));
                changed = true;
            } else {
                out.push_back(entry);
            }
        }
        return changed ? makeSharedList(std::move(out)) : list;
    };

    const SharedList<MediaItem> healedHistory = healList(m_lists.history());
    const SharedList<MediaItem> healedWatchlist = healList(m_lists.watchlist());
    // This compares the shared lists by identity: one healed entry in either list is enough to go
    // on, and none at all leaves storage untouched.
    if (healedHistory == m_lists.history() && healedWatchlist == m_lists.watchlist())
        co_return false;
    m_lists.history() = healedHistory;
    m_lists.watchlist() = healedWatchlist;

    // A list that was never set is saved as an empty one.
    const auto copyOf = [](const SharedList<MediaItem> &list) {
        return list ? std::vector<MediaItem>(*list) : std::vector<MediaItem>{};
    };
    // Both copies are made before the first await, so the two saved lists belong to the same
    // moment even if the members change during the saves.
    QCoro::Task<> savingHistory = m_ctx.store.saveHistory(copyOf(m_lists.history()));
    QCoro::Task<> savingWatchlist = m_ctx.store.saveWatchlist(copyOf(m_lists.watchlist()));
    co_await savingHistory;
    co_await savingWatchlist;
    // Still true when the owner is gone, because the entries were healed and saved; only the
    // notice below needs the members.
    if (gone(self))
        co_return true;
    m_notices.noteSyncableChange();
    co_return true;
}

} // namespace kivo
