#include "screens/browse/genre_browse_model.h"

#include "app/kivo_router.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library_provider.h"
#include "widgets/assign_field.h"
#include "widgets/play_helpers.h"

#include <QHashFunctions>

namespace kivo {

namespace {

constexpr double kGenreWatched = 0.9;

bool genreBrowsable(const MediaItem &item) {
    return item.kind != MediaKind::live && item.kind != MediaKind::catchup;
}

} // namespace

GenreDetailsIndex genreDetailsIndex(const QList<QPair<QString, MediaDetails>> &details) {
    GenreDetailsIndex index;
    index.reserve(details.size());
    for (const auto &entry : details)
        index.insert(entry.first, &entry.second);
    return index;
}

std::vector<const MediaItem *> genreBrowseRows(const std::vector<MediaItem> &content,
                                               const GenreDetailsIndex &details,
                                               const std::optional<QString> &genre, bool hideWatched) {
    std::vector<const MediaItem *> out;
    for (const MediaItem &item : content) {
        if (!genreBrowsable(item))
            continue;
        if (hideWatched && item.progress >= kGenreWatched)
            continue;
        if (genre && !item.genres.contains(*genre)) {
            const MediaDetails *cached = details.value(item.detailsId.value_or(item.id));
            if (!cached || !cached->genres.contains(*genre))
                continue;
        }
        out.push_back(&item);
    }
    return out;
}

void GenreRowsModel::reset(std::vector<const MediaItem *> rows, std::shared_ptr<const std::vector<MediaItem>> owner,
                           QPointer<LibraryProvider> library) {
    beginResetModel();
    m_rows = std::move(rows);
    m_owner = std::move(owner);
    m_library = std::move(library);
    endResetModel();
}

int GenreRowsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GenreRowsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    const MediaItem &item = *m_rows[std::size_t(index.row())];
    if (role == ItemRole)
        return QVariant::fromValue(item);
    if (role == SourceLabelRole)
        return m_library && !m_library->isDisposed() ? m_library->sources().streamUrls().sourceLabelFor(item)
                                                      : QString();
    return {};
}

QHash<int, QByteArray> GenreRowsModel::roleNames() const {
    return {{ItemRole, "item"}, {SourceLabelRole, "sourceLabel"}};
}

GenreBrowseModel::GenreBrowseModel(QObject *parent) : QObject(parent), m_rowsModel(this) {}

GenreBrowseModel::~GenreBrowseModel() = default;

QObject *GenreBrowseModel::libraryObject() const {
    return m_library.data();
}

void GenreBrowseModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &GenreBrowseModel::libraryChanged);
        connect(&m_library->displaySettings(), &ProfileDisplaySettings::moviesCoverOrientationChanged, this,
                &GenreBrowseModel::libraryChanged);
    }
    m_cacheKey.reset();
    m_selector.reset();
    emit wiringChanged();
    rebuild();
}

QObject *GenreBrowseModel::routerObject() const {
    return m_router.data();
}

void GenreBrowseModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *GenreBrowseModel::textsObject() const {
    return m_texts.data();
}

void GenreBrowseModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &GenreBrowseModel::rebuild);
    emit wiringChanged();
    rebuild();
}

void GenreBrowseModel::setGenre(const QString &genre) {
    const std::optional<QString> next = genre.isEmpty() ? std::nullopt : std::optional(genre);
    if (!assignField(m_genre, next))
        return;
    emit filterChanged();
    rebuild();
}

void GenreBrowseModel::setHideWatched(bool on) {
    if (!assignField(m_hideWatched, on))
        return;
    emit filterChanged();
    rebuild();
}

std::size_t GenreBrowseModel::selectorHash() const {
    LibraryProvider &library = *m_library;
    const std::shared_ptr<const std::vector<MediaItem>> content = library.vod().browse().allContent();
    const auto &details = library.state().detailsCache;
    return qHashMulti(0, quintptr(content.get()), quintptr(details.constData()), details.size(),
                      int(library.displaySettings().moviesCoverOrientation()), library.sourceAppearanceRevision);
}

void GenreBrowseModel::libraryChanged() {
    if (!m_library || m_library->isDisposed())
        return;
    if (m_selector == selectorHash())
        return;
    rebuild();
}

const std::vector<const MediaItem *> &GenreBrowseModel::filtered() {
    LibraryProvider &library = *m_library;
    const std::shared_ptr<const std::vector<MediaItem>> content = library.vod().browse().allContent();
    const auto &details = library.state().detailsCache;
    const Key key{content.get(), details.constData(), details.size(), m_genre, m_hideWatched};
    if (m_cacheKey && *m_cacheKey == key && m_content == content)
        return m_cache;
    if (m_detailsIndexOf != details.constData() || m_detailsIndexSize != details.size()) {
        m_detailsIndex = genreDetailsIndex(details);
        m_detailsIndexOf = details.constData();
        m_detailsIndexSize = details.size();
    }
    m_content = content;
    m_cache = genreBrowseRows(*content, m_detailsIndex, m_genre, m_hideWatched);
    m_cacheKey = key;
    ++m_filterRuns;
    return m_cache;
}

void GenreBrowseModel::rebuild() {
    m_chips.clear();
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    m_chips.append(QVariantMap{{QStringLiteral("value"), QString()}, {QStringLiteral("label"), t.all()}});
    if (!m_library || m_library->isDisposed()) {
        m_selector.reset();
        m_rowsModel.reset({}, nullptr, nullptr);
        emit rowsChanged();
        return;
    }
    LibraryProvider &library = *m_library;
    m_selector = selectorHash();
    for (const QString &genre : library.vod().browse().allGenres())
        m_chips.append(QVariantMap{{QStringLiteral("value"), genre}, {QStringLiteral("label"), genre}});
    std::vector<const MediaItem *> kept = filtered();
    // The cover orientation: the setting, or for automatic covers whether
    // some title has poster art.
    QList<MediaItem> sample;
    for (const MediaItem *item : kept)
        if (item->posterUrl && !item->posterUrl->trimmed().isEmpty()) {
            sample.append(*item);
            break;
        }
    if (sample.isEmpty() && !kept.empty())
        sample.append(*kept.front());
    m_portrait = library.displaySettings().value().resolveMoviesCoverPortrait(sample);
    m_rowsModel.reset(std::move(kept), m_content, m_library);
    emit rowsChanged();
}

void GenreBrowseModel::open(int row) {
    if (!m_router || row < 0 || std::size_t(row) >= rows().size())
        return;
    const MediaItem item = *rows()[std::size_t(row)];
    m_router->push(item.kind == MediaKind::series ? ItemRoutes::kSeries : ItemRoutes::kTitle, item);
}

void GenreBrowseModel::leave() {
    if (m_router && !m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo
