/*
 * Lists the library's items as model rows and starts the actions of its page. A change of the
 * library, the cover orientation or the language ends in refresh, which compares a stamp of the
 * visible state with the last one and lets rebuild replace the rows only when they differ. The
 * counts and flags shown beside the list are taken in the same rebuild, so they match the rows
 * until the next one. Adding, importing and removing run as detached coroutines; they never edit
 * the rows, and after a wait they check that the model and the library still exist.
 */
#include "screens/library/library_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/kivo_host.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library_provider.h"
#include "screens/library/library_screen_rules.h"
#include "screens/sources/local_file_picker.h"
#include "services/download/download_manager.h"
#include "widgets/assign_field.h"
#include "widgets/download_controls.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

#include <QSet>
#include <cmath>
#include <functional>

namespace kivo {

namespace {

const QString kLibraryScreenTag = QStringLiteral("library screen");

// A detached coroutine can resume after the page was destroyed, so it keeps a QPointer to the
// model in its own frame and asks this before it touches a member again.
bool libraryScreenGone(const QPointer<LibraryScreenModel> &self) {
    return !self;
}

// The picker is a local of the coroutine frame, so it stays alive until the awaited choice
// arrives. No file picked gives nullopt, which addMagnetTask takes as a quiet end.
QCoro::Task<std::optional<QString>> pickTorrentWithDialog() {
    DialogFilePicker picker;
    const QStringList extensions(QStringLiteral("torrent"));
    auto picking = picker.pickFile(extensions);
    const std::optional<PickedFile> picked = co_await picking;
    if (!picked)
        co_return std::nullopt;
    co_return picked->path;
}

} // namespace

LibraryScreenModel::LibraryScreenModel(QObject *parent) : QAbstractListModel(parent) {}

LibraryScreenModel::~LibraryScreenModel() = default;

// Local media go first and claim their ids, so a finished download with the same id is left out.
// With local ids a, b and downloads b, c the list is a, b, c, and b is the local entry. The radio
// test applies to the local media only.
std::vector<MediaItem> LibraryScreenModel::listedItems(const LibraryProvider &library) {
    std::vector<MediaItem> out;
    QSet<QString> taken;
    if (library.localMedia)
        for (const MediaItem &item : *library.localMedia) {
            if (LibraryScreenRules::isRadioItem(item) || taken.contains(item.id))
                continue;
            taken.insert(item.id);
            out.push_back(item);
        }
    for (const MediaItem &item : library.downloads().manager().completedItems()) {
        if (taken.contains(item.id))
            continue;
        taken.insert(item.id);
        out.push_back(item);
    }
    return out;
}

// Whatever rebuild reads and should react to has to be mixed in here; a value left out changes
// without the page following. The address of the local list is mixed in besides its size, so that
// a replaced list of equal length still counts as a change.
std::size_t LibraryScreenModel::stampOf(const LibraryProvider &library) {
    using LibraryScreenRules::mix;
    const DownloadManager &manager = library.downloads().manager();
    std::size_t stamp = 17;
    mix(stamp, library.localMedia ? library.localMedia->size() : 0);
    mix(stamp, std::hash<const void *>()(library.localMedia.get()));
    mix(stamp, library.catalog ? library.catalog->size() : 0);
    mix(stamp, std::size_t(manager.activeCount()));
    mix(stamp, manager.waitingForUnmetered() ? 1 : 0);
    mix(stamp, manager.tasks().size());
    mix(stamp, std::size_t(library.displaySettings().moviesCoverOrientation()));
    mix(stamp, std::size_t(library.sourceAppearanceRevision));
    // Tasks are mixed one after another into their own number, so their order counts as well as
    // their content.
    std::size_t tasks = 0;
    for (const DownloadTask &task : manager.tasks()) {
        mix(tasks, qHash(task.id));
        mix(tasks, std::size_t(task.status));
        // Progress counts in whole tenths, which keeps a running download from rebuilding the list
        // at each small step: 0.42 and 0.49 both give 4, and 0.5 gives 5 and so a new stamp.
        mix(tasks, std::size_t(std::floor(task.progress * 10)));
    }
    mix(stamp, tasks);
    return stamp;
}

QObject *LibraryScreenModel::libraryObject() const {
    return m_library.data();
}

// The stamp is dropped on a new library because two libraries could give the same number. If the
// page is hidden now, the missing stamp makes the next showing rebuild.
void LibraryScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &LibraryScreenModel::refresh);
        // The orientation has a signal of its own on the display settings, and rebuild derives
        // m_portrait from it.
        connect(&m_library->displaySettings(), &ProfileDisplaySettings::moviesCoverOrientationChanged, this,
                &LibraryScreenModel::refresh);
    }
    m_stamp.reset();
    emit wiringChanged();
    refresh();
}

