// Owns the source list, its adds, edits, removals, transfers and syncs; the
// objects it owns hold the sync status (slots, status texts, focus hold),
// the idle and deep syncs, the address probes, the soft syncs after adds,
// stream addresses and source labels, and the catalogue and media-server
// sides. Uses persist; asks the shell through its SourceShellGate, writes
// live and on-demand rows into its SourceLiveRows and SourceVodRows, and
// tells its removal listeners which source went.
#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_read.h"
#include "models/iptv_source.h"
#include "providers/library/sources/library_add_soft_sync.h"
#include "providers/library/sources/library_source_probes.h"
#include "providers/library/sources/library_sources_context.h"
#include "providers/library/sources/library_sources_idle.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library/sources/library_sync_status.h"
#include "providers/library/sources/source_details_update.h"
#include "providers/library/sources/source_sync_options.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryCatalogSources;
class LibraryMediaServers;
class SourceGuideHooks;
class SourceLiveRows;
class SourceRemovalListener;
class SourceVodRows;
class SourceShellGate;
struct DetectedXtreamUrl;
struct IptvCategory;
struct LiveIngestPlan;
struct MediaItem;
struct RemotePeek;
struct SourcesExportDocument;
enum class SourcesImportMode;
enum class SourcesSecretsMode;
struct SourceKindStepResult;
struct SourceSyncRun;
struct VodIngestPlan;
struct VodRowSink;
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

// Named arguments of the add operations; blank guide fields count as absent.
struct AddM3uSourceOptions {
    std::optional<QString> epgUrl;
    std::optional<QString> epgSourceId;
    bool epgEnabled = true;
    // Adds an Xtream playlist export (get.php) as a plain playlist.
    bool acceptXtreamPlaylistExport = false;
};
struct AddXtreamSourceOptions {
    std::optional<QString> epgUrl;
    std::optional<QString> epgSourceId;
    bool epgEnabled = true;
    bool vodEnabled = true;
};
struct AddStalkerSourceOptions {
    std::optional<QString> epgUrl;
    std::optional<QString> epgSourceId;
    bool epgEnabled = true;
};
struct AddCustomCatalogSourceOptions {
    std::optional<QString> authToken;
};
struct AddMediaServerSourceOptions {
    std::optional<QString> alternateServerUrl;
    QStringList extraServerUrls;
    std::optional<QString> plexAccountToken;
    std::optional<QString> username;
    std::optional<QString> epgUrl;
    std::optional<QString> epgSourceId;
    bool epgEnabled = true;
};

// The fields only the sources part holds.
struct LibrarySourcesState {
    // The sources in stored order; replaced, never changed in place.
    SharedList<IptvSource> list;
    // The stored sources were read once.
    bool known = false;
};

// The sources of a library; lives and dies with its holder.
class LibrarySources {
public:
    // The context lends the clock, store, databases, clients and queue; the
    // shell gate answers the home-reveal and yield questions of syncs; the
    // live and on-demand rows take those sides of syncs, removals and prunes.
    // The holder's sides (lists, notices, sync activity, facts) come
    // through its interfaces.
    LibrarySources(SourceHolder holder, LibrarySourcesContext context, SourceShellGate &shell,
                   SourceLiveRows &liveRows, SourceVodRows &vodRows);
    ~LibrarySources();
    LibrarySources(const LibrarySources &) = delete;
    LibrarySources &operator=(const LibrarySources &) = delete;

    LibrarySourcesState &state() { return m_state; }
    const SourceHolder &holder() const { return m_holder; }
    const LibrarySourcesContext &context() const { return m_ctx; }
    // Kept by waiting tasks: after every wait they stop once the part went
    // or the holder was disposed.
    SourcesGuard guard() const { return SourcesGuard(m_alive, m_ctx.disposal); }
    // The context of the part's timers and waits; destroyed with the part.
    QObject *timerContext() const { return m_timerContext.get(); }
    const LibrarySourcesState &state() const { return m_state; }
    // The sources in stored order.
    const SharedList<IptvSource> &list() const { return m_state.list; }
    // Stream addresses and source labels.
    LibraryStreamUrls &streamUrls() { return m_streamUrls; }
    const LibraryStreamUrls &streamUrls() const { return m_streamUrls; }
    // Catalogue sources and media-server sources.
    LibraryCatalogSources &catalogs() const { return *m_catalogs; }
    LibraryMediaServers &mediaServers() const { return *m_mediaServers; }
    // The address probes of adds and edits.
    LibrarySourceProbes &probes() { return m_probes; }
    // The soft syncs after adds, imports and resumed syncs.
    LibraryAddSoftSync &addSoftSync() { return m_addSoftSync; }
    void setList(SharedList<IptvSource> list) { m_state.list = std::move(list); }
    bool sourcesKnown() const { return m_state.known; }
    void setSourcesKnown(bool known) { m_state.known = known; }
    const IptvSource *sourceById(const QString &sourceId) const;
    // Whether a source's content is visible, and whether its on-demand items
    // may be listed; by default: enabled, not hidden by the parental lock,
    // and known once the sources are known (library_sources_manage.cpp).
    bool isSourceContentVisible(const QString &sourceId) const;
    bool isListedVodSourceVisible(const QString &sourceId) const;

    // The sync of one source that adds, edits and the agent trigger run;
    // while it is unset a requested sync fails.
    std::function<QCoro::Task<>(QString sourceId, SourceSyncOptions options)> syncSourceHook;
    // Started at the end of every successful source sync (new episodes of
    // watchlist series are queued); set by the holder.
    std::function<void(const QString &sourceId)> afterSourceSynced;
    // Installs the sync hook; the holder calls it once it is built.
    void installSyncSourceHook();
    // The guide that source syncs and edits reload; set by the holder.
    void setGuideHooks(SourceGuideHooks &guide) {
        m_guide = &guide;
        m_status.setGuideHooks(guide);
    }
    // Where the live side of syncs, removals and prunes goes from now on.
    void setLiveRows(SourceLiveRows &liveRows) { m_liveRows = &liveRows; }
    // Each removal asks the listeners, in the order added, to drop what
    // they hold of the source.
    void addRemovalListener(SourceRemovalListener &listener) { m_removalListeners.push_back(&listener); }
    // Dispose: the status tick and the idle timers stop and waiting syncs
    // are released.
    void disposeSyncStatus();
    // Sync slots, status texts, focus holds and failures.
    LibrarySyncStatus &status() { return m_status; }
    // Idle, deep and resumed syncs and the follow-ups of syncs.
    LibrarySourcesIdle &idle() { return m_idle; }

    // ---- Adding and probing sources (library_sources_add.cpp).
    // Each add checks the input, probes the address or signs in, then upserts
    // the new source and starts its soft sync; every check runs before the
    // upsert, so a failed add changes nothing. Messages are for the form.
    QCoro::Task<> addM3uSource(QString name, QString playlistUrl, AddM3uSourceOptions options = {});
    QCoro::Task<> addXtreamSource(QString name, QString serverUrl, QString username, QString password,
                                  std::optional<QString> alternateServerUrl,
                                  AddXtreamSourceOptions options = {});
    QCoro::Task<> addStalkerSource(QString mac, QString name, QString portalUrl,
                                   std::optional<QString> password, AddStalkerSourceOptions options = {});
    QCoro::Task<> addXmltvSource(QString location, QString name);
    // A catalogue of the program's own protocol: an http or https address, a
    // local JSON file or an "asset://" catalogue shipped with the app. The
    // token becomes the source's password and is sent as a bearer header.
    QCoro::Task<> addCustomCatalogSource(QString location, QString name,
                                         AddCustomCatalogSourceOptions options = {});
    // A Plex, Jellyfin or Emby server: signs in first (a failure adds
    // nothing), then stores the source, named after the server for Jellyfin
    // and Emby, and keeps its session.
    QCoro::Task<> addMediaServerSource(IptvSourceType type, QString name, QString serverUrl, QString password,
                                       AddMediaServerSourceOptions options = {});
    // Adds the demo catalogue shipped with the app once, and syncs it.
    QCoro::Task<> loadDemoCatalog();
    // Edits an existing source within its kind (library_sources_edit.cpp):
    // the checks and sign-in of adding it run before anything changes; the
    // source keeps its id, creation time, counts and colour, is saved and
    // synced again. "Source not found" for an unknown id.
    QCoro::Task<> updateSourceDetails(QString name, QString sourceId, SourceDetailsUpdate details = {});
    // A blank or absent colour clears it; an unknown id or the same colour
    // does nothing.
    QCoro::Task<> setSourceColor(QString sourceId, std::optional<QString> color);
    // Replaces the source with the same dedupe key (keeping its id, creation
    // time and, where the new one has none, counts, sync times, colour and ad
    // address) or appends it with a default colour; saves the list at once
    // and starts the soft sync. Gives the stored source.
    QCoro::Task<IptvSource> upsertSourceByDedupe(IptvSource source, QString reason);

    // ---- Managing sources (library_sources_manage.cpp).
    // Every source while no lock is attached or the lock has loaded and is
    // open; otherwise those the lock does not hide, in stored order.
    std::vector<IptvSource> parentalVisibleSources() const;
    // Moves the source at `from` so that it ends at position `to`; nothing
    // unless both lie inside the list and differ.
    QCoro::Task<> reorderSources(int from, int to);
    // One place earlier or later; nothing at the edge or for an unknown id.
    QCoro::Task<> moveSourceEarlier(QString sourceId);
    QCoro::Task<> moveSourceLater(QString sourceId);
    QCoro::Task<> setSourceEnabled(QString sourceId, bool enabled);
    // Trims the name; nothing for an empty or unchanged name or an unknown id.
    QCoro::Task<> renameSource(QString sourceId, QString name);
    // Removes the source with what it brought: its items, caches, quality
    // choices, categories, live and on-demand rows, pinned channels, stored
    // secrets and guide links. Memory changes first; when a write fails the
    // write-behind sections stay dirty for retry and the removal throws.
    QCoro::Task<> removeSource(QString sourceId);

    // ---- Visibility, colours and filters (library_sources_manage.cpp).
    // The lock hides adult content: pending or locked with its setting on.
    bool parentalExcludeAdult() const;
    // The live group names the lock hides while it is in force; empty otherwise.
    QStringList parentalExcludedGroupNames() const;
    // The colour stored for the source, when readable.
    std::optional<std::uint32_t> colorForSourceId(const std::optional<QString> &sourceId) const;
    // The colour of the source an item comes from: its own source id, else
    // the source recovered from its keys, else the only source of its origin.
    std::optional<std::uint32_t> sourceColorFor(const MediaItem &item) const;
    // No or an empty set: a copy; exactly {"__local__"}: the user's own
    // files, links and torrents; otherwise the items of those sources.
    static std::vector<MediaItem> filterBySource(const std::vector<MediaItem> &items,
                                                 const std::optional<QSet<QString>> &sourceIds);
    // The latest sync time of the enabled sources (of the given ids when
    // some are given); the first of equal times wins.
    std::optional<DateTime>
    newestCatalogSyncAt(const std::optional<QSet<QString>> &sourceIds = std::nullopt) const;

    // ---- Export, import and pruning (library_sources_transfer.cpp).
    // The chosen sources (all for none) in list order, with their secrets
    // as the mode says; throws for a blank passphrase with secrets to seal.
    QCoro::Task<SourcesExportDocument> buildSourcesExport(std::optional<QSet<QString>> sourceIds,
                                                          std::optional<QString> passphrase,
                                                          SourcesSecretsMode secretsMode);
    // Merges or replaces the sources with the document's; a missing or wrong
    // passphrase throws and changes nothing. Replace drops the other
    // sources with their secrets, rows and caches. Gives the source count.
    QCoro::Task<int> importSourcesDocument(SourcesExportDocument document, std::optional<QString> passphrase,
                                           SourcesImportMode mode);
    // Removes what is held for source ids that are no longer in the list:
    // live and on-demand rows, secrets, items, categories and pinned channels.
    QCoro::Task<> pruneUnknownSourceCaches();
    // After a profile sync brought another device's sources: prunes, then
    // syncs one at a time, 1.5 s apart, the enabled sources whose shelves
    // are empty here (portals and servers first, then playlists, then guides).
    QCoro::Task<> rebuildCatalogFromSources();
    static constexpr std::int64_t kRebuildPauseMs = 1500;
    // The targets of a rebuild in the order it syncs them.
    std::vector<IptvSource> rebuildTargets() const;

    // Catalogue items per source id.
    QHash<QString, qint64> catalogCountsBySource() const;
    bool sourceShelfLooksEmpty(const IptvSource &source, const QHash<QString, qint64> &counts) const;

    // ---- Source sync (library_source_sync*.cpp).
    // Kind steps of a sync run; std::nullopt ends the run there (a shell
    // yield answered false, or the step finished the run itself).
    QCoro::Task<std::optional<SourceKindStepResult>> syncM3uSourceStep(SourceSyncRun &run);
    QCoro::Task<std::optional<SourceKindStepResult>> syncXmltvSourceStep(SourceSyncRun &run);
    QCoro::Task<std::optional<SourceKindStepResult>> syncXtreamSourceStep(SourceSyncRun &run);
    QCoro::Task<std::optional<SourceKindStepResult>> syncStalkerSourceStep(SourceSyncRun &run);
    QCoro::Task<std::optional<SourceKindStepResult>> syncCustomCatalogSourceStep(SourceSyncRun &run);
    QCoro::Task<std::optional<SourceKindStepResult>> syncMediaServerSourceStep(SourceSyncRun &run);

    // ---- Source sync driver (library_source_sync.cpp).
    // Brings one source into the library: guard, slot, kind step, merge,
    // save and follow-ups. Failures are journalled; they reach the caller
    // only with rethrowErrors.
    QCoro::Task<> syncSource(QString sourceId, SourceSyncOptions options = {});
    // The playlist's bytes from a local file or an http(s) address, each
    // piece to `each` as it arrives (awaited before the next is read); gives
    // their count, never none. `progress` gets the byte count read so far.
    // A playlist over playlistMaxBytes fails with "Playlist is too large".
    QCoro::Task<qint64> readM3uPlaylist(QString address, std::function<QCoro::Task<>(QByteArray)> each,
                                        std::function<void(qint64)> progress = {});
    // Playlists are parsed as they arrive: the cap bounds the download, not
    // the memory of the parse.
    static constexpr qint64 kPlaylistMaxBytes = 1LL << 30;
    qint64 playlistMaxBytes = kPlaylistMaxBytes;
    // Same length and, position by position, equal id, name, kind, parent,
    // source and adult flag.
    static bool iptvCategoriesEquivalent(const std::vector<IptvCategory> &a,
                                         const std::vector<IptvCategory> &b);

private:
    struct SyncRunFrame;
    // Saves the list; when that fails the list before the change comes back
    // (unless another change replaced it meanwhile) and the failure is thrown.
    QCoro::Task<> saveListOrRestore(SharedList<IptvSource> previous);
    QCoro::Task<> runSourceSyncBody(SourceSyncRun &run, SyncRunFrame &frame);
    QCoro::Task<> runSyncTail(SourceSyncRun &run, SyncRunFrame &frame, SourceKindStepResult step);
    bool syncRunSourceGone(const SourceSyncRun &run) const;

    SourceHolder m_holder;
    SourceLibraryLists &m_lists;
    SourceNotices &m_notices;
    SourceSyncActivity &m_activity;
    SourceLibraryFacts &m_facts;
    LibrarySourcesContext m_ctx;
    std::unique_ptr<QObject> m_timerContext;
    std::shared_ptr<const bool> m_alive;
    SourceShellGate &m_shell;
    SourceLiveRows *m_liveRows;
    SourceVodRows &m_vodRows;
    std::vector<SourceRemovalListener *> m_removalListeners;
    SourceGuideHooks *m_guide = nullptr;
    LibrarySourcesState m_state;
    LibraryStreamUrls m_streamUrls;
    std::unique_ptr<LibraryCatalogSources> m_catalogs;
    std::unique_ptr<LibraryMediaServers> m_mediaServers;
    LibrarySourceProbes m_probes;
    LibraryAddSoftSync m_addSoftSync;
    LibrarySyncStatus m_status;
    LibrarySourcesIdle m_idle;
};

} // namespace kivo
