/*
 * Lists the user's own radio stations together with the radio channels found in the live groups,
 * filtered by chip and search text. refresh works in two stages: it rebuilds the rows at once from
 * what is already held, then queues reloadGroups, which reads the channels asynchronously and
 * refreshes again. Each stage has its own stamp, so a new filter or search rebuilds the rows
 * without reading the channels again. A generation number marks the newest load, and an older one
 * that finishes late must not publish its result.
 */
#include "screens/library/music_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/text_helpers.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library_provider.h"
#include "screens/library/library_dialogs.h"
#include "screens/library/library_screen_rules.h"
#include "services/diagnostics/kivo_log.h"
#include "services/playback/audio_only_hints.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

#include <QSet>
#include <QTimer>
#include <algorithm>

namespace kivo {

namespace {

const QString kMusicScreenTag = QStringLiteral("music screen");

} // namespace

MusicScreenModel::MusicScreenModel(QObject *parent) : QAbstractListModel(parent) {}

MusicScreenModel::~MusicScreenModel() = default;

QObject *MusicScreenModel::libraryObject() const {
    return m_library.data();
}

// The channels held belong to the former library and are cleared. Raising the generation makes a
// load still under way drop its result; since that load will then not lower the loading flag
// either, it is lowered here. Without both stamps the next refresh rebuilds and reads anew.
void MusicScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &MusicScreenModel::refresh);
    m_live.clear();
    m_reloadStamp.reset();
    m_listStamp.reset();
    ++m_generation;
    m_loading = false;
    emit wiringChanged();
    refresh();
}

QObject *MusicScreenModel::routerObject() const {
    return m_router.data();
}

void MusicScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *MusicScreenModel::textsObject() const {
    return m_texts.data();
}

// Subtitles and labels are translated in rebuild, and the list stamp knows nothing of the
// language, so it is reset. The reload stamp stays, because the channels themselves do not depend
// on the language.
void MusicScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            m_listStamp.reset();
            refresh();
        });
    m_listStamp.reset();
    emit wiringChanged();
    refresh();
}

QObject *MusicScreenModel::actionsObject() const {
    return m_actions.data();
}

void MusicScreenModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

// While hidden, refresh does nothing; showing the page compares the stamp again and catches up.
void MusicScreenModel::setShown(bool shown) {
    if (!assignField(m_shown, shown))
        return;
    emit shownChanged();
    refresh();
}

bool MusicScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// Joins the group names known to the pins with those of the last load, each name once.
QStringList MusicScreenModel::sortedGroups() const {
    if (!m_library || m_library->isDisposed())
        return {};
    QStringList groups = m_library->live().pins().radioLiveGroupNames();
    // The radio groups of the live lists read at the last load (playlist
    // sources keep their groups there, not among the categories).
    for (const QString &group : m_listedGroups)
        if (!groups.contains(group))
            groups.append(group);
    // By character codes.
    std::sort(groups.begin(), groups.end(), [](const QString &a, const QString &b) { return a < b; });
    return groups;
}

// Two fixed chips come first, then the groups as of the last rebuild. The translated label doubles
// as the chip's value, so selectChip has to translate it back.
QVariantList MusicScreenModel::chips() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    QVariantList out;
    const auto add = [&out](const QString &label) {
        out.append(QVariantMap{{QStringLiteral("value"), label}, {QStringLiteral("label"), label}});
    };
    add(t.all());
    add(t.musicYourStations());
    for (const QString &group : m_groups)
        add(group);
    return out;
}

// The filter holds kAll, kYours or a group name rather than a translated label, so the selection
// survives a change of language.
QString MusicScreenModel::selectedChip() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    if (m_filter == kAll)
        return t.all();
    if (m_filter == kYours)
        return t.musicYourStations();
    return m_filter;
}

// The reverse of selectedChip: a label equal to one of the two fixed texts becomes its constant,
// and any other is taken as a group name. The filter is part of the list stamp, so refresh sees
// the change.
void MusicScreenModel::selectChip(const QString &label) {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const QString next = label == t.all() ? kAll : label == t.musicYourStations() ? kYours : label;
    if (!assignField(m_filter, next))
        return;
    refresh();
}

