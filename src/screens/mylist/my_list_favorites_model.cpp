/*
 * Builds the grid of starred live channels and answers the view's calls on its rows. A new
 * library, language or revision leads to rebuild() once start() has run, and a new query does so
 * directly. rebuild() filters the channels, makes one cell look for each kept channel and tells
 * the view as little as it can. Rows index two parallel vectors: the looks feed data(), the
 * channels feed opening and the action menus.
 */
#include "screens/mylist/my_list_favorites_model.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "models/epg_program.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library_provider.h"
#include "screens/mylist/my_list_watchlist_model.h"
#include "theme/adaptive_layout.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

namespace kivo {

MyListFavoritesModel::MyListFavoritesModel(QObject *parent) : QAbstractListModel(parent) {}

QObject *MyListFavoritesModel::libraryObject() const {
    return m_library.data();
}

void MyListFavoritesModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    emit wiringChanged();
    // Before start() the setter just stores the library, so wiring up the properties one by one
    // does not build the list each time.
    if (m_started)
        rebuild();
}

QObject *MyListFavoritesModel::routerObject() const {
    return m_router.data();
}

void MyListFavoritesModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *MyListFavoritesModel::textsObject() const {
    return m_texts.data();
}

void MyListFavoritesModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            if (m_started)
                rebuild();
        });
    emit wiringChanged();
}

QObject *MyListFavoritesModel::actionsObject() const {
    return m_actions.data();
}

void MyListFavoritesModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

// The number itself is not read by the model; a change of it is a signal that the favorites should
// be read again.
void MyListFavoritesModel::setRevision(int revision) {
    if (!assignField(m_revision, revision))
        return;
    emit revisionChanged();
    if (m_started)
        rebuild();
}

// Width affects the column count alone, so the rows stay as they are.
void MyListFavoritesModel::setViewWidth(double width) {
    if (assignField(m_viewWidth, width))
        emit layoutChanged();
}

// Counts columns on the content width rather than the raw view width, by the watchlist's own rule,
// so both tabs get the same count for the same content width.
int MyListFavoritesModel::columns() const {
    const LayoutContext context = LayoutContext::of(QSizeF(m_viewWidth, 0), 1.0, false);
    return MyListWatchlistModel::columnsFor(AdaptiveLayout::contentWidth(context));
}

bool MyListFavoritesModel::usable() const {
    return m_library && !m_library->isDisposed();
}

QString MyListFavoritesModel::searchHint() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).favoritesSearchHint();
}

QString MyListFavoritesModel::body() const {
    return m_looks.empty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

// An empty grid has two causes. With five favorites and a query that matches none, the filter icon
// and the no-matches texts show; with no favorites at all, the star and the help text do.
QString MyListFavoritesModel::emptyIcon() const {
    return m_hasFavorites ? QStringLiteral("filter_list") : QStringLiteral("star");
}

QString MyListFavoritesModel::emptyTitle() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return m_hasFavorites ? t.noMatches() : t.noChannelsInThisList();
}

QString MyListFavoritesModel::emptyMessage() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return m_hasFavorites ? t.myListNoFilterMatches() : t.starLiveChannelsHelp();
}

void MyListFavoritesModel::start() {
    if (m_started)
        return;
    m_started = true;
    rebuild();
}

void MyListFavoritesModel::setQuery(const QString &text) {
    if (text == m_query)
        return;
    m_query = text;
    rebuild();
}

void MyListFavoritesModel::rebuild() {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    std::vector<MediaItem> kept;
    std::vector<PosterCellLook> looks;
    // Cleared first, so a missing or disposed library ends as an empty grid with the star pane.
    m_hasFavorites = false;
    if (usable()) {
        LibraryProvider &library = *m_library;
        const QList<MediaItem> channels = library.live().pins().favoriteChannels();
        // Taken from the full list before the search narrows it; the empty pane's choice depends
        // on that.
        m_hasFavorites = !channels.isEmpty();
        // A query of "  News " becomes "news" and keeps a channel titled "City News"; a query of
        // blanks alone keeps every channel.
        const QString needle = m_query.trimmed().toLower();
        for (const MediaItem &channel : channels) {
            if (!needle.isEmpty() && !channel.title.toLower().contains(needle))
                continue;
            QStringList parts;
            // The programme goes before the group, and a missing or empty part leaves no
            // separator: "Evening Show · Local", or just "Local".
            if (const std::optional<EpgProgram> now = library.guide().programAt(channel); now && !now->title.isEmpty())
                parts << now->title;
            if (channel.group && !channel.group->isEmpty())
                parts << *channel.group;
            PosterCellInput input;
            input.badge = library.sources().streamUrls().sourceLabelFor(channel);
            if (!parts.isEmpty())
                input.subtitle = parts.join(QStringLiteral(" · "));
            input.portrait = false;
            input.live = true;
            input.hasMenu = true;
            looks.push_back(posterCellLook(channel, input, posterCellTitle(channel, &library), t));
            kept.push_back(channel);
        }
    }
    // Compares length and order as well as ids: going from a, b to b, a counts as different and
    // resets the model.
    const bool sameIds = std::equal(looks.begin(), looks.end(), m_looks.begin(), m_looks.end(),
                                    [](const PosterCellLook &a, const PosterCellLook &b) { return a.id == b.id; });
    // Replaced even when the ids match, because other fields of a channel may have changed.
    m_channels = std::move(kept);
    if (!sameIds) {
        beginResetModel();
        m_looks = std::move(looks);
        endResetModel();
    } else {
        // Equal ids imply equal lengths, so one index fits both vectors. Updating single cells
        // avoids a reset, which would make the view drop its delegates.
        for (size_t i = 0; i < looks.size(); ++i)
            if (!(looks[i] == m_looks[i])) {
                m_looks[i] = std::move(looks[i]);
                emit dataChanged(index(int(i)), index(int(i)));
            }
    }
    emit stateChanged();
}

// Gives an invalid QVariant for a row outside the list, such as a stale row from before a rebuild.
QVariant MyListFavoritesModel::itemAt(int row) const {
    if (row < 0 || size_t(row) >= m_channels.size())
        return {};
    return QVariant::fromValue(m_channels[size_t(row)]);
}

void MyListFavoritesModel::open(int row) {
    if (m_router && row >= 0 && size_t(row) < m_channels.size())
        m_router->push(ItemRoutes::kPlayer, m_channels[size_t(row)]);
}

void MyListFavoritesModel::showActions(int row) {
    if (m_actions && row >= 0 && size_t(row) < m_channels.size())
        m_actions->showActions(this, itemAt(row));
}

void MyListFavoritesModel::showActionsAt(int row, QPointF anchor, QSizeF screen) {
    if (m_actions && row >= 0 && size_t(row) < m_channels.size())
        m_actions->showActionsAt(this, itemAt(row), anchor, screen);
}

int MyListFavoritesModel::rowCount(const QModelIndex &parent) const {
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_looks.size());
}

QVariant MyListFavoritesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_looks.size())
        return {};
    return posterCellData(m_looks[size_t(index.row())], role);
}

QHash<int, QByteArray> MyListFavoritesModel::roleNames() const {
    return posterCellRoleNames();
}

} // namespace kivo
