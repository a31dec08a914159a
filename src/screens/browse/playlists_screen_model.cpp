#include "screens/browse/playlists_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library_provider.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/plain_error_text.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"
#include "widgets/play_helpers.h"

#include <QUrl>
#include <exception>

namespace kivo {

namespace {

const QString kPlaylistsTag = QStringLiteral("playlists");

} // namespace

PlaylistsScreenModel::PlaylistsScreenModel(QObject *parent) : QObject(parent) {}

PlaylistsScreenModel::~PlaylistsScreenModel() = default;

QObject *PlaylistsScreenModel::libraryObject() const {
    return m_library.data();
}

void PlaylistsScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &PlaylistsScreenModel::reloadIfChanged);
    emit wiringChanged();
    rebuild(true);
}

QObject *PlaylistsScreenModel::routerObject() const {
    return m_router.data();
}

void PlaylistsScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *PlaylistsScreenModel::textsObject() const {
    return m_texts.data();
}

void PlaylistsScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &PlaylistsScreenModel::reloadIfChanged);
    emit wiringChanged();
    rebuild(true);
}

QObject *PlaylistsScreenModel::modalsObject() const {
    return m_modals.data();
}

void PlaylistsScreenModel::setModalsObject(QObject *modals) {
    if (rebindTo(m_modals, modals, this))
        emit wiringChanged();
}

QObject *PlaylistsScreenModel::messengerObject() const {
    return m_messenger.data();
}

void PlaylistsScreenModel::setMessengerObject(QObject *messenger) {
    if (rebindTo(m_messenger, messenger, this))
        emit wiringChanged();
}

void PlaylistsScreenModel::reloadIfChanged() {
    rebuild(false);
}

void PlaylistsScreenModel::rebuild(bool force) {
    // The playlists are few: their rows are compared, not their storage.
    QVariantList rows;
    if (m_library && !m_library->isDisposed()) {
        const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
        for (const LibraryPlaylist &p : m_library->history().lists().playlists())
            rows.append(QVariantMap{{QStringLiteral("id"), p.id},
                                    {QStringLiteral("name"), p.name},
                                    {QStringLiteral("subtitle"), t.nItems(qint64(p.mediaItemIds.size()))}});
    }
    if (!force && rows == m_rows)
        return;
    m_rows = std::move(rows);
    emit rowsChanged();
}

void PlaylistsScreenModel::report(const QString &message) {
    if (m_messenger)
        m_messenger->showText(message);
}

void PlaylistsScreenModel::create() {
    detach(createTask(), kPlaylistsTag);
}

QCoro::Task<> PlaylistsScreenModel::createTask() {
    if (!m_modals)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto shown = m_modals->show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/browse/NewPlaylistDialog.qml")), this,
                                AppModalOptions{});
    const std::optional<QVariant> result = co_await shown;
    if (alive.expired() || !result || !result->isValid())
        co_return;
    co_await createNamed(result->toString());
}

QCoro::Task<> PlaylistsScreenModel::createNamed(QString name) {
    if (name.trimmed().isEmpty() || !m_library || m_library->isDisposed())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    QString failure;
    try {
        auto creating = m_library->history().lists().createPlaylist(name.trimmed());
        co_await creating;
    } catch (const std::exception &e) {
        failure = plainErrorText(LogRedactor::instance().scrub(QString::fromUtf8(e.what())));
    }
    if (!failure.isEmpty() && !alive.expired())
        report(failure);
}

void PlaylistsScreenModel::remove(int row) {
    if (!m_library || m_library->isDisposed() || row < 0 || row >= m_rows.size())
        return;
    const QString id = m_rows.at(row).toMap().value(QStringLiteral("id")).toString();
    QPointer<PlaylistsScreenModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    detach(
        [](QPointer<PlaylistsScreenModel> self, QPointer<LibraryProvider> library, QString id) -> QCoro::Task<> {
            if (!library || library->isDisposed())
                co_return;
            QString failure;
            try {
                auto removing = library->history().lists().removePlaylist(id);
                co_await removing;
            } catch (const std::exception &e) {
                failure = plainErrorText(LogRedactor::instance().scrub(QString::fromUtf8(e.what())));
            }
            if (!failure.isEmpty() && self)
                self->report(failure);
        }(self, library, id),
        kPlaylistsTag);
}

void PlaylistsScreenModel::play(int row) {
    if (!m_library || m_library->isDisposed() || !m_router || row < 0 || row >= m_rows.size())
        return;
    const QString id = m_rows.at(row).toMap().value(QStringLiteral("id")).toString();
    for (const LibraryPlaylist &p : m_library->history().lists().playlists()) {
        if (p.id != id)
            continue;
        for (const QString &itemId : p.mediaItemIds)
            if (std::optional<MediaItem> item = m_library->vod().itemById(itemId)) {
                m_router->push(ItemRoutes::kPlayer, *item);
                return;
            }
        return;
    }
}

void PlaylistsScreenModel::leave() {
    if (m_router && !m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo
