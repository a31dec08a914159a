// The library's sources: editing a source's details within its kind, and
// its colour.
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_guide_hooks.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "core/optional_text.h"
#include "models/iptv_source.h"
#include "providers/library/library_item_helpers.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/storage/library_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// An edit builds a new record from the stored one and the given details, tries it with the probe
// or sign-in of its kind, and only then puts it in the list. The list can change during those
// waits, so the source is looked up again by id before it is replaced. After the save come the
// notifications, a sync and a guide reload. A colour change takes a shorter path with no probe and
// no sync. Both publish a new list and hand the former one to saveListOrRestore.
const QString kLibrarySourcesEditTag = QStringLiteral("source");

// The given value, else the stored one, trimmed.
QString givenOrStored(const std::optional<QString> &given, const std::optional<QString> &stored) {
    // A given value wins even when it is blank. Given "" over a stored "x" yields "", which
    // required() then refuses, so clearing a mandatory field is an error and not a silent return
    // to the old value.
    return (given ? *given : stored.value_or(QString())).trimmed();
}

QString required(const QString &value, const char *message) {
    if (value.isEmpty())
        throw UserFacingError(QString::fromUtf8(message));
    return value;
}

// The position holds only for the list it was found in. After a wait or a swap of the list it must
// be looked up again.
std::optional<qsizetype> indexOfSource(const SharedList<IptvSource> &sources, const QString &id) {
    if (!sources)
        return std::nullopt;
    const auto it =
        std::find_if(sources->begin(), sources->end(), [&id](const IptvSource &s) { return s.id == id; });
    if (it == sources->end())
        return std::nullopt;
    return qsizetype(it - sources->begin());
}

} // namespace