QObject *LibraryScreenModel::routerObject() const {
    return m_router.data();
}

void LibraryScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *LibraryScreenModel::textsObject() const {
    return m_texts.data();
}

void LibraryScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // The stamp holds nothing of the language, yet the offline label of a row is a translated
    // text. Without the reset a language change would find an equal stamp and keep the old labels.
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            m_stamp.reset();
            refresh();
        });
    m_stamp.reset();
    emit wiringChanged();
    refresh();
}

QObject *LibraryScreenModel::actionsObject() const {
    return m_actions.data();
}

void LibraryScreenModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

// Hiding makes refresh return at once. Showing compares the stamp again, which picks up changes
// that arrived while the page was hidden.
void LibraryScreenModel::setShown(bool shown) {
    if (!assignField(m_shown, shown))
        return;
    emit shownChanged();
    refresh();
}

// Uses the values kept by the last rebuild, not the manager's present ones. English texts stand in
// until a texts object is bound.
QString LibraryScreenModel::downloadsSubtitle() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return LibraryScreenRules::downloadsSubtitle(m_waiting, m_active, m_offline, t);
}

bool LibraryScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// Importing is offered on Android only, and not in its TV shell.
bool LibraryScreenModel::canImport() const {
    return !tvShell() && KivoHost::current() == KivoHostKind::android;
}

bool LibraryScreenModel::canAddMagnet() const {
    const KivoHostKind host = KivoHost::current();
    return host != KivoHostKind::tizen && host != KivoHostKind::webos;
}

// The one way into rebuild. It guarantees a live, undisposed library there, and it keeps the page
// idle while hidden.
void LibraryScreenModel::refresh() {
    if (!m_shown || !m_library || m_library->isDisposed())
        return;
    const std::size_t stamp = stampOf(*m_library);
    if (m_stamp == stamp)
        return;
    // Stored before the rebuild, so a refresh set off by the signals rebuild emits finds an equal
    // stamp and returns instead of recursing.
    m_stamp = stamp;
    rebuild();
}

// Reads m_library unchecked, since refresh has tested it. The new rows are prepared in a local
// vector first, so the model reset covers no more than the swap and a view cannot see a
// half-filled list.
void LibraryScreenModel::rebuild() {
    ++m_builds;
    const LibraryProvider &library = *m_library;
    const LibraryDownloads &downloads = library.downloads();
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    std::vector<MediaItem> items = listedItems(library);
    std::vector<Row> next;
    next.reserve(items.size());
    for (MediaItem &item : items) {
        Row row;
        row.offline = LibraryScreenRules::isOfflineItem(item);
        row.sourceLabel = row.offline ? t.offline() : library.sources().streamUrls().sourceLabelFor(item);
        row.downloadable = isDownloadActionAvailable(item);
        // Moved only after the label and both flags were worked out from the item; from here on
        // the entry in items must not be read.
        row.item = std::move(item);
        next.push_back(std::move(row));
    }
    // Collected from the finished rows because the entries of items have been moved from.
    QList<MediaItem> listed;
    for (const Row &row : next)
        listed.append(row.item);
    m_portrait = library.displaySettings().value().resolveMoviesCoverPortrait(listed);
    m_active = downloads.manager().activeCount();
    m_waiting = downloads.manager().waitingForUnmetered();
    // Counts the offline items of the downloads service, not the offline rows, so it can differ
    // from what the list shows.
    m_offline = int(downloads.offlineLibraryItems().size());

    beginResetModel();
    m_rows = std::move(next);
    endResetModel();
    // Emitted after the reset, when count, empty, badge and rows already agree.
    emit changed();
}

// Builds on the context of the bound actions, or on an empty one. The owner is always this model,
// the library is filled in only if the context has none, and bound texts replace the context's
// own. Without actions there may be no modal host, which is why the tasks test modals before they
// open a dialog.
UiContext LibraryScreenModel::context() {
    UiContext c = m_actions ? m_actions->contextFor(this) : UiContext{};
    c.owner = this;
    if (!c.library)
        c.library = m_library;
    if (m_texts)
        c.texts = m_texts->table();
    return c;
}

void LibraryScreenModel::openMyList() {
    if (m_router)
        m_router->push(QStringLiteral("/mylist"));
}

void LibraryScreenModel::openDownloads() {
    if (m_router)
        m_router->push(ItemRoutes::kDownloads);
}

void LibraryScreenModel::openMusic() {
    if (m_router)
        m_router->go(QStringLiteral("/music"));
}

// The index comes from QML and may be out of range after a rebuild, in which case nothing is
// opened.
void LibraryScreenModel::open(int row) {
    if (!m_router || row < 0 || size_t(row) >= m_rows.size())
        return;
    const Row &r = m_rows[size_t(row)];
    m_router->push(r.offline ? ItemRoutes::kPlayer : ItemRoutes::kTitle, r.item);
}

// The item is handed over by value, so a rebuild during the confirmation cannot change which item
// gets removed.
void LibraryScreenModel::remove(int row) {
    if (row >= 0 && size_t(row) < m_rows.size())
        detach(removeTask(m_rows[size_t(row)].item), kLibraryScreenTag);
}

void LibraryScreenModel::addUrl() {
    detach(addUrlTask(), kLibraryScreenTag);
}

void LibraryScreenModel::addMagnet() {
    detach(addMagnetTask(), kLibraryScreenTag);
}

void LibraryScreenModel::importFiles() {
    detach(importFilesTask(), kLibraryScreenTag);
}

// The model keeps no pointer to the button, so the caller's object has to own it; without an
// owner, or with a bad row, the result is null. The button works on the item as it was when the
// row was built.
QObject *LibraryScreenModel::downloadButton(int row, QObject *owner) {
    if (row < 0 || size_t(row) >= m_rows.size() || !owner)
        return nullptr;
    auto *button = new DownloadStatusButtonModel(context().ownedBy(owner), m_rows[size_t(row)].item, owner);
    button->setTooltip(QStringLiteral("Download"));
    return button;
}

// The library is remembered before the question is asked, so the removal goes to the one the item
// came from even if another is bound meanwhile. A dismissed dialog, a lost model or a disposed
// library ends it without a change.
QCoro::Task<> LibraryScreenModel::removeTask(MediaItem item) {
    QPointer<LibraryScreenModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    const bool yes = co_await confirmRemoveLibraryItem(context(), item);
    if (libraryScreenGone(self) || !yes || !library || library->isDisposed())
        co_return;
    co_await library->downloads().removeOfflineLibraryItem(std::move(item));
}

// The context is a copy in the coroutine frame, so its texts stay usable during the dialog.
QCoro::Task<> LibraryScreenModel::addUrlTask() {
    QPointer<LibraryScreenModel> self(this);
    const UiContext c = context();
    if (!c.modals)
        co_return;
    auto asking =
        askForAddress(*c.modals, c.texts, c.texts.addStreamUrl(), QStringLiteral("Title"),
                      QStringLiteral("https://…/stream.m3u8"));
    const std::optional<TypedAddress> typed = co_await asking;
    // Here the library is read after the dialog, so the address goes to the one bound at that
    // moment. Trimming serves the blank test only; the address is passed on as typed.
    if (libraryScreenGone(self) || !typed || typed->url.trimmed().isEmpty() || !m_library || m_library->isDisposed())
        co_return;
    try {
        co_await m_library->downloads().localMedia().addNetworkUrl(typed->name, typed->url,
                                                                   LinkCaller::thisDevice);
    } catch (const std::exception &e) {
        // A failure is shown only while the model still exists, as the page it belongs to would
        // otherwise be gone.
        if (!libraryScreenGone(self))
            LibraryScreenRules::showFailure(c, LibraryScreenRules::failureText(e));
    }
}

// Runs in up to three waits: the dialog, the file picker if chosen, and the add itself. Magnet
// text and file path end up in the same source string, and an added item opens in the player.
QCoro::Task<> LibraryScreenModel::addMagnetTask() {
    QPointer<LibraryScreenModel> self(this);
    const UiContext c = context();
    if (!c.modals)
        co_return;
    const std::optional<TorrentChoice> choice = co_await askForTorrent(*c.modals, c.texts);
    if (libraryScreenGone(self) || !choice)
        co_return;
    QString source;
    // A magnet answer with blank text matches neither branch and falls through to the last return,
    // so nothing is added.
    if (choice->answer == u"magnet" && !choice->magnet.trimmed().isEmpty()) {
        source = choice->magnet;
    } else if (choice->answer == u"file") {
        // A picker set from outside takes the place of the desktop dialog.
        auto picking = pickTorrentFile ? pickTorrentFile() : pickTorrentWithDialog();
        const std::optional<QString> path = co_await picking;
        if (libraryScreenGone(self) || !path || path->isEmpty())
            co_return;
        source = *path;
    } else {
        co_return;
    }
    // Checked only now because the dialog and the picker may have let the library be replaced or
    // disposed in between.
    if (!m_library || m_library->isDisposed())
        co_return;
    std::optional<MediaItem> added;
    try {
        added = co_await m_library->downloads().localMedia().addTorrent(source, choice->title,
                                                                        LinkCaller::thisDevice);
    } catch (const std::exception &e) {
        if (!libraryScreenGone(self))
            LibraryScreenRules::showFailure(c, LibraryScreenRules::failureText(e));
        co_return;
    }
    // The router is tested again after the add, and no item back means no navigation.
    if (!libraryScreenGone(self) && m_router && added)
        m_router->push(ItemRoutes::kPlayer, *added);
}

// There is no dialog first, so the library is checked before the only wait; afterwards just the
// model is needed, and that only to show a failure.
QCoro::Task<> LibraryScreenModel::importFilesTask() {
    QPointer<LibraryScreenModel> self(this);
    const UiContext c = context();
    if (!m_library || m_library->isDisposed())
        co_return;
    try {
        co_await m_library->downloads().localMedia().importLocalFiles();
    } catch (const std::exception &e) {
        if (!libraryScreenGone(self))
            LibraryScreenRules::showFailure(c, LibraryScreenRules::failureText(e));
    }
}

// The list is flat: a valid parent has no children.
int LibraryScreenModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

// An index outside the rows or an unknown role gives an invalid QVariant.
QVariant LibraryScreenModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case ItemRole:
        return QVariant::fromValue(row.item);
    case ItemIdRole:
        return row.item.id;
    case TitleRole:
        return row.item.title;
    case SourceLabelRole:
        return row.sourceLabel;
    case OfflineRole:
        return row.offline;
    case DownloadableRole:
        return row.downloadable;
    default:
        return {};
    }
}

// Delegates bind to these names, so a renamed one breaks the QML that reads it. The source label
// goes by "tileLabel" there.
QHash<int, QByteArray> LibraryScreenModel::roleNames() const {
    return {{ItemRole, "item"},           {ItemIdRole, "itemId"},     {TitleRole, "title"},
            {SourceLabelRole, "tileLabel"}, {OfflineRole, "offline"}, {DownloadableRole, "downloadable"}};
}

} // namespace kivo
