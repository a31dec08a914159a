/*
 * Turns the library's watch history into the rows of the history page and carries out what is done
 * on them. A rebuild reads the history grouped by day, filters it by the query and flattens it
 * into one list in which a heading row precedes the entries of its day. A second list of items
 * runs parallel to the rows, so a row number from the page leads back to its item for opening,
 * removal, the actions menu or a download button. Changes of library, language or query feed the
 * same rebuild, while removal and clearing run as detached tasks on the library.
 */
#include "screens/history/history_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/iptv/iptv_search_query.h"
#include "widgets/app_modal.h"
#include "widgets/assign_field.h"
#include "widgets/download_controls.h"
#include "widgets/item_actions.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"

#include <QDate>
#include <QLocale>
#include <QQmlEngine>
#include <QTime>
#include <QUrl>
#include <cmath>

namespace kivo {

namespace {

const QString kHistoryTag = QStringLiteral("history");
const QString kHistoryDot = QStringLiteral(" \u00b7 ");

// Being an episode outranks the kind, so an episode is labelled by its number whatever its kind,
// or by the general episodes text when it has no number.
QString historyKindText(const MediaItem &item, const AppLocalizations &t) {
    if (item.isEpisode())
        return item.episodeNumber ? t.episodeNumber(*item.episodeNumber) : t.episodes();
    switch (item.kind) {
    case MediaKind::local:
        return t.local();
    case MediaKind::network:
        return t.url();
    case MediaKind::live:
        return t.live();
    case MediaKind::vod:
        return t.movie();
    case MediaKind::series:
        return t.series();
    case MediaKind::catchup:
        return t.catchup();
    }
    return t.movie();
}

// An empty code, which rebuild() passes when no texts are wired, gives US English rather than the
// system locale, in step with the English fallback of table().
QLocale historyLocale(const QString &languageCode) {
    return languageCode.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(languageCode);
}

// Hour and minute in the language's own form ("9:30 PM", "21:30").
QString historyTimeText(const DateTime &when, const QString &languageCode) {
    const DateTime::Fields f = when.toLocal().fields();
    return historyLocale(languageCode).toString(QTime(f.hour, f.minute), QLocale::ShortFormat);
}

// The order of the parts is fixed per language, and the locale only supplies the month name. 5
// March 2024 becomes "Mar 5, 2024" in English, "2024. 3. 5." in Korean and day first, as in "5 ...
// 2024", in languages without a branch of their own.
QString historyDateText(const QDate &date, const QString &languageCode) {
    const QLocale locale = historyLocale(languageCode);
    if (locale.language() == QLocale::English)
        return locale.toString(date, QStringLiteral("MMM d, yyyy"));
    if (locale.language() == QLocale::Chinese || locale.language() == QLocale::Japanese)
        return locale.toString(date, QStringLiteral("yyyy\u5e74M\u6708d\u65e5"));
    if (locale.language() == QLocale::Korean)
        return locale.toString(date, QStringLiteral("yyyy. M. d."));
    return locale.toString(date, QStringLiteral("d MMM yyyy"));
}

QString historyBadge(const MediaItem &item) {
    if (item.kind == MediaKind::live)
        return QStringLiteral("live");
    if (item.isEpisode())
        return QStringLiteral("episode");
    return QStringLiteral("play");
}

} // namespace

// Keeps the order of days and entries. An entry is matched against the title shown, its own stored
// title and its source label, so it can be found by text that differs from the row's title. A
// query of spaces alone returns all days unchanged.
std::vector<HistoryDay> filterHistoryByDay(const std::vector<HistoryDay> &days,
                                           const std::function<QString(const MediaItem &)> &displayTitle,
                                           const QString &query,
                                           const std::function<QString(const MediaItem &)> &sourceLabel) {
    const QString q = query.trimmed();
    if (q.isEmpty())
        return days;
    std::vector<HistoryDay> out;
    for (const HistoryDay &day : days) {
        HistoryDay kept{day.key, {}};
        for (const MediaItem &item : day.entries)
            if (IptvSearchQuery::matchesFields(q, {displayTitle(item), item.title, sourceLabel(item)}))
                kept.entries.push_back(item);
        // A day without a match is dropped, otherwise its heading would stand over nothing.
        if (!kept.entries.empty())
            out.push_back(std::move(kept));
    }
    return out;
}

// Expects a key of the form year-month-day, such as "2024-03-05". A key that doesn't split into
// three numbers forming a real date is returned as it is, so "2024-02-30" shows as that text.
QString historyDayLabel(const QString &key, const DateTime &now, const AppLocalizations &t,
                        const QString &languageCode) {
    const QStringList parts = key.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return key;
    bool okYear = false, okMonth = false, okDay = false;
    const QDate date(parts[0].toInt(&okYear), parts[1].toInt(&okMonth), parts[2].toInt(&okDay));
    if (!okYear || !okMonth || !okDay || !date.isValid())
        return key;
    const DateTime::Fields f = now.toLocal().fields();
    // Today is taken from the local calendar date of `now`, and yesterday by calendar arithmetic
    // rather than by subtracting 24 hours, so the time of day and clock changes play no part.
    const QDate today(f.year, f.month, f.day);
    if (date == today)
        return t.today();
    if (date == today.addDays(-1))
        return t.yesterday();
    return historyDateText(date, languageCode);
}

// Live items show only their kind, since progress is ignored for them. Otherwise the watched
// threshold is tested before the started one, so a finished item never shows a percentage. A
// progress of 0.426, if between the two thresholds, is rounded to 43.
QString historyProgressText(const MediaItem &item, const AppLocalizations &t) {
    const QString kind = historyKindText(item, t);
    if (item.kind == MediaKind::live)
        return kind;
    if (item.progress >= LibraryHistory::kWatched)
        return t.watchedStatus() + kHistoryDot + kind;
    if (item.progress > LibraryHistory::kNotStarted)
        return t.percentWatched(qint64(std::round(item.progress * 100))) + kHistoryDot + kind;
    return kind;
}

HistoryScreenModel::HistoryScreenModel(QObject *parent) : QObject(parent) {}

HistoryScreenModel::~HistoryScreenModel() = default;

QObject *HistoryScreenModel::libraryObject() const {
    return m_library.data();
}

void HistoryScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &HistoryScreenModel::reloadIfChanged);
    // Forgets the former library's list before handlers of wiringChanged run; rebuild() then
    // records the new one.
    m_seen.reset();
    emit wiringChanged();
    rebuild();
}

QObject *HistoryScreenModel::routerObject() const {
    return m_router.data();
}

void HistoryScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *HistoryScreenModel::textsObject() const {
    return m_texts.data();
}

void HistoryScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // Rows hold finished, translated strings, so a change of language has to build them again.
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &HistoryScreenModel::rebuild);
    emit wiringChanged();
    rebuild();
}

QObject *HistoryScreenModel::modalsObject() const {
    return m_modals.data();
}

void HistoryScreenModel::setModalsObject(QObject *modals) {
    if (rebindTo(m_modals, modals, this))
        emit wiringChanged();
}

QObject *HistoryScreenModel::actionsObject() const {
    return m_actions.data();
}

void HistoryScreenModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

AppLocalizations HistoryScreenModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

void HistoryScreenModel::setQuery(const QString &query) {
    if (!assignField(m_query, query))
        return;
    emit searchChanged();
    rebuild();
}

bool HistoryScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

bool HistoryScreenModel::historyEmpty() const {
    return !m_library || m_library->isDisposed() || !m_library->historyList || m_library->historyList->empty();
}

// An empty history wins over a query without matches, so the "noMatch" state appears only when
// there was something to search.
QString HistoryScreenModel::body() const {
    if (historyEmpty())
        return QStringLiteral("empty");
    if (m_rows.isEmpty() && !m_query.trimmed().isEmpty())
        return QStringLiteral("noMatch");
    return QStringLiteral("list");
}

void HistoryScreenModel::toggleSearch() {
    if (m_searchOpen)
        closeSearch();
    else
        openSearch();
}

void HistoryScreenModel::openSearch() {
    if (m_searchOpen)
        return;
    m_searchOpen = true;
    // The open state is announced before focus is asked for, so that a field shown by that state
    // can be there to receive it.
    emit searchChanged();
    emit focusSearch();
}

void HistoryScreenModel::closeSearch() {
    // A query can be set while the search is closed, so closing still has work to do until both
    // are cleared.
    if (!m_searchOpen && m_query.isEmpty())
        return;
    m_searchOpen = false;
    m_query.clear();
    emit searchChanged();
    rebuild();
}

// Returns true when the step back was used up by closing the search. Otherwise it leaves the page,
// going to the home location if the router has nothing to pop, and returns false.
bool HistoryScreenModel::back() {
    if (m_searchOpen) {
        closeSearch();
        return true;
    }
    if (m_router && !m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
    return false;
}

void HistoryScreenModel::reloadIfChanged() {
    if (!m_library || m_library->isDisposed())
        return;
    const auto list = m_library->history().recentHistory();
    // The length is compared with the one stored at the last rebuild as well, so a list that still
    // compares equal but has grown or shrunk counts as changed. Other library signals leave the
    // rows alone.
    if (list == m_seen && list->size() == m_seenSize)
        return;
    rebuild();
}

// Keeps m_items and m_rows the same length and in the same order, which itemAt() relies on. Two
// days with two entries and one entry give five rows: headings at 0 and 3, items at 1, 2 and 4.
void HistoryScreenModel::rebuild() {
    m_items.clear();
    m_rows.clear();
    if (!m_library || m_library->isDisposed()) {
        m_seen.reset();
        emit rowsChanged();
        return;
    }
    LibraryProvider &library = *m_library;
    m_seen = library.history().recentHistory();
    m_seenSize = m_seen->size();
    const auto displayTitle = [&library](const MediaItem &item) {
        return library.history().historyDisplayTitle(item);
    };
    const auto sourceLabel = [&library](const MediaItem &item) {
        return library.sources().streamUrls().sourceLabelFor(item);
    };
    const AppLocalizations t = table();
    const QString language = m_texts ? m_texts->languageCode() : QString();
    const DateTime now = DateTime::nowLocal(library.clock());
    const std::vector<HistoryDay> days =
        filterHistoryByDay(library.history().historyByDay(), displayTitle, m_query, sourceLabel);
    for (const HistoryDay &day : days) {
        // A blank item holds the heading's place; without it the items after it would be shifted
        // against their rows.
        m_items.emplace_back();
        m_rows.append(QVariantMap{{QStringLiteral("day"), true},
                                  {QStringLiteral("key"), QStringLiteral("day-") + day.key},
                                  {QStringLiteral("label"), historyDayLabel(day.key, now, t, language)}});
        for (const MediaItem &item : day.entries) {
            const QString source = sourceLabel(item);
            QStringList subtitle;
            if (!source.isEmpty())
                subtitle << source;
            if (item.lastWatchedAt)
                subtitle << historyTimeText(*item.lastWatchedAt, language);
            subtitle << historyProgressText(item, t);
            // The watch time is part of the row key, so watching an item again gives its row a new
            // key; an item without a time ends in "null".
            const QString watched = item.lastWatchedAt ? item.lastWatchedAt->toIso() : QStringLiteral("null");
            m_items.push_back(item);
            m_rows.append(QVariantMap{{QStringLiteral("day"), false},
                                      {QStringLiteral("key"), QStringLiteral("history-") + item.id + u'-' + watched},
                                      {QStringLiteral("id"), item.id},
                                      {QStringLiteral("item"), QVariant::fromValue(item)},
                                      {QStringLiteral("title"), displayTitle(item)},
                                      {QStringLiteral("subtitle"), subtitle.join(kHistoryDot)},
                                      {QStringLiteral("badge"), historyBadge(item)},
                                      {QStringLiteral("downloadable"), isDownloadActionAvailable(item)}});
        }
    }
    emit rowsChanged();
}

// Returns null for a heading or a row out of range. The pointer leads into m_items and is valid
// only until the next rebuild, so callers that outlive the call must copy the item.
const MediaItem *HistoryScreenModel::itemAt(int row) const {
    if (row < 0 || std::size_t(row) >= m_items.size() || m_rows.at(row).toMap().value("day").toBool())
        return nullptr;
    return &m_items[std::size_t(row)];
}

void HistoryScreenModel::open(int row) {
    const MediaItem *item = itemAt(row);
    if (!item || !m_router)
        return;
    m_router->push(item->kind == MediaKind::series ? ItemRoutes::kSeries : ItemRoutes::kPlayer, *item);
}

void HistoryScreenModel::remove(int row) {
    const MediaItem *item = itemAt(row);
    if (!item || !m_library || m_library->isDisposed())
        return;
    // The rows aren't touched here; they follow when the library signals a change and
    // reloadIfChanged() sees another list.
    detach(m_library->history().removeFromHistory(item->id), kHistoryTag);
}

void HistoryScreenModel::showActions(int row, bool anchored, double x, double y, double screenWidth,
                                     double screenHeight) {
    const MediaItem *found = itemAt(row);
    if (!found || !m_actions)
        return;
    // The menu's callbacks may run after a rebuild has emptied m_items, so they capture this copy,
    // and a guarded pointer in case the model itself is gone.
    const MediaItem item = *found;
    QPointer<HistoryScreenModel> self(this);
    MediaActionOptions options;
    if (anchored)
        options.anchor = QPointF(x, y);
    options.screen = QSizeF(screenWidth, screenHeight);
    options.onPlay = [self, item] {
        if (self && self->m_router)
            self->m_router->push(item.kind == MediaKind::series ? ItemRoutes::kSeries : ItemRoutes::kPlayer,
                                 item);
    };
    options.onRemoveFromHistory = [self, id = item.id] {
        if (self && self->m_library && !self->m_library->isDisposed())
            detach(self->m_library->history().removeFromHistory(id), kHistoryTag);
    };
    detach(showMediaItemActions(m_actions->contextFor(this), item, std::move(options)), kHistoryTag);
}

// Buttons are kept by item id, not by row, so an item gets the same button again after a rebuild
// has moved it. Headings and items that can't be downloaded give null.
QObject *HistoryScreenModel::downloadButton(int row) {
    const MediaItem *item = itemAt(row);
    if (!item || !m_actions || !isDownloadActionAvailable(*item))
        return nullptr;
    if (QPointer<DownloadStatusButtonModel> known = m_downloadButtons.value(item->id))
        return known.data();
    auto *button = new DownloadStatusButtonModel(m_actions->contextFor(this), *item, this);
    button->setTooltip(QStringLiteral("Download"));
    // The model is the button's parent and deletes it; C++ ownership keeps the QML engine from
    // collecting an object handed to it.
    QQmlEngine::setObjectOwnership(button, QQmlEngine::CppOwnership);
    m_downloadButtons.insert(item->id, button);
    return button;
}

void HistoryScreenModel::confirmClear() {
    detach(confirmClearTask(), kHistoryTag);
}

QCoro::Task<> HistoryScreenModel::confirmClearTask() {
    if (!m_modals)
        co_return;
    // Taken before the wait, because the model may be destroyed while the dialog is open.
    std::weak_ptr<bool> alive = m_alive;
    auto shown = m_modals->show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/history/HistoryClearDialog.qml")), this,
                                AppModalOptions{});
    const std::optional<QVariant> result = co_await shown;
    // The alive check must come first, as the later ones read members. A dialog closed without a
    // result counts as a refusal, and the library is checked again since it may have gone
    // meanwhile.
    if (alive.expired() || !result || !result->toBool() || !m_library || m_library->isDisposed())
        co_return;
    auto clearing = m_library->history().clearHistory();
    // No member is used after this wait, so the model may go away during it.
    co_await clearing;
}

} // namespace kivo
