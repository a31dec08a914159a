/*
 * Builds the action list of a media item, shows it as a modal or anchored menu, and runs the entry
 * picked. Facts about the item are gathered from the library, the optional services and the
 * caller's options, then turned into ordered entries that a list model shows and rebuilds on
 * library changes. Most entries close the list with their action number, and the coroutine that
 * opened the list resumes with that number and carries the action out. The playlist pick and the
 * removal instead start while the list is still open, and share a flag with the opener that tells
 * them whether there is still a list to close.
 */
#include "widgets/media_item_actions.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "compat/detach.h"
#include "core/uri.h"
#include "l10n/text_helpers.h"
#include "models/epg_program.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "services/iptv/vod_grouping.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"
#include "widgets/live_quality_picker.h"
#include "widgets/play_helpers.h"

#include <QSet>
#include <memory>

namespace kivo {

namespace {

// Does nothing when the context has no messenger, so callers needn't test for one.
void snack(const UiContext &context, const QString &text) {
    if (context.messenger)
        context.messenger->showText(text);
}

// The catch-up start of the programme airing now on a live-like item.
QCoro::Task<> startOverFromArchive(UiContext context, MediaItem item) {
    // The context and item are taken by value because the coroutine suspends: a reference to the
    // caller's objects could dangle by the time it resumes.
    QPointer<LibraryProvider> library = context.library;
    if (!library)
        co_return;
    const std::optional<EpgProgram> programme = library->guide().programAt(item);
    std::optional<MediaItem> catchup;
    if (programme) {
        auto building = library->guide().catchupItemAsync(item, *programme);
        catchup = co_await building;
    }
    // The opener may have gone while the item was being built, so neither the message nor the
    // navigation below may run without this test.
    if (!context.mounted())
        co_return;
    // Reached both when no programme is airing, since nothing was built then, and when the guide
    // gave no catch-up item for the one that is. Both cases show the same message.
    if (!catchup) {
        snack(context, context.texts.startOverUnavailable());
        co_return;
    }
    if (context.navigator.push)
        context.navigator.push(ItemRoutes::kPlayer, *catchup);
}

QCoro::Task<> toggleWatchlistWithFeedback(UiContext context, MediaItem item) {
    // The local shared pointer keeps the service functions alive while the toggle is suspended,
    // even if the app replaces its services meanwhile.
    std::shared_ptr<const MediaActionServices> services = context.services;
    if (!services || !services->isInWatchlist || !services->toggleWatchlist)
        co_return;
    // Read before the toggle, because the message depends on the state being left: an item that
    // was on the list is reported as removed, another as added. Asked afterwards, the answer would
    // describe the new state.
    const bool wasOnList = services->isInWatchlist(item);
    auto toggling = services->toggleWatchlist(item);
    co_await toggling;
    if (context.mounted())
        snack(context, wasOnList ? context.texts.removedFromMyList() : context.texts.addedToMyList());
}

// An entry that closed the list acts on the opener's context.
QCoro::Task<> runClosedEntry(UiContext context, MediaItem item, MediaActionOptions options,
                             MediaAction action) {
    // Held for the whole run, so that a service function isn't destroyed while its own coroutine
    // is suspended.
    std::shared_ptr<const MediaActionServices> services = context.services;
    switch (action) {
    case MediaAction::play:
        // A callback from the caller replaces the default action instead of running before it.
        // Start over and the quality pick below follow the same rule.
        if (options.onPlay)
            options.onPlay();
        else
            playMediaItem(context, item);
        break;
    case MediaAction::openSeries:
    case MediaAction::details:
        openMediaItem(context, item);
        break;
    case MediaAction::openSeriesForEpisode:
        openSeriesForEpisode(context, item);
        break;
    case MediaAction::favorite:
        if (context.library) {
            auto toggling = context.library->live().pins().toggleFavoriteChannel(item);
            co_await toggling;
        }
        break;
    case MediaAction::startOver:
        if (options.onStartOver) {
            options.onStartOver();
        } else {
            auto starting = startOverFromArchive(context, item);
            co_await starting;
        }
        break;
    case MediaAction::recordFromArchive:
        if (services && services->showCatchupRecordDialog) {
            auto recording = services->showCatchupRecordDialog(context, item);
            co_await recording;
        }
        break;
    case MediaAction::quality:
        if (options.onPickQuality) {
            options.onPickQuality();
        } else {
            auto picking = showLiveQualityPicker(item, context);
            co_await picking;
        }
        break;
    case MediaAction::externalPlayer:
        if (services && services->openInExternalPlayer) {
            auto opening = services->openInExternalPlayer(context, item);
            co_await opening;
        }
        break;
    case MediaAction::watchlist: {
        auto toggling = toggleWatchlistWithFeedback(context, item);
        co_await toggling;
        break;
    }
    case MediaAction::download:
        if (services && services->runDownloadAction) {
            auto downloading = services->runDownloadAction(context, item);
            co_await downloading;
        }
        break;
    case MediaAction::removeFromContinueWatching:
        if (options.onRemoveFromContinueWatching)
            options.onRemoveFromContinueWatching();
        break;
    case MediaAction::removeFromHistory:
        if (options.onRemoveFromHistory)
            options.onRemoveFromHistory();
        break;
    // These two entries are made with closesFirst false, so the activator in showMediaItemActions
    // starts them itself and their numbers don't arrive here as a list result. An action added
    // with closesFirst false needs a branch there, not here.
    case MediaAction::addToPlaylist:
    case MediaAction::remove:
        break;
    }
}

// The removal, above the list: asked first; the list closes with the answer.
QCoro::Task<> confirmAndRemove(UiContext context, MediaItem item, std::shared_ptr<bool> listOpen,
                               int listModalId) {
    std::shared_ptr<const MediaActionServices> services = context.services;
    // A weak pointer, since the modal host can be destroyed while the question is open. That is
    // why it is tested again after the await.
    QPointer<AppModalHost> host = context.modals;
    if (!services || !services->confirmRemoval || !host)
        co_return;
    auto asking = services->confirmRemoval(context, item);
    const bool confirmed = co_await asking;
    if (!context.mounted())
        co_return;
    // The list may have been dismissed while the question was up. The flag is shared with
    // showMediaItemActions, which clears it once the list has closed, so no close is sent for a
    // list that has gone. This comes before the test of the answer, so declining closes the list
    // too.
    if (*listOpen && host)
        host->close(listModalId);
    QPointer<LibraryProvider> library = context.library;
    if (!confirmed || !library)
        co_return;
    // The item can be moved from here because this is its last use; the question above was given a
    // copy.
    auto removing = library->downloads().removeOfflineLibraryItem(std::move(item));
    co_await removing;
}

// The playlist pick, above the list: the list closes once a playlist was picked.
QCoro::Task<> pickPlaylist(UiContext context, MediaItem item, std::shared_ptr<bool> listOpen,
                           int listModalId) {
    std::shared_ptr<const MediaActionServices> services = context.services;
    QPointer<AppModalHost> host = context.modals;
    if (!services || !services->playlists || !services->addToPlaylist || !host)
        co_return;
    // A snapshot: the rows and the name in the final message both come from it, so a playlist
    // renamed while the picker is open is reported under the name the user picked.
    const std::vector<ActionPlaylist> playlists = services->playlists();
    std::vector<MediaActionChoice::Row> rows;
    for (const ActionPlaylist &p : playlists)
        rows.push_back({p.id, p.name, context.texts.nTitles(p.itemCount)});
    auto model = makeModalModel<MediaActionChoice>(context.texts.addToPlaylist(), std::move(rows));
    // The model is owned by this coroutine and handed over as a bare pointer, so it has to stay
    // alive until the await below has finished.
    auto picking = showClosable(*host, MediaItemActions::playlistPickerUrl(), model.get());
    const std::optional<QVariant> picked = co_await picking;
    // MediaActionChoice::pick closes with a string id. No result, or one of another type, counts
    // as no pick and leaves the action list open.
    if (!picked || picked->metaType() != QMetaType::fromType<QString>())
        co_return;
    const QString playlistId = picked->toString();
    if (*listOpen && host)
        host->close(listModalId);
    // Runs without testing whether the opener is still mounted: the pick has been made and is
    // carried out anyway. Only the message afterwards needs the opener.
    auto adding = services->addToPlaylist(playlistId, item.id);
    co_await adding;
    if (!context.mounted())
        co_return;
    QString name = QStringLiteral("playlist");
    for (const ActionPlaylist &p : playlists)
        if (p.id == playlistId) {
            name = p.name;
            break;
        }
    snack(context, context.texts.addedToName(name));
}

} // namespace

bool isLiveLike(const MediaItem &item) {
    return item.kind == MediaKind::live || item.kind == MediaKind::catchup;
}

bool isResumeProgress(double progress) {
    // Both ends are excluded: 0.5 offers resume, while 0.02 and 0.95 themselves offer a plain
    // play.
    return progress > 0.02 && progress < 0.95;
}

bool canOpenInExternalPlayer(const MediaItem &item) {
    // Built once, on the first call, and shared by later ones.
    static const QSet<QString> kSchemes{
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("content"),
        QStringLiteral("rtsp"), QStringLiteral("rtsps"), QStringLiteral("udp"),  QStringLiteral("rtp")};
    const QString address = item.playUrl.trimmed();
    if (address.isEmpty())
        return false;
    const std::optional<Uri> uri = Uri::parse(address);
    if (!uri)
        return false;
    return uri->scheme().isEmpty() || kSchemes.contains(uri->scheme());
}

// Works from the facts and texts alone, without touching the library or services, so the same
// facts give the same list. The order of the add calls is the order on screen, so moving a block
// moves its row.
std::vector<MediaActionEntry> mediaActionEntries(const MediaActionFacts &f, const AppLocalizations &texts) {
    std::vector<MediaActionEntry> out;
    // The three flags are, in order, active, destructive and closesFirst. A caller that needs a
    // later one has to spell out those before it.
    auto add = [&out](MediaAction action, QString icon, QString label, bool active = false,
                      bool destructive = false, bool closesFirst = true) {
        out.push_back({action, std::move(icon), std::move(label), active, destructive, closesFirst});
    };
    const bool series = f.kind == MediaKind::series;
    const bool liveLike = f.kind == MediaKind::live || f.kind == MediaKind::catchup;
    const bool resume = isResumeProgress(f.progress);

    // The play row comes first in every list and its label depends on progress. A series at 0.4
    // reads "resume" and gets a separate open-series row below; at 0 the play row itself carries
    // the open-series label and the second row is left out, so the label doesn't appear twice.
    add(MediaAction::play, QStringLiteral("play"),
        resume ? texts.resume() : (series ? texts.openSeries() : texts.play()));
    if (series && resume)
        add(MediaAction::openSeries, QStringLiteral("series"), texts.openSeries());
    if (f.isEpisode)
        add(MediaAction::openSeriesForEpisode, QStringLiteral("series"), texts.openSeries());
    if (f.showDetails && !liveLike && !f.isEpisode && f.origin != MediaOrigin::localFile &&
        f.kind != MediaKind::local)
        add(MediaAction::details, QStringLiteral("info"), texts.details());
    if (liveLike) {
        if (f.favorite)
            add(MediaAction::favorite, QStringLiteral("star"), texts.removeFavorite(), true);
        else
            add(MediaAction::favorite, QStringLiteral("star_outline"), texts.favoriteChannel());
    }
    // The caller's own start-over handler is enough by itself. Without one, a programme must be
    // airing, and either the channel supports catch-up or that programme has an archive. A channel
    // with catch-up but no current programme gets no row, as startOverFromArchive would have
    // nothing to start.
    if (liveLike && (f.hasOnStartOver || (f.programmeNow && (f.supportsCatchup || f.programmeHasArchive))))
        add(MediaAction::startOver, QStringLiteral("restart"), texts.startOver());
    // Narrower than the live-like tests around it: a catch-up item isn't offered recording, even
    // when the other facts hold.
    if (f.kind == MediaKind::live && f.supportsCatchup && f.hasStreamId && f.canRecord)
        add(MediaAction::recordFromArchive, QStringLiteral("record"), texts.recordFromArchive());
    // A caller's handler shows the row even for a single variant, but the count is appended only
    // from two up. With three variants the label is followed by " · " and the text for 3 versions.
    if (liveLike && (f.hasOnPickQuality || f.variantCount > 1)) {
        QString label = texts.setPreferredQuality();
        if (f.variantCount > 1)
            label += QStringLiteral(" · ") + texts.versionsCount(f.variantCount);
        add(MediaAction::quality, QStringLiteral("quality"), label);
    }
    if (f.canOpenExternal)
        add(MediaAction::externalPlayer, QStringLiteral("external"), texts.openInExternalPlayer());
    // An empty optional means there is no watchlist service and gives no row, which differs from
    // false, where the row offers to add the item.
    if (f.showWatchlist && !liveLike && f.inWatchlist) {
        if (*f.inWatchlist)
            add(MediaAction::watchlist, QStringLiteral("bookmark"), texts.removeFromMyList(), true);
        else
            add(MediaAction::watchlist, QStringLiteral("bookmark_outline"), texts.myList());
    }
    if (f.showDownload && f.download)
        add(MediaAction::download, f.download->icon, f.download->label);
    // The last flag keeps the list open, because the playlist picker is shown above it and a
    // dismissed picker returns to it.
    if (f.showPlaylists && !liveLike && f.hasPlaylists)
        add(MediaAction::addToPlaylist, QStringLiteral("playlist"), texts.addToPlaylist(), false, false,
            false);
    if (f.hasOnRemoveFromContinueWatching)
        add(MediaAction::removeFromContinueWatching, QStringLiteral("remove"),
            texts.removeFromContinueWatching(), false, true);
    if (f.hasOnRemoveFromHistory)
        add(MediaAction::removeFromHistory, QStringLiteral("remove"), texts.removeFromHistory(), false, true);
    // Offered only when the caller gave neither of the list-specific removals, so a row for taking
    // the item out of a list never stands beside one that removes it from the library. It stays
    // open while the question is asked.
    if (f.removable && !f.hasOnRemoveFromContinueWatching && !f.hasOnRemoveFromHistory)
        add(MediaAction::remove, QStringLiteral("delete"), texts.remove(), false, true, false);
    return out;
}

MediaItemActionsModel::MediaItemActionsModel(std::function<Built()> build, bool anchored, QObject *parent)
    : QAbstractListModel(parent), m_build(std::move(build)), m_anchored(anchored) {
    // The first build fills the model directly, with no signals, as no view can be attached yet.
    if (m_build)
        m_built = m_build();
}

void MediaItemActionsModel::rebuild() {
    if (!m_build)
        return;
    Built next = m_build();
    // Header and entries are compared separately, and only a changed part is announced. The
    // library's change signal can fire for things that don't concern this item, and a needless
    // reset would make the view recreate its rows.
    if (!(next.header == m_built.header)) {
        m_built.header = next.header;
        emit headerChanged();
    }
    if (next.entries != m_built.entries) {
        // Qt requires the data to change between the begin and end calls, so that views drop their
        // old indexes before the rows are replaced.
        beginResetModel();
        m_built.entries = std::move(next.entries);
        endResetModel();
    }
}

void MediaItemActionsModel::activate(int row) {
    // Rows from the view are checked because a rebuild can shorten the list. Until
    // showMediaItemActions has set the activator, a press is ignored.
    if (row < 0 || row >= int(m_built.entries.size()) || !m_activator)
        return;
    m_activator(m_built.entries[std::size_t(row)]);
}

int MediaItemActionsModel::rowCount(const QModelIndex &parent) const {
    // The list is flat: Qt asks for children by passing a valid parent, and a row has none.
    return parent.isValid() ? 0 : int(m_built.entries.size());
}

QVariant MediaItemActionsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_built.entries.size()))
        return {};
    const MediaActionEntry &e = m_built.entries[std::size_t(index.row())];
    switch (role) {
    case ActionRole:
        return int(e.action);
    case IconRole:
        return e.icon;
    case LabelRole:
        return e.label;
    case ActiveRole:
        return e.active;
    case DestructiveRole:
        return e.destructive;
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaItemActionsModel::roleNames() const {
    // The QML delegates bind to these names, so a rename here has to be made there as well.
    return {{ActionRole, "action"},
            {IconRole, "icon"},
            {LabelRole, "label"},
            {ActiveRole, "active"},
            {DestructiveRole, "destructive"}};
}

QUrl MediaItemActions::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/MediaItemActionsSheet.qml"));
}

QUrl MediaItemActions::playlistPickerUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/MediaActionPicker.qml"));
}

MediaItemActionsModel::Built MediaItemActions::build(const UiContext &context, const MediaItem &item,
                                                     const MediaActionOptions &options) {
    MediaItemActionsModel::Built built;
    LibraryProvider *library = context.library.data();
    const MediaActionServices *services = context.services.get();
    const bool liveLike = isLiveLike(item);

    MediaActionFacts f;
    f.kind = item.kind;
    f.origin = item.origin;
    f.progress = item.progress;
    f.isEpisode = item.isEpisode();
    f.hasStreamId = item.streamId && !item.streamId->trimmed().isEmpty();
    // Guide and channel lookups are made for live-like items only. For others these facts keep
    // their defaults, among them a variant count of 1, which gives no quality row.
    if (liveLike && library) {
        f.favorite = library->live().pins().isFavoriteChannel(item);
        f.supportsCatchup = library->live().liveSupportsCatchup(item);
        const std::optional<EpgProgram> now = library->guide().programAt(item);
        f.programmeNow = now.has_value();
        f.programmeHasArchive = now && now->hasArchive;
        f.variantCount = library->live().liveVariantCount(item);
    }
    // A fact is set only when each service function its entry needs is there. The watchlist, for
    // example, needs both the query and the toggle, or the row could be shown and then do nothing
    // when picked.
    if (services) {
        f.canOpenExternal = services->openInExternalPlayer && canOpenInExternalPlayer(item);
        if (services->isInWatchlist && services->toggleWatchlist)
            f.inWatchlist = services->isInWatchlist(item);
        if (services->downloadEntry && services->runDownloadAction)
            f.download = services->downloadEntry(item);
        f.canRecord = bool(services->showCatchupRecordDialog);
        // The playlists are fetched here just to see whether there are any, since a picker without
        // rows would be of no use. pickPlaylist fetches them again when it opens.
        f.hasPlaylists = services->playlists && services->addToPlaylist && !services->playlists().empty();
    }
    f.hasOnPlay = bool(options.onPlay);
    f.hasOnPickQuality = bool(options.onPickQuality);
    f.hasOnStartOver = bool(options.onStartOver);
    f.hasOnRemoveFromHistory = bool(options.onRemoveFromHistory);
    f.hasOnRemoveFromContinueWatching = bool(options.onRemoveFromContinueWatching);
    f.removable = services && services->confirmRemoval && LibraryDownloads::isRemovableLibraryItem(item);
    f.showDetails = options.showDetails;
    f.showWatchlist = options.showWatchlist;
    f.showDownload = options.showDownload;
    f.showPlaylists = options.showPlaylists;
    built.entries = mediaActionEntries(f, context.texts);

    MediaActionHeader &h = built.header;
    // Without a library, a live-like item falls through to its stored title.
    if (liveLike && library)
        h.title = library->guide().liveOrCatchupDisplayTitle(item);
    else if (item.kind == MediaKind::vod || item.kind == MediaKind::series)
        h.title = VodGrouping::displayTitle(item);
    else
        h.title = item.title;
    QStringList parts;
    if (library)
        parts << library->sources().streamUrls().sourceLabelFor(item);
    if (item.subtitle)
        parts << localizePersistedSubtitle(context.texts, *item.subtitle);
    if (item.kind == MediaKind::series)
        parts << context.texts.series();
    if (item.kind == MediaKind::live)
        parts << context.texts.live();
    // Blank parts are dropped before joining, so no separator is left dangling: "A", " " and "B"
    // give "A · B".
    parts.removeIf([](const QString &p) { return p.trimmed().isEmpty(); });
    h.subtitle = parts.join(QStringLiteral(" · "));
    // Live items use landscape art whatever the setting. Others, catch-up items included, follow
    // the library's cover setting, and are portrait when there is no library.
    h.portrait =
        item.kind != MediaKind::live && (!library || library->displaySettings().moviesCoverGridPortrait());
    std::optional<QString> art = item.artUrlFor(h.portrait);
    // Blank art counts as missing and gives way to the thumbnail. If that is missing too, the
    // address ends up empty.
    if (!art || art->trimmed().isEmpty())
        art = item.thumbnailUrl;
    h.artUrl = art.value_or(QString()).trimmed();
    h.placeholder = item.kind == MediaKind::series ? QStringLiteral("series")
                    : item.kind == MediaKind::live ? QStringLiteral("live")
                                                   : QStringLiteral("film");
    return built;
}

QCoro::Task<> showMediaItemActions(UiContext context, MediaItem item, MediaActionOptions options) {
    QPointer<AppModalHost> host = context.modals;
    QPointer<LibraryProvider> library = context.library;
    if (!host || !library)
        co_return;
    // An anchor given outside the desktop UI is ignored, and the list opens as an ordinary modal.
    const bool anchored = options.anchor.has_value() && context.desktopUi;
    // The builder holds its own copies of the context, item and options, because it is called
    // again on each rebuild, long after this expression has ended.
    auto model = makeModalModel<MediaItemActionsModel>(
        [context, item, options] { return MediaItemActions::build(context, item, options); }, anchored);
    // Set before the list is shown: the property is declared CONSTANT, so QML wouldn't be told of
    // a later change.
    model->setSheetForm(!anchored && host->form() == AppModalForm::sheet);
    QPointer<MediaItemActionsModel> list(model.get());
    auto listOpen = std::make_shared<bool>(true);
    const auto rebuild = [list] {
        if (list)
            list->rebuild();
    };
    // The model is the context object of both connections, so Qt drops them when it is destroyed.
    // The second signal matters because the cover setting decides the header's portrait flag and
    // which art is chosen.
    QObject::connect(library.data(), &LibraryProvider::changed, model.get(), rebuild);
    QObject::connect(&library->displaySettings(), &ProfileDisplaySettings::moviesCoverOrientationChanged,
                     model.get(), rebuild);
    QCoro::Task<std::optional<QVariant>> shown =
        anchored ? host->showAnchoredMenu(MediaItemActions::contentUrl(), model.get(), *options.anchor,
                                          options.screen)
                 : host->show(MediaItemActions::contentUrl(), model.get());
    // Read right after the list was opened and before this coroutine suspends, so that it names
    // the list and not a modal opened above it later. The activator needs this number, which is
    // why it is set after the show call.
    const int modalId = host->topModalId();
    model->setActivator([host, modalId, context, item, listOpen](const MediaActionEntry &entry) {
        if (!host)
            return;
        // The action number travels as the modal's result: closing wakes the await below, which
        // hands the number to runClosedEntry. The other two actions start at once and get the
        // list's id and the shared flag, so that they can close it themselves later.
        if (entry.closesFirst)
            host->close(modalId, int(entry.action));
        else if (entry.action == MediaAction::addToPlaylist)
            detach(pickPlaylist(context, item, listOpen, modalId), QStringLiteral("playlist pick"));
        else if (entry.action == MediaAction::remove)
            detach(confirmAndRemove(context, item, listOpen, modalId), QStringLiteral("item removal"));
    });
    const std::optional<QVariant> result = co_await shown;
    *listOpen = false;
    // Released before the entry acts, so library changes made by the action no longer rebuild a
    // list that has closed.
    model.reset();
    // Only a close by the activator carries an integer. A dismissal, or a close that brings no
    // action number, ends here without acting.
    if (!result || result->metaType() != QMetaType::fromType<int>())
        co_return;
    auto acting = runClosedEntry(context, std::move(item), std::move(options), MediaAction(result->toInt()));
    co_await acting;
}

MediaActionChoice::MediaActionChoice(QString title, std::vector<Row> rows, QObject *parent)
    : QAbstractListModel(parent), m_title(std::move(title)), m_rows(std::move(rows)) {}

void MediaActionChoice::pick(int row) {
    if (row < 0 || row >= int(m_rows.size()) || !m_closer)
        return;
    // The id goes out as a string variant, the type pickPlaylist tests for before it accepts the
    // pick.
    m_closer(m_rows[std::size_t(row)].id);
}

int MediaActionChoice::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MediaActionChoice::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return r.id;
    case LabelRole:
        return r.label;
    case DetailRole:
        return r.detail;
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaActionChoice::roleNames() const {
    // The id role is exposed as "choiceId" because QML reserves the word id for naming objects.
    return {{IdRole, "choiceId"}, {LabelRole, "label"}, {DetailRole, "detail"}};
}

} // namespace kivo
