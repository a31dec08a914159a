#include "screens/player/tv_related_overlay_state.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_previews.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/diagnostics/kivo_log.h"

#include <QStringList>

namespace kivo {
namespace {

const QString kTvRelatedTag = QStringLiteral("tv related");

} // namespace

QVariantMap tvTitleRow(const MediaItem &item, const QString &subtitle) {
    const bool live = item.kind == MediaKind::live;
    return QVariantMap{{QStringLiteral("title"), item.title},
                       {QStringLiteral("subtitle"), subtitle},
                       {QStringLiteral("art"), item.artUrlFor(!live).value_or(QString())},
                       {QStringLiteral("live"), live}};
}

TvRelatedOverlayState::TvRelatedOverlayState(PlaybackProvider &playback, KivoRouter *router, Texts *texts,
                                             QObject *parent, FullFetch fetch)
    : QObject(parent), m_playback(&playback), m_router(router), m_texts(texts), m_fetch(std::move(fetch)) {
    connect(&playback, &PlaybackProvider::changed, this, &TvRelatedOverlayState::warm);
    connect(&playback.library(), &LibraryProvider::changed, this, &TvRelatedOverlayState::warm);
    warm();
}

QString TvRelatedOverlayState::title() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).moreLikeThis();
}

QString TvRelatedOverlayState::emptyText() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).moreTitlesAsCatalogFills();
}

QVariantList TvRelatedOverlayState::rows() const {
    QVariantList out;
    for (const MediaItem &item : m_suggestions) {
        QStringList parts;
        if (item.year)
            parts.append(QString::number(*item.year));
        if (const QString group = item.group.value_or(QString()).trimmed(); !group.isEmpty())
            parts.append(group);
        out.append(tvTitleRow(item, parts.join(QStringLiteral(" \u00b7 "))));
    }
    return out;
}

void TvRelatedOverlayState::warm() {
    if (m_closed || !m_playback || m_playback->isDisposed())
        return;
    const std::optional<MediaItem> current = m_playback->session().current;
    if (!current) {
        if (!m_key && m_suggestions.isEmpty())
            return;
        m_key.reset();
        m_suggestions.clear();
        emit changed();
        return;
    }
    if (m_key && *m_key == current->id)
        return;
    m_key = current->id;
    m_suggestions = m_playback->library().vod().previews().vodSuggestionsFor(*current, kLimit);
    emit changed();
    detach(fetchFull(*current), kTvRelatedTag);
}

QCoro::Task<> TvRelatedOverlayState::fetchFull(MediaItem item) {
    QPointer<TvRelatedOverlayState> self(this);
    QPointer<PlaybackProvider> playback = m_playback;
    QList<MediaItem> full;
    try {
        if (m_fetch)
            full = co_await m_fetch(item, kLimit);
        else
            full = co_await playback->library().vod().previews().vodSuggestionsForAsync(item, kLimit);
    } catch (...) {
        KivoLog::w(kTvRelatedTag, QStringLiteral("suggestions failed"), errorText(std::current_exception()));
        co_return;
    }
    // A late answer for an item that no longer plays is dropped.
    if (!self || m_closed || !m_key || *m_key != item.id)
        co_return;
    m_suggestions = std::move(full);
    emit changed();
}

void TvRelatedOverlayState::select(int index) {
    if (m_closed || !m_playback || index < 0 || index >= m_suggestions.size())
        return;
    const MediaItem item = m_suggestions.at(index);
    if (item.kind == MediaKind::series) {
        // The series page opens over the panel, which stays.
        if (m_router)
            m_router->push(QStringLiteral("/series"), item);
        return;
    }
    detach(play(item), kTvRelatedTag);
}

QCoro::Task<> TvRelatedOverlayState::play(MediaItem item) {
    QPointer<TvRelatedOverlayState> self(this);
    co_await m_playback->open(std::move(item), true);
    if (self)
        close();
}

void TvRelatedOverlayState::close() {
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
}

} // namespace kivo
