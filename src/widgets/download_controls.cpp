/*
 * Carries a download from a press on a control to the queue and shows the queue's state back on
 * that control. activateDownloadControl() looks up the item's task and either navigates or starts
 * a download; the start goes through enqueueDownloadWithFeedback(), which asks for padding, a
 * recording or an edition where needed, queues, and reports in a snack bar.
 * DownloadStatusButtonModel and the action sheet's entry both take their look from
 * downloadStatusPresentation(). The flows are coroutines that take their arguments by value,
 * because the caller's objects may be gone when a wait ends.
 */
#include "widgets/download_controls.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_locale.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/download/catchup_windows.h"
#include "services/iptv/vod_family_layout.h"
#include "services/iptv/vod_grouping.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/catchup_record_dialogs.h"
#include "widgets/closable_modal.h"
#include "widgets/play_helpers.h"

#include <cmath>

namespace kivo {

namespace {

const QString kDownloadControlsTag = QStringLiteral("download");

} // namespace

DownloadPresentation downloadStatusPresentation(std::optional<DownloadStatus> status,
                                                const AppLocalizations &texts, double progress) {
    if (!status)
        return {DownloadTone::none, QStringLiteral("download"), texts.download(), std::nullopt};
    switch (*status) {
    case DownloadStatus::downloading:
        // Zero counts as not yet known and gives the text without a number. A progress of 0.426 is
        // rounded to 43 for the label, while the unrounded value goes on to the view.
        if (progress > 0)
            return {DownloadTone::accent, QStringLiteral("download"),
                    texts.downloadingPercent(qint64(std::llround(progress * 100))), progress};
        return {DownloadTone::accent, QStringLiteral("download"), texts.downloadingEllipsis(), std::nullopt};
    case DownloadStatus::queued:
        return {DownloadTone::muted, QStringLiteral("schedule"), texts.queued(), std::nullopt};
    case DownloadStatus::completed:
        return {DownloadTone::accent, QStringLiteral("check"), texts.downloaded(), std::nullopt};
    case DownloadStatus::failed:
        return {DownloadTone::warning, QStringLiteral("error"), texts.retryDownload(), std::nullopt};
    // A paused task looks the same as no task, since pressing it starts the download flow again.
    case DownloadStatus::paused:
        break;
    }
    return {DownloadTone::none, QStringLiteral("download"), texts.download(), std::nullopt};
}

bool isDownloadActionAvailable(const MediaItem &item) {
    if (item.kind == MediaKind::live || item.kind == MediaKind::series || item.kind == MediaKind::local)
        return false;
    return DownloadManager::isEligible(item, item.playUrl);
}

void showDownloadSnackBar(const UiContext &context, const QString &message, bool showView) {
    QPointer<AppScaffoldMessenger> messenger = context.messenger;
    if (!messenger)
        return;
    messenger->clearSnackBars();
    SnackBar bar;
    bar.text = message;
    if (showView) {
        bar.actionLabel = context.texts.viewAction();
        // The navigator is copied into the action because the bar can be pressed after the
        // caller's context is gone.
        bar.onAction = [navigator = context.navigator] {
            if (navigator.push)
                navigator.push(ItemRoutes::kDownloads, std::nullopt);
        };
    }
    messenger->showSnackBar(std::move(bar));
}

QCoro::Task<> enqueueDownloadWithFeedback(UiContext context, MediaItem item) {
    QPointer<LibraryProvider> library = context.library;
    if (!library)
        co_return;
    const AppLocalizations &t = context.texts;
    // A catch-up item takes one of three routes. With its channel and programme both known, the
    // padding dialog opens. With no channel, or one without catch-up, the clip itself is queued.
    // What remains is a channel with catch-up but no known programme, which opens the recording
    // dialog filled in from the item.
    if (item.kind == MediaKind::catchup) {
        const std::optional<MediaItem> channel = library->guide().liveChannelForCatchup(item);
        const std::optional<EpgProgram> programme = library->guide().programForCatchup(item);
        if (channel && programme) {
            auto dialog = showDvrDownloadPadDialog(context, *channel, *programme);
            co_await dialog;
            co_return;
        }
        if (!channel || !library->live().liveSupportsCatchup(*channel)) {
            auto queueing = library->guide().enqueueCatchupDownloadForClip(item);
            const bool queued = co_await queueing;
            // The user may have left during the wait, so the message is shown only while the
            // context is still mounted.
            if (context.mounted())
                showDownloadSnackBar(
                    context, queued ? t.downloadQueuedSeeLibrary() : t.downloadNotAvailable(), queued);
            co_return;
        }
        std::optional<int> minutes;
        // Whole minutes only: a count of 5430000 gives 90 and drops the half minute. Without a
        // duration the dialog gets no length.
        if (item.duration)
            minutes = int(item.duration->count() / 60000);
        auto dialog = showCatchupRecordDialog(context, *channel, catchupStartOf(item), minutes, item.title);
        co_await dialog;
        co_return;
    }
    auto picking = pickVodDownloadEdition(context, item);
    const std::optional<MediaItem> edition = co_await picking;
    // No edition means the choice was not made, which ends the flow without a message.
    if (!edition || !context.mounted())
        co_return;
    auto queueing = context.library->downloads().enqueueDownload(*edition);
    const bool queued = co_await queueing;
    if (context.mounted())
        showDownloadSnackBar(context, queued ? t.downloadQueued() : t.downloadNotAvailable(), queued);
}

QCoro::Task<> enqueueDownloadsWithFeedback(UiContext context, std::function<QCoro::Task<int>()> action) {
    if (!action)
        co_return;
    // The function object is this coroutine's own parameter, so captures that a lambda coroutine
    // reads stay alive until its task has finished.
    auto running = action();
    const int n = co_await running;
    if (!context.mounted())
        co_return;
    const AppLocalizations &t = context.texts;
    // One download has its own text and larger counts are filled into the plural. Zero or less
    // says that nothing was new, without the "View" action, as there is nothing to open.
    if (n == 1)
        showDownloadSnackBar(context, t.queuedOneDownload());
    else if (n > 1)
        showDownloadSnackBar(context, t.queuedNDownloads(QString::number(n)));
    else
        showDownloadSnackBar(context, t.nothingNewToDownload(), false);
}

QCoro::Task<std::optional<MediaItem>> pickVodDownloadEdition(UiContext context, MediaItem item) {
    // These kinds and single episodes are downloaded as they are, without looking up a family.
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup || item.kind == MediaKind::series ||
        item.isEpisode())
        co_return item;
    QPointer<LibraryProvider> library = context.library;
    if (!library)
        co_return item;
    const VodFamilyLayout layout = library->vod().index().vodFamilyLayoutFor(item);
    const std::vector<MediaItem> editions = layout.editions();
    if (editions.empty())
        co_return item;
    // The only edition is returned even when it is not the item that was asked for.
    if (editions.size() == 1)
        co_return editions.front();
    QPointer<AppModalHost> host = context.modals;
    // Without a host the list cannot be shown. The result is none, as after a dismissal, so no
    // edition is chosen on the user's behalf.
    if (!host)
        co_return std::nullopt;
    const QStringList languages = library->locale().preferredContentLangs();
    const bool manySources = layout.hasMultipleSources();
    std::vector<DownloadEditionChoice::Row> rows;
    // Rows are added in the order of the editions, because the picker answers with a row number
    // that is used as an index into them. The source is named only when the family spans several.
    for (const MediaItem &edition : editions) {
        std::optional<QString> sourceLabel;
        if (manySources)
            sourceLabel = library->sources().streamUrls().sourceLabelFor(edition);
        rows.push_back(
            {VodGrouping::editionDownloadLabel(edition, languages, sourceLabel), edition.id == item.id});
    }
    // The modal is given a bare pointer, so this local has to hold the model until the wait is
    // over.
    auto model = makeModalModel<DownloadEditionChoice>(context.texts.chooseVersion(), std::move(rows));
    auto picking = showClosable(*host, DownloadEditionChoice::contentUrl(), model.get());
    const std::optional<QVariant> picked = co_await picking;
    if (!picked)
        co_return std::nullopt;
    bool ok = false;
    const int row = picked->toInt(&ok);
    // The answer comes back as a QVariant, so it must convert to a number and lie within the list
    // before it is used. The editions are a local copy, so a library change during the wait cannot
    // shift the rows.
    if (!ok || row < 0 || row >= int(editions.size()))
        co_return std::nullopt;
    co_return editions[std::size_t(row)];
}

QCoro::Task<> activateDownloadControl(UiContext context, MediaItem item,
                                      std::function<QCoro::Task<>()> onDownload) {
    QPointer<LibraryProvider> library = context.library;
    if (!library)
        co_return;
    const std::optional<DownloadTask> task = library->downloads().downloadTaskFor(item);
    const std::optional<DownloadStatus> status = task ? std::optional(task->status) : std::nullopt;
    // Failed, paused and missing tasks match neither this check nor the next, and go on to start a
    // download.
    if (status == DownloadStatus::queued || status == DownloadStatus::downloading) {
        if (context.navigator.push)
            context.navigator.push(ItemRoutes::kDownloads, std::nullopt);
        co_return;
    }
    if (status == DownloadStatus::completed) {
        if (context.navigator.push)
            context.navigator.push(ItemRoutes::kPlayer, task->asLocalItem());
        co_return;
    }
    // The caller's own start replaces the whole feedback flow, including the edition pick and the
    // snack bar.
    if (onDownload) {
        auto running = onDownload();
        co_await running;
        co_return;
    }
    auto running = enqueueDownloadWithFeedback(std::move(context), std::move(item));
    co_await running;
}

void installDownloadActionServices(MediaActionServices &services, QPointer<LibraryProvider> library,
                                   QPointer<Texts> texts) {
    // The services may outlive the library and the texts, so both are held as QPointer and checked
    // at each call. Without the library there is no entry; without the texts the label falls back
    // to English.
    services.downloadEntry = [library, texts](const MediaItem &item) -> std::optional<DownloadEntryLook> {
        if (!library || !isDownloadActionAvailable(item))
            return std::nullopt;
        const std::optional<DownloadTask> task = library->downloads().downloadTaskFor(item);
        const DownloadPresentation look = downloadStatusPresentation(
            task ? std::optional(task->status) : std::nullopt,
            texts ? texts->table() : appLocalizationsForLanguageCode(u"en"), task ? task->progress : 0);
        return DownloadEntryLook{look.icon, look.label};
    };
    // No onDownload is passed, so a start from the sheet takes the feedback flow.
    services.runDownloadAction = [](UiContext context, MediaItem item) {
        return activateDownloadControl(std::move(context), std::move(item));
    };
    services.showCatchupRecordDialog = [](UiContext context, MediaItem channel) {
        return showCatchupRecordDialog(std::move(context), std::move(channel));
    };
}

DownloadEditionChoice::DownloadEditionChoice(QString title, std::vector<Row> rows, QObject *parent)
    : QAbstractListModel(parent), m_title(std::move(title)), m_rows(std::move(rows)) {}

QUrl DownloadEditionChoice::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/widgets/DownloadEditionPicker.qml"));
}

// Does nothing for a row outside the list or before a closer is set. Otherwise the row becomes the
// modal's result, which pickVodDownloadEdition() turns back into an edition.
void DownloadEditionChoice::pick(int row) {
    if (row >= 0 && row < int(m_rows.size()) && m_closer)
        m_closer(row);
}

int DownloadEditionChoice::rowCount(const QModelIndex &parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DownloadEditionChoice::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[std::size_t(index.row())];
    if (role == LabelRole)
        return r.label;
    if (role == CurrentRole)
        return r.current;
    return {};
}

QHash<int, QByteArray> DownloadEditionChoice::roleNames() const {
    // The QML delegate reads the roles by these names, so a rename has to be made there too.
    return {{LabelRole, "label"}, {CurrentRole, "current"}};
}

// The tooltip is read from m_context, so m_context must stay declared before m_tooltip: members
// are initialised in the order of their declaration.
DownloadStatusButtonModel::DownloadStatusButtonModel(UiContext context, MediaItem item, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_item(std::move(item)),
      m_tooltip(m_context.texts.download()) {
    if (m_context.library)
        connect(&m_context.library->downloads().manager(), &DownloadManager::changed, this,
                &DownloadStatusButtonModel::refresh);
    refresh();
}

void DownloadStatusButtonModel::setTooltip(const QString &tooltip) {
    if (tooltip == m_tooltip)
        return;
    m_tooltip = tooltip;
    emit changed();
}

void DownloadStatusButtonModel::setShowLabel(bool on) {
    if (on == m_showLabel)
        return;
    m_showLabel = on;
    emit changed();
}

// Runs once at construction and then on each change the manager reports, whichever item it
// concerns, so the task is looked up afresh. Without a library the button keeps the look of an
// item with no task.
void DownloadStatusButtonModel::refresh() {
    std::optional<DownloadTask> task;
    if (m_context.library)
        task = m_context.library->downloads().downloadTaskFor(m_item);
    m_status = task ? std::optional(task->status) : std::nullopt;
    m_look = downloadStatusPresentation(m_status, m_context.texts, task ? task->progress : 0);
    emit changed();
}

// For an item "m7" without a task the key is "dl-btn-m7-none" with a label and "dl-icon-m7-none"
// without. The progress value is in none of the forms, so a moving percentage keeps the same
// button in place.
QString DownloadStatusButtonModel::identityKey() const {
    const QString state =
        m_status ? QString::fromLatin1(kDownloadStatusNames.name(*m_status)) : QStringLiteral("none");
    if (m_showLabel)
        return QStringLiteral("dl-btn-") + m_item.id + QLatin1Char('-') + state;
    if (downloading())
        return QStringLiteral("dl-prog-") + m_item.id;
    return QStringLiteral("dl-icon-") + m_item.id + QLatin1Char('-') + state;
}

QString DownloadStatusButtonModel::shownTooltip() const {
    // The caller's tooltip appears only while the label is the plain download text, that is with
    // no task or a paused one. The other states explain themselves with their own label.
    if (downloading() || m_look.label != m_context.texts.download())
        return m_look.label;
    return m_tooltip;
}

void DownloadStatusButtonModel::activate() {
    // The flow gets copies of the context, the item and the callback, so it does not read this
    // model again while it waits.
    detach(activateDownloadControl(m_context, m_item, onDownload), kDownloadControlsTag);
}

} // namespace kivo