void MusicScreenModel::setSearchText(const QString &text) {
    if (!assignField(m_search, text))
        return;
    refresh();
}

// Rows win over the loading flag, so stations already listed stay visible during a reload;
// "loading" appears only while there is nothing to show.
QString MusicScreenModel::body() const {
    if (!m_rows.empty())
        return QStringLiteral("list");
    return m_loading ? QStringLiteral("loading") : QStringLiteral("empty");
}

// Picks the stations by filter first and searches within them afterwards. Without a usable library
// the result is empty.
std::vector<MediaItem> MusicScreenModel::visibleStations() const {
    std::vector<MediaItem> out;
    if (!m_library || m_library->isDisposed())
        return out;
    const QList<MediaItem> own = m_library->live().pins().localRadioStations();
    if (m_filter == kYours) {
        out.assign(own.begin(), own.end());
    } else if (m_filter == kAll) {
        // Own stations go first and claim their ids, so a loaded channel with the same id is
        // skipped. Own a, b and loaded b, c give a, b, c.
        QSet<QString> taken;
        for (const MediaItem &station : own) {
            taken.insert(station.id);
            out.push_back(station);
        }
        for (const MediaItem &station : m_live)
            if (!taken.contains(station.id)) {
                taken.insert(station.id);
                out.push_back(station);
            }
    } else {
        // A group chip looks only through the loaded channels, and the name must match exactly,
        // including case.
        for (const MediaItem &station : m_live)
            if (station.group.value_or(QString()) == m_filter)
                out.push_back(station);
    }
    // Case and outer spaces are ignored, and a search of spaces alone filters nothing. One match
    // in the title, the group or the address is enough.
    const QString query = m_search.trimmed().toLower();
    if (query.isEmpty())
        return out;
    std::vector<MediaItem> found;
    for (const MediaItem &station : out)
        if (station.title.toLower().contains(query) || station.group.value_or(QString()).toLower().contains(query) ||
            station.playUrl.toLower().contains(query))
            found.push_back(station);
    return found;
}

// Needs a bound library, which refresh checks first. It covers what the rows and the loading state
// depend on.
std::size_t MusicScreenModel::listStamp() const {
    using LibraryScreenRules::mix;
    const LibraryProvider &library = *m_library;
    std::size_t stamp = 31;
    mix(stamp, library.localMedia ? library.localMedia->size() : 0);
    mix(stamp, std::hash<const void *>()(library.localMedia.get()));
    mix(stamp, std::size_t(library.liveDbRevision));
    mix(stamp, std::hash<const void *>()(library.sources().list().get()));
    mix(stamp, std::size_t(library.sourceAppearanceRevision));
    mix(stamp, qHash(m_filter));
    mix(stamp, qHash(m_search));
    // Only the number of loaded channels counts here. A load that brings as many as before still
    // shows, because the loading flag has changed since the stamp taken at its start.
    mix(stamp, m_live.size());
    mix(stamp, std::size_t(m_listedGroups.size()));
    mix(stamp, m_loading ? 1 : 0);
    return stamp;
}

// Covers what a load depends on: the live revision, the source list and the group names in their
// order. Filter and search are left out, so typing does not read the channels again.
std::size_t MusicScreenModel::reloadStamp(const QStringList &groups) const {
    using LibraryScreenRules::mix;
    std::size_t stamp = 43;
    mix(stamp, std::size_t(m_library->liveDbRevision));
    mix(stamp, std::hash<const void *>()(m_library->sources().list().get()));
    std::size_t names = 0;
    for (const QString &group : groups)
        mix(names, qHash(group));
    mix(stamp, names);
    return stamp;
}

void MusicScreenModel::refresh() {
    if (!m_shown || !m_library || m_library->isDisposed())
        return;
    const std::size_t stamp = listStamp();
    if (m_listStamp == stamp)
        return;
    // Stored before rebuild emits its signals, so a refresh they cause returns at once.
    m_listStamp = stamp;
    rebuild();
    // Several refreshes in one turn of the event loop share a single queued load. With this model
    // as the timer's context, the callback does not run once the model is destroyed, and a page
    // hidden in the meantime starts no load.
    if (!m_reloadQueued) {
        m_reloadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_reloadQueued = false;
            if (m_shown)
                detach(reloadGroups(), kMusicScreenTag);
        });
    }
}

// Called by refresh only, which has checked the library. Groups and rows are ready before the
// reset, so views see the old list or the complete new one.
void MusicScreenModel::rebuild() {
    ++m_builds;
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    m_groups = sortedGroups();
    std::vector<Row> next;
    for (const MediaItem &station : visibleStations()) {
        Row row;
        row.station = station;
        // Two copies are kept: the shown one carries the translated subtitle for the view, while
        // playing and removing use the station as stored.
        row.shown = station;
        row.shown.subtitle = localizePersistedSubtitle(t, station.subtitle);
        row.sourceLabel = m_library->sources().streamUrls().sourceLabelFor(station);
        row.removable = LibraryDownloads::isRemovableLibraryItem(station);
        next.push_back(std::move(row));
    }
    beginResetModel();
    m_rows = std::move(next);
    endResetModel();
    emit changed();
}

// Reads the radio channels group by group into a local list and publishes it in one step at the
// end, so the page keeps the earlier channels until then.
QCoro::Task<> MusicScreenModel::reloadGroups() {
    if (!m_library || m_library->isDisposed())
        co_return;
    // Taken before the first wait, so it describes the state the load began with. If the library
    // changes during the load, the reload queued by the closing refresh finds a different stamp
    // and reads again; otherwise it stops here.
    const std::size_t stamp = reloadStamp(m_library->live().pins().radioLiveGroupNames());
    if (m_reloadStamp == stamp || m_loading)
        co_return;
    const int generation = ++m_generation;
    m_loading = true;
    // Shows the loading state. This refresh also queues another reload, which returns at once
    // because the flag is already up.
    refresh();
    // The model may be destroyed or given another library during a wait. Both pointers are tested
    // after each one, and the load stays with the library it started on.
    QPointer<MusicScreenModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    std::vector<MediaItem> loaded;
    QSet<QString> ids;
    // One allowance of channels for the whole load, shared by the groups in sorted order, so the
    // later groups may get nothing.
    int budget = kBudget;
    try {
        // A reader set from outside replaces the library's own, here and for the pages below.
        QCoro::Task<QStringList> naming =
            readGroupNames ? readGroupNames() : library->live().liveGroupNames();
        QStringList listed = co_await naming;
        if (!self || !library || library->isDisposed())
            co_return;
        // The live lists name groups of every kind, so only those that look like radio stay. The
        // groups from the pins are added below without this test.
        listed.removeIf([](const QString &name) { return !looksLikeRadioGroup(name); });
        QStringList groups = library->live().pins().radioLiveGroupNames();
        for (const QString &name : listed)
            if (!groups.contains(name))
                groups.append(name);
        std::sort(groups.begin(), groups.end(), [](const QString &a, const QString &b) { return a < b; });
        // Skipped if a newer load has begun or the library was replaced meanwhile.
        if (generation == m_generation)
            m_listedGroups = listed;
        for (const QString &group : groups) {
            if (budget <= 0)
                break;
            LivePageRequest request;
            request.offset = 0;
            request.groupName = group;
            request.sort = LiveListingSort::position;
            // No group may take more than kPerGroup, nor more than is left: with 30 left and a cap
            // of 50, the request would be for 30.
            const qint64 limit = std::min(budget, kPerGroup);
            QCoro::Task<std::vector<MediaItem>> reading =
                readPage ? readPage(limit, request) : library->live().pageLiveChannels(limit, request);
            std::vector<MediaItem> page = co_await reading;
            if (!self || !library || library->isDisposed())
                co_return;
            for (MediaItem &channel : page) {
                // A channel that stands in several groups is kept once, and its repeats cost
                // nothing of the budget.
                if (ids.contains(channel.id))
                    continue;
                ids.insert(channel.id);
                loaded.push_back(std::move(channel));
                // This leaves only the page; the test at the top of the group loop then ends the
                // load.
                if (--budget <= 0)
                    break;
            }
        }
    } catch (const std::exception &e) {
        // The flag goes down so that a later change loads again; the same
        // state is not read again at once.
        if (self && generation == m_generation) {
            KivoLog::w(kMusicScreenTag, QStringLiteral("radio groups not loaded"), errorText(e));
            // Channels read before the failure are dropped with the local list, and m_live keeps
            // what it had.
            m_reloadStamp = stamp;
            m_loading = false;
            refresh();
        }
        co_return;
    }
    // Only the newest load may publish; an older one must leave the flag and the channels to its
    // successor.
    if (!self || generation != m_generation)
        co_return;
    m_reloadStamp = stamp;
    m_live = std::move(loaded);
    // Lowered before the refresh, since the flag is what gives the list stamp its new value.
    m_loading = false;
    refresh();
}

// The bound actions supply the base. This model is set as owner, its library fills a gap only, and
// its texts take precedence.
UiContext MusicScreenModel::context() {
    UiContext c = m_actions ? m_actions->contextFor(this) : UiContext{};
    c.owner = this;
    if (!c.library)
        c.library = m_library;
    if (m_texts)
        c.texts = m_texts->table();
    return c;
}

// Plays a copy of the stored station, so a rebuild during the start of playback does not affect
// it. A playStation function set from outside takes the place of the usual live playback.
void MusicScreenModel::play(int row) {
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    const MediaItem station = m_rows[size_t(row)].station;
    detach(playStation ? playStation(context(), station) : openLivePlayback(context(), station), kMusicScreenTag);
}

// The removable flag is tested here too, so a call for a row that is not removable does nothing,
// whatever the view offers.
void MusicScreenModel::remove(int row) {
    if (row >= 0 && size_t(row) < m_rows.size() && m_rows[size_t(row)].removable)
        detach(removeTask(m_rows[size_t(row)].station), kMusicScreenTag);
}

void MusicScreenModel::addStation() {
    detach(addStationTask(), kMusicScreenTag);
}

void MusicScreenModel::openSources() {
    if (m_router)
        m_router->push(QStringLiteral("/sources"));
}

// The library is remembered before the question, so a station is removed from the one it was
// listed in, even if another is bound while the dialog is open.
QCoro::Task<> MusicScreenModel::removeTask(MediaItem station) {
    QPointer<MusicScreenModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    const bool yes = co_await confirmRemoveLibraryItem(context(), station);
    if (!self || !yes || !library || library->isDisposed())
        co_return;
    co_await library->downloads().removeOfflineLibraryItem(std::move(station));
}

// The copied context keeps texts and messenger at hand across the waits. Without a modal host
// there is no way to ask, and the task ends.
QCoro::Task<> MusicScreenModel::addStationTask() {
    QPointer<MusicScreenModel> self(this);
    const UiContext c = context();
    if (!c.modals)
        co_return;
    auto asking = askForAddress(*c.modals, c.texts, c.texts.addRadioStream(), c.texts.name(), c.texts.addRadioUrlHint());
    const std::optional<TypedAddress> typed = co_await asking;
    // The library is read only after the dialog, so the station goes to the one bound then. A
    // blank address adds nothing and shows no error.
    if (!self || !typed || typed->url.trimmed().isEmpty() || !m_library || m_library->isDisposed())
        co_return;
    try {
        co_await m_library->downloads().localMedia().addNetworkUrl(typed->name, typed->url, LinkCaller::thisDevice);
    } catch (const std::exception &e) {
        if (self)
            LibraryScreenRules::showFailure(c, LibraryScreenRules::failureText(e));
    }
}

// Rows have no children, so a valid parent counts zero.
int MusicScreenModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MusicScreenModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case ItemRole:
        // The view gets the copy with the translated subtitle; the id and title below come from
        // the stored station, which has the same ones.
        return QVariant::fromValue(row.shown);
    case ItemIdRole:
        return row.station.id;
    case TitleRole:
        return row.station.title;
    case SourceLabelRole:
        return row.sourceLabel;
    case RemovableRole:
        return row.removable;
    default:
        return {};
    }
}

// The names the QML delegates read; each must match a role handled in data.
QHash<int, QByteArray> MusicScreenModel::roleNames() const {
    return {{ItemRole, "item"},
            {ItemIdRole, "itemId"},
            {TitleRole, "title"},
            {SourceLabelRole, "tileLabel"},
            {RemovableRole, "removable"}};
}

} // namespace kivo