// The record is started afresh, so a field that is not carried over below falls back to its
// default. A new field of IptvSource therefore needs a line here or in the cases it concerns.
QCoro::Task<> LibrarySources::updateSourceDetails(QString name, QString sourceId,
                                                  SourceDetailsUpdate details) {
    SourcesGuard self = guard();
    const auto index = indexOfSource(m_state.list, sourceId);
    if (!index)
        throw UserFacingError(QStringLiteral("Source not found"));
    // This is a copy, not a reference, because the list may be replaced while a probe runs.
    const IptvSource old = (*m_state.list)[std::size_t(*index)];
    // An empty password means the user left it alone, so the stored one stays.
    const QString password = details.password.isEmpty() ? old.password.value_or(QString()) : details.password;

    // The id, kind and creation time cannot be edited. A blank name keeps the old one.
    IptvSource s(old.id, name.trimmed().isEmpty() ? old.name : name.trimmed(), old.type, old.createdAt);
    s.enabled = old.enabled;
    s.lastSyncedAt = old.lastSyncedAt;
    s.lastVodSyncedAt = old.lastVodSyncedAt;
    s.channelCount = old.channelCount;
    s.vodCount = old.vodCount;
    s.color = old.color;
    s.vastUrl = old.vastUrl;
    // An absent guide field keeps the stored value. A given one replaces it, even when trimming
    // leaves no value, which is how a guide address is cleared.
    const auto takeGuide = [&] {
        s.epgUrl = details.epgUrl ? trimmedOrNone(details.epgUrl) : old.epgUrl;
        s.epgSourceId = details.epgSourceId ? trimmedOrNone(details.epgSourceId) : old.epgSourceId;
        s.epgEnabled = details.epgEnabled.value_or(old.epgEnabled);
    };
    QString defaultName;
    // Set for the kinds whose first sync the caller should wait for; for the others the sync runs
    // detached.
    bool waitForSync = false;
    // Filled only for media servers. Its presence later decides whether there is a session to
    // keep.
    std::optional<MediaServerSession> session;

    switch (old.type) {
    case IptvSourceType::m3u: {
        const QString address = required(givenOrStored(details.playlistUrl, old.playlistUrl),
                                         "Enter a playlist URL or local file");
        // No check for a vanished part follows directly, because up to the shared check after the
        // switch only locals are touched.
        co_await m_probes.probeM3uPlaylist(address, details.acceptXtreamPlaylistExport);
        s.playlistUrl = address;
        takeGuide();
        defaultName = QStringLiteral("M3U Source");
        break;
    }
    case IptvSourceType::xtream: {
        const QString server =
            required(givenOrStored(details.serverUrl, old.serverUrl), "Enter a server URL");
        // The mandatory fields are tested before the network is used, so a blank one fails at once
        // with its own message.
        s.username = required(givenOrStored(details.username, old.username), "Enter a username");
        s.password = required(password, "Enter a password");
        s.serverUrl = server;
        s.alternateServerUrl = trimmedOrNone(details.alternateServerUrl);
        std::shared_ptr<XtreamClient> client =
            m_ctx.network.xtream() ? m_ctx.network.xtream()
                                   : std::make_shared<XtreamClient>(m_ctx.network.sourcesHttp());
        const Json answer = co_await client->authenticate(s, WorkPriority::interactive);
        if (gone(self))
            co_return;
        QString resolved;
        if (const auto it = answer.find("_resolved_server_url"); it != answer.end() && it->is_string())
            resolved = QString::fromStdString(it->get<std::string>()).trimmed();
        // The address the server reported replaces the entered one; without one, the entered
        // address stays.
        s.serverUrl = resolved.isEmpty() ? server : resolved;
        takeGuide();
        s.vodEnabled = details.vodEnabled.value_or(old.vodEnabled);
        defaultName = QStringLiteral("Xtream Source");
        break;
    }
    case IptvSourceType::stalker: {
        s.serverUrl = required(givenOrStored(details.serverUrl, old.serverUrl), "Enter a portal URL");
        s.username = StalkerClient::normalizeMac(
            required(givenOrStored(details.username, old.username), "Enter a MAC address"));
        // Unlike for Xtream, a password is optional here, so it does not pass through required().
        s.password = trimmedOrNone(password);
        std::shared_ptr<StalkerClient> client =
            m_ctx.network.stalker()
                ? m_ctx.network.stalker()
                : std::make_shared<StalkerClient>(m_ctx.network.sourcesHttp(), m_ctx.clock);
        co_await client->authenticate(s, WorkPriority::interactive);
        takeGuide();
        defaultName = QStringLiteral("Stalker Source");
        break;
    }
    case IptvSourceType::custom: {
        const QString location = required(givenOrStored(details.playlistUrl, old.playlistUrl),
                                          "Enter a catalog URL or local .json file path");
        const std::optional<QString> token = trimmedOrNone(password);
        co_await m_probes.probeCatalogLocation(location, token);
        s.playlistUrl = location;
        s.password = token;
        // This kind takes no guide values from the details, so the stored ones are carried over
        // instead of calling takeGuide.
        s.epgUrl = old.epgUrl;
        s.epgSourceId = old.epgSourceId;
        s.epgEnabled = old.epgEnabled;
        s.catalogVersion = old.catalogVersion;
        s.catalogCapabilities = old.catalogCapabilities;
        s.catalogItemCount = old.catalogItemCount;
        defaultName = QStringLiteral("Custom catalog");
        waitForSync = true;
        break;
    }
    case IptvSourceType::xmltv: {
        const QString location =
            required(givenOrStored(details.epgUrl, old.epgUrl), "Enter an EPG / XMLTV URL or local file");
        co_await m_probes.probeEpgLocation(location);
        s.epgUrl = location;
        s.epgEnabled = true;
        // A guide source has no channels or films of its own, so the values copied from the old
        // record above are cleared again.
        s.lastVodSyncedAt.reset();
        s.channelCount = 0;
        s.vodCount = 0;
        defaultName = QStringLiteral("EPG / XMLTV");
        break;
    }
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex: {
        s.serverUrl = required(givenOrStored(details.serverUrl, old.serverUrl), "Enter a server URL");
        s.password = required(password, old.type == IptvSourceType::plex ? "Enter an X-Plex-Token"
                                                                         : "Enter a password");
        // When extra addresses are given, they and the alternate are taken as one set: an empty
        // list with no alternate clears both. Without them, the extras stay and the alternate
        // changes only if it was given.
        if (details.extraServerUrls) {
            s.extraServerUrls = *details.extraServerUrls;
            s.alternateServerUrl = details.alternateServerUrl;
        } else {
            s.extraServerUrls = old.extraServerUrls;
            s.alternateServerUrl = details.alternateServerUrl ? trimmedOrNone(details.alternateServerUrl)
                                                              : old.alternateServerUrl;
        }
        s.username = trimmedOrNone(givenOrStored(details.username, old.username));
        s.plexAccountToken = details.plexAccountToken ? details.plexAccountToken : old.plexAccountToken;
        takeGuide();
        QCoro::Task<MediaServerSession> signing = m_mediaServers->signInFresh(s);
        session = co_await signing;
        if (gone(self))
            co_return;
        // The sign-in can supply the name, so this replaces the one chosen at the top.
        s.name = LibraryMediaServers::nameFromSession(s, *session);
        defaultName = QString(kIptvSourceTypeNames.name(old.type));
        waitForSync = true;
        break;
    }
    }
    // This covers the cases that left the switch straight after their wait.
    if (gone(self))
        co_return;
    // Reached with a blank name when none was entered and the stored one was blank as well.
    if (s.name.trimmed().isEmpty())
        s.name = defaultName;

    // The source may have gone while the probe ran: never bring it back.
    const auto at = indexOfSource(m_state.list, sourceId);
    if (!at)
        throw UserFacingError(QStringLiteral("Source not found"));
    // The source's details have changed, so its deep sync counts as not done and
    // hasPendingDeepSync reports it again. remove() is true only if the id was there, which avoids
    // a needless save.
    if (m_idle.state().deepSyncedSourceIds.remove(sourceId)) {
        LibraryStore deepStore = m_ctx.store;
        co_await deepStore.saveDeepSyncedSourceIds(QStringList(m_idle.state().deepSyncedSourceIds.cbegin(),
                                                               m_idle.state().deepSyncedSourceIds.cend()));
        if (gone(self))
            co_return;
    }
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    // The save above may have waited, so the position found before it is not reused. From the copy
    // of the list to its swap there is no wait, so no other change can slip in between and be
    // lost.
    const auto place =
        std::find_if(next.begin(), next.end(), [&sourceId](const IptvSource &x) { return x.id == sourceId; });
    if (place == next.end())
        throw UserFacingError(QStringLiteral("Source not found"));
    *place = s;
    SharedList<IptvSource> previous = m_state.list;
    m_state.list = makeSharedList(std::move(next));
    // The lookups by name and colour are dropped together with the list they were made for, else
    // they could go on giving the old name or colour.
    m_streamUrls.sourceNameIndex.reset();
    m_streamUrls.sourceColorIndex.clear();
    m_streamUrls.sourceIndexSource = nullptr;
    // The old session belongs to the former details. It must be forgotten before the new one is
    // kept below, since the reverse order would drop the new one.
    m_mediaServers->forgetSession(sourceId);
    co_await saveListOrRestore(std::move(previous));
    if (gone(self))
        co_return;
    if (session) {
        QCoro::Task<> keeping = m_mediaServers->keepSession(s, *session);
        co_await keeping;
        if (gone(self))
            co_return;
    }
    m_notices.notifyListeners();
    m_notices.noteSyncableChange(true);
    m_shell.logSourcesFeatureSummary(QStringLiteral("edit"));
    KivoLog::i(kLibrarySourcesEditTag, QStringLiteral("edited id=") + sourceId);

    // Without a hook the edit is still saved, but no sync follows.
    if (syncSourceHook) {
        SourceSyncOptions options;
        options.refreshVod = true;
        options.blockUi = false;
        options.reason = QStringLiteral("edit");
        auto sync = syncSourceHook; // the hook may be replaced while it runs
        if (waitForSync) {
            auto run = sync(sourceId, options);
            co_await run;
            if (gone(self))
                co_return;
        } else {
            detach(sync(sourceId, options), kLibrarySourcesEditTag);
        }
    }
    // The guide reload runs for every kind and is limited to this one source id.
    detach(m_guide->reloadMergedXmltvEpg(QStringLiteral("edit"), QSet<QString>{sourceId}),
           kLibrarySourcesEditTag);
}

// An unknown id or an unchanged colour ends here without a save or a notification.
QCoro::Task<> LibrarySources::setSourceColor(QString sourceId, std::optional<QString> color) {
    SourcesGuard self = guard();
    const std::optional<QString> value = trimmedOrNone(color);
    const auto index = indexOfSource(m_state.list, sourceId);
    if (!index || (*m_state.list)[std::size_t(*index)].color == value)
        co_return;
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    // There is no wait since the lookup, so the position still fits the copied list.
    next[std::size_t(*index)].color = value;
    SharedList<IptvSource> previous = m_state.list;
    m_state.list = makeSharedList(std::move(next));
    // Names are unaffected, so unlike in an edit the name lookup is kept.
    m_streamUrls.sourceColorIndex.clear();
    m_streamUrls.sourceIndexSource = nullptr;
    // The revision goes up before listeners are told, so they read the new number when they react.
    ++m_lists.sourceAppearanceRevision();
    m_notices.notifyPierceQuiet();
    co_await saveListOrRestore(std::move(previous));
    if (gone(self))
        co_return;
    m_notices.noteSyncableChange(true);
}

} // namespace kivo
