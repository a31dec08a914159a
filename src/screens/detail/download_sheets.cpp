/*
 * Builds the rows of the episode and series download sheets, shows them in a modal and carries out
 * the row that was picked. Each show coroutine awaits its sheet and hands the picked action name
 * to the matching run coroutine, which marks the episode or queues downloads through the library.
 * That name is the only link between a row and its effect, so the strings in the row builders and
 * in the run functions must change together. The library and the modal host are held through
 * QPointer, because either can go while a coroutine is suspended.
 */
#include "screens/detail/download_sheets.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/history/library_history.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library_provider.h"
#include "widgets/closable_modal.h"
#include "widgets/download_controls.h"

#include <QPointer>

namespace kivo {

namespace {

// Text made only of blanks counts as missing. Other text comes back untrimmed, so " 12 " keeps its
// spaces.
QString sheetText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty() ? *text : QString();
}

// A blank first text gives way to the second; if both are blank or absent the result is nullopt,
// never an empty string.
std::optional<QString> sheetFirstText(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (a && !a->trimmed().isEmpty())
        return a;
    if (b && !b->trimmed().isEmpty())
        return b;
    return std::nullopt;
}

// For these origins episodeMarkItem also stores the episode's id as the server item id.
bool sheetMediaServer(MediaOrigin origin) {
    return origin == MediaOrigin::jellyfin || origin == MediaOrigin::emby || origin == MediaOrigin::plex;
}

} // namespace

DownloadSheetModel::DownloadSheetModel(std::vector<Row> rows, bool dragHandle, QObject *parent)
    : QAbstractListModel(parent), m_rows(std::move(rows)), m_dragHandle(dragHandle) {}

QUrl DownloadSheetModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/detail/DownloadSheet.qml"));
}

// The row number comes from QML, so it is checked against the rows. Until setCloser has been
// called a pick does nothing.
void DownloadSheetModel::pick(int row) {
    if (row < 0 || row >= int(m_rows.size()) || !m_closer)
        return;
    m_closer(m_rows[size_t(row)].action);
}

// The list is flat: a valid parent is itself a row, and rows have no children.
int DownloadSheetModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DownloadSheetModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case ActionRole:
        return row.action;
    case IconRole:
        return row.icon;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case ArtRole:
        return row.art;
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadSheetModel::roleNames() const {
    return {{ActionRole, "action"},
            {IconRole, "icon"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {ArtRole, "art"}};
}

// Identity (id, title, address, season and episode number) comes from the episode; origin, source,
// poster and the outside ids come from the series. The series' title goes into the subtitle, so
// the entry still says which show it belongs to.
MediaItem episodeMarkItem(const SeriesEpisode &episode, const MediaItem &shell) {
    MediaItem m;
    m.id = episode.id;
    m.title = episode.title;
    // An episode without an address still gives an item, with an empty play address.
    m.playUrl = episode.playUrl.value_or(QString());
    m.kind = MediaKind::vod;
    m.origin = shell.origin;
    m.subtitle = shell.title + QStringLiteral(" · ") + episode.shortLabel();
    // The episode's own still is preferred; a blank one falls back to the series' thumbnail.
    m.thumbnailUrl = sheetFirstText(episode.thumbnailUrl, shell.thumbnailUrl);
    m.posterUrl = shell.posterUrl;
    if (episode.duration)
        m.duration = std::chrono::duration_cast<std::chrono::milliseconds>(*episode.duration);
    m.catchupDays = 0;
    m.progress = 0;
    m.sourceId = shell.sourceId;
    m.tmdbId = shell.tmdbId;
    m.anilistId = shell.anilistId;
    m.imdbId = shell.imdbId;
    m.seasonNumber = episode.seasonNumber;
    m.episodeNumber = episode.episodeNumber;
    // The series link takes the first id with text: stream id, then server item id, then the
    // shell's own id. With a stream id of "  " and a server item id of "77", seriesId becomes
    // "77".
    if (const QString stream = sheetText(shell.streamId); !stream.isEmpty())
        m.seriesId = stream;
    else if (const QString server = sheetText(shell.serverItemId); !server.isEmpty())
        m.seriesId = server;
    else
        m.seriesId = shell.id;
    if (sheetMediaServer(shell.origin))
        m.serverItemId = episode.id;
    m.isAdult = false;
    return m;
}

// Always yields an item. A null library skips both lookups, leaving the card's item or, without
// one, the built item.
MediaItem downloadSheetMarkTarget(LibraryProvider *library, const EpisodeSheetInput &input) {
    if (library) {
        if (std::optional<MediaItem> entry =
                library->history().historyForSeriesEpisode(input.episode, input.shell))
            return *entry;
    }
    if (input.item)
        return *input.item;
    if (library) {
        if (std::optional<MediaItem> item =
                library->vod().episodes().episodeMediaItem(input.episode, input.shell))
            return *item;
    }
    return episodeMarkItem(input.episode, input.shell);
}

// Without a library the count comes from default settings, clamped in the same way, so the label
// still has a number.
int downloadSheetAheadCount(LibraryProvider *library) {
    if (!library)
        return DownloadSettings{}.aheadCountClamped();
    return library->downloads().settings().aheadCountClamped();
}

// The count only fills the label of the "next" row; the action itself passes no number to the
// downloads.
std::vector<DownloadSheetModel::Row> episodeSheetRows(const AppLocalizations &t, int aheadCount) {
    return {
        {QStringLiteral("watched"), QStringLiteral("check"), t.markAsWatched(), {}},
        {QStringLiteral("unwatched"), QStringLiteral("remove"), t.markAsUnwatched(), {}},
        {QStringLiteral("episode"), QStringLiteral("download"), t.downloadThisEpisode(), {}},
        {QStringLiteral("next"), QStringLiteral("playlist_add"), t.downloadNextCount(aheadCount), {}},
        {QStringLiteral("season"), QStringLiteral("library_books"), t.downloadRemainingInSeason(), {}},
        {QStringLiteral("series"), QStringLiteral("video_library"), t.downloadEntireSeries(), {}},
    };
}

std::vector<DownloadSheetModel::Row> seriesSheetRows(const AppLocalizations &t,
                                                     const std::optional<SeriesSeason> &season) {
    std::vector<DownloadSheetModel::Row> rows;
    // Without a selected season the sheet has just the whole-series row.
    if (season)
        rows.push_back({QStringLiteral("season"),
                        QStringLiteral("playlist_add"),
                        t.downloadSeasonNamed(season->name),
                        {}});
    rows.push_back({QStringLiteral("series"), QStringLiteral("library_books"), t.downloadEntireSeries(),
                    t.queueEveryEpisodeOffline()});
    return rows;
}

// Handles one action and completes when its work has. The marks and the single episode are dealt
// with first and return; the three multi-episode actions only choose a batch, which is run at the
// end.
QCoro::Task<> runEpisodeSheetAction(UiContext context, EpisodeSheetInput input, QString action) {
    QPointer<LibraryProvider> library = context.library;
    if (!library || !context.mounted())
        co_return;
    if (action == u"watched" || action == u"unwatched") {
        // The target is looked up after the sheet has closed, so a history entry made while it was
        // open is found.
        MediaItem target = downloadSheetMarkTarget(library.data(), input);
        auto marking = action == u"watched" ? library->history().markAsWatched(std::move(target))
                                            : library->history().markAsUnwatched(std::move(target));
        co_await marking;
        co_return;
    }
    if (action == u"episode") {
        // A single download needs the card's item; without one nothing is queued and no feedback
        // is given.
        if (!input.item)
            co_return;
        auto queueing = enqueueDownloadWithFeedback(context, *input.item);
        co_await queueing;
        co_return;
    }
    // Stays empty for an unknown action name, which then ends without effect.
    std::function<QCoro::Task<int>()> batch;
    if (action == u"next") {
        // The batch owns copies of its input and a QPointer to the library, since it is run by the
        // feedback helper and not here. If the library has gone by then it reports 0 queued.
        batch = [library, input]() -> QCoro::Task<int> {
            if (!library)
                co_return 0;
            auto queueing = library->downloads().enqueueDownloadNext(input.shell, input.episode, input.info);
            co_return co_await queueing;
        };
    } else if (action == u"season") {
        batch = [library, input]() -> QCoro::Task<int> {
            if (!library)
                co_return 0;
            // The episode's number goes along with the season here; the series sheet's season row
            // passes the season alone.
            auto queueing = library->downloads().enqueueDownloadRemainingInSeason(
                input.shell, input.info, input.episode.seasonNumber, input.episode.episodeNumber);
            co_return co_await queueing;
        };
    } else if (action == u"series") {
        batch = [library, input]() -> QCoro::Task<int> {
            if (!library)
                co_return 0;
            auto queueing = library->downloads().enqueueDownloadEntireSeries(input.shell, input.info);
            co_return co_await queueing;
        };
    }
    if (batch) {
        auto feedback = enqueueDownloadsWithFeedback(context, std::move(batch));
        co_await feedback;
    }
}

QCoro::Task<> runSeriesSheetAction(UiContext context, MediaItem shell, SeriesInfo info,
                                   std::optional<SeriesSeason> season, QString action) {
    QPointer<LibraryProvider> library = context.library;
    if (!library || !context.mounted())
        co_return;
    std::function<QCoro::Task<int>()> batch;
    // A "season" action without a season matches neither branch, so no batch is made and nothing
    // is queued.
    if (action == u"season" && season) {
        // Only the number is needed by the batch, so the season itself is not copied into it.
        const std::int64_t number = season->seasonNumber;
        batch = [library, shell, info, number]() -> QCoro::Task<int> {
            if (!library)
                co_return 0;
            auto queueing = library->downloads().enqueueDownloadRemainingInSeason(shell, info, number);
            co_return co_await queueing;
        };
    } else if (action == u"series") {
        batch = [library, shell, info]() -> QCoro::Task<int> {
            if (!library)
                co_return 0;
            auto queueing = library->downloads().enqueueDownloadEntireSeries(shell, info);
            co_return co_await queueing;
        };
    }
    if (batch) {
        auto feedback = enqueueDownloadsWithFeedback(context, std::move(batch));
        co_await feedback;
    }
}

QCoro::Task<> showEpisodeDownloadSheet(UiContext context, EpisodeSheetInput input) {
    QPointer<AppModalHost> host = context.modals;
    if (!host)
        co_return;
    const int ahead = downloadSheetAheadCount(context.library.data());
    // The model lives in this coroutine's frame, and the sheet gets only a raw pointer to it. It
    // must therefore stay in scope until the sheet has been awaited.
    auto model = makeModalModel<DownloadSheetModel>(episodeSheetRows(context.texts, ahead), true);
    AppModalOptions options;
    // The handle is turned on twice, here for the modal and above for the model that QML reads;
    // keep the two in step.
    options.showDragHandle = true;
    auto shown = showClosable(*host, DownloadSheetModel::contentUrl(), model.get(), options);
    const std::optional<QVariant> picked = co_await shown;
    // No value means the sheet was dismissed without a pick, so no action runs.
    if (!picked)
        co_return;
    auto acting = runEpisodeSheetAction(context, std::move(input), picked->toString());
    co_await acting;
}

QCoro::Task<> showSeriesDownloadSheet(UiContext context, MediaItem shell, SeriesInfo info,
                                      std::optional<SeriesSeason> season) {
    QPointer<AppModalHost> host = context.modals;
    if (!host)
        co_return;
    // This sheet has no drag handle, so the model gets false and the modal keeps its default
    // options.
    auto model = makeModalModel<DownloadSheetModel>(seriesSheetRows(context.texts, season), false);
    auto shown = showClosable(*host, DownloadSheetModel::contentUrl(), model.get());
    const std::optional<QVariant> picked = co_await shown;
    if (!picked)
        co_return;
    auto acting = runSeriesSheetAction(context, std::move(shell), std::move(info), std::move(season),
                                       picked->toString());
    co_await acting;
}

} // namespace kivo
