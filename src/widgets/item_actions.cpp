/*
 * Bridges calls from screens to the media action helpers. Each entry point unpacks the item from
 * its QVariant, builds a fresh context for the calling object and hands both to a helper; a value
 * that holds no item is logged and the call ends there. Tasks are passed to detach with a label,
 * since these methods don't wait for them.
 */
#include "widgets/item_actions.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/live_quality_picker.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"

namespace kivo {

namespace {

// Demands the exact type, because value() on an unsuitable variant would quietly return a
// default-built item.
std::optional<MediaItem> itemOf(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<MediaItem>())
        return value.value<MediaItem>();
    KivoLog::w(QStringLiteral("ui"), QStringLiteral("item action without an item"));
    return std::nullopt;
}

} // namespace

ItemActions::ItemActions(UiContext base, Texts *texts, QObject *parent)
    : QObject(parent), m_base(std::move(base)), m_texts(texts) {}

UiContext ItemActions::contextFor(QObject *owner) const {
    UiContext c = m_base.ownedBy(owner);
    // The guarded pointer turns null once the Texts object is destroyed; the context then keeps
    // the texts it got from ownedBy().
    if (m_texts)
        c.texts = m_texts->table();
    // Read anew at each call, so a switch of layout after construction takes effect at the next
    // action.
    c.desktopUi = DesktopUi::enabled();
    c.tvShell = TvPlatform::isTvShell();
    return c;
}

void ItemActions::showActions(QObject *from, const QVariant &item) {
    if (const auto m = itemOf(item))
        detach(showMediaItemActions(contextFor(from), *m), QStringLiteral("item actions"));
}

void ItemActions::showActionsAt(QObject *from, const QVariant &item, QPointF anchor, QSizeF screen) {
    const auto m = itemOf(item);
    if (!m)
        return;
    MediaActionOptions options;
    options.anchor = anchor;
    options.screen = screen;
    detach(showMediaItemActions(contextFor(from), *m, std::move(options)), QStringLiteral("item actions"));
}

void ItemActions::play(QObject *from, const QVariant &item) {
    if (const auto m = itemOf(item))
        playMediaItem(contextFor(from), *m);
}

void ItemActions::open(QObject *from, const QVariant &item) {
    if (const auto m = itemOf(item))
        openMediaItem(contextFor(from), *m);
}

void ItemActions::openContinueWatching(QObject *from, const QVariant &item) {
    if (const auto m = itemOf(item))
        openContinueWatchingItem(contextFor(from), *m);
}

void ItemActions::pickLiveQuality(QObject *from, const QVariant &item) {
    if (const auto m = itemOf(item))
        detach(showLiveQualityPicker(*m, contextFor(from)), QStringLiteral("live quality"));
}

} // namespace kivo
