#include "screens/browse/collections_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/library_state.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library_provider.h"
#include "widgets/app_modal.h"
#include "widgets/assign_field.h"
#include "widgets/play_helpers.h"

#include <QUrl>

namespace kivo {

CollectionsScreenModel::CollectionsScreenModel(QObject *parent) : QObject(parent) {}

CollectionsScreenModel::~CollectionsScreenModel() = default;

QObject *CollectionsScreenModel::libraryObject() const {
    return m_library.data();
}

void CollectionsScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &CollectionsScreenModel::reloadIfChanged);
    emit wiringChanged();
    rebuild();
}

QObject *CollectionsScreenModel::routerObject() const {
    return m_router.data();
}

void CollectionsScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *CollectionsScreenModel::textsObject() const {
    return m_texts.data();
}

void CollectionsScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &CollectionsScreenModel::rebuild);
    emit wiringChanged();
    rebuild();
}

QObject *CollectionsScreenModel::modalsObject() const {
    return m_modals.data();
}

void CollectionsScreenModel::setModalsObject(QObject *modals) {
    if (rebindTo(m_modals, modals, this))
        emit wiringChanged();
}

QVariantList CollectionsScreenModel::titles() const {
    QVariantList out;
    for (const MediaItem &item : m_titles)
        out.append(QVariantMap{{QStringLiteral("title"), item.title}});
    return out;
}

void CollectionsScreenModel::reloadIfChanged() {
    if (m_library && !m_library->isDisposed() && m_library->state().collections.size() != m_seenCount)
        rebuild();
}

void CollectionsScreenModel::rebuild() {
    m_rows.clear();
    m_seenCount = 0;
    if (m_library && !m_library->isDisposed()) {
        const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
        const std::vector<LibraryCollection> &collections = m_library->state().collections;
        m_seenCount = collections.size();
        for (const LibraryCollection &c : collections)
            m_rows.append(QVariantMap{{QStringLiteral("id"), c.id},
                                      {QStringLiteral("name"), c.name},
                                      {QStringLiteral("posterUrl"), c.posterUrl.value_or(QString())},
                                      {QStringLiteral("subtitle"), t.nTitles(c.mediaItemIds.size())}});
    }
    emit rowsChanged();
}

void CollectionsScreenModel::openCollection(int row) {
    detach(openCollectionTask(row), QStringLiteral("collections"));
}

QCoro::Task<> CollectionsScreenModel::openCollectionTask(int row) {
    if (!m_library || m_library->isDisposed() || row < 0 || row >= m_rows.size())
        co_return;
    const QString id = m_rows.at(row).toMap().value(QStringLiteral("id")).toString();
    const std::vector<LibraryCollection> &collections = m_library->state().collections;
    const auto found = std::find_if(collections.begin(), collections.end(),
                                    [&](const LibraryCollection &c) { return c.id == id; });
    if (found == collections.end())
        co_return;
    m_titles.clear();
    for (const QString &itemId : found->mediaItemIds)
        if (std::optional<MediaItem> item = m_library->vod().itemById(itemId))
            m_titles.push_back(std::move(*item));
    emit titlesChanged();
    if (!m_modals)
        co_return;
    QPointer<CollectionsScreenModel> self(this);
    auto shown = m_modals->show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/browse/CollectionTitlesSheet.qml")),
                                this, AppModalOptions{});
    const std::optional<QVariant> result = co_await shown;
    if (!self || !result || !result->isValid())
        co_return;
    const int index = result->toInt();
    if (index < 0 || std::size_t(index) >= m_titles.size() || !m_router)
        co_return;
    m_router->push(ItemRoutes::kTitle, m_titles[std::size_t(index)]);
}

void CollectionsScreenModel::openTitle(int index) {
    if (!m_router || index < 0 || std::size_t(index) >= m_titles.size())
        return;
    m_router->push(ItemRoutes::kTitle, m_titles[std::size_t(index)]);
}

void CollectionsScreenModel::leave() {
    if (m_router && !m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo
