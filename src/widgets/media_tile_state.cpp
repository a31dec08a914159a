/*
 * Feeds the presenter from QML properties and publishes its result. Each setter stores the value,
 * converts it into m_input where needed, emits inputsChanged and calls recompute, which parses the
 * item, builds the library lookups, replaces m_view and emits viewChanged. Library changes take a
 * narrower path: libraryChanged recomputes only when the tile depends on the catalogue and the
 * revision hash differs from the one recompute last stored. A change of language goes straight to
 * recompute.
 */
#include "widgets/media_tile_state.h"

#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/library/source_colors.h"
#include "services/trackers/tracker_list_shell.h"
#include "theme/adaptive_layout.h"
#include "widgets/assign_field.h"

#include <QHash>
#include <QJSValue>
#include <cmath>

namespace kivo {

namespace {

// The colour of the source an item comes from, none for a film family
// offered by several sources.
std::optional<std::uint32_t> sourceColorFor(LibraryProvider &library, const MediaItem &item) {
    if (isTrackerListShell(item))
        return std::nullopt;
    // A film family offered by several sources has no one colour.
    if (LibraryVodIndex::isVodMovieFamilyItem(item) && library.vod().index().vodSourceCountFor(item) >= 2)
        return std::nullopt;
    return library.sources().sourceColorFor(item);
}

// Wraps the library's answers as the presenter's callbacks. Without a library they stay unset and
// the presenter falls back to its input. The lambdas hold a raw library pointer, so the result
// must not outlive it; recompute uses it within a single call.
MediaTileLibrary lookupsOf(LibraryProvider *library, const AppLocalizations &texts) {
    MediaTileLibrary lookups;
    if (!library)
        return lookups;
    lookups.liveOrCatchupDisplayTitle = [library](const MediaItem &item) {
        return library->guide().liveOrCatchupDisplayTitle(item);
    };
    lookups.shelfSourceLabelFor = [library, texts](const MediaItem &item) {
        return library->home().shelves().shelfSourceLabelFor(item, texts);
    };
    lookups.vodVariantCountFor = [library](const MediaItem &item) {
        return library->vod().index().vodVariantCountFor(item);
    };
    lookups.sourceColorFor = [library](const MediaItem &item) { return sourceColorFor(*library, item); };
    return lookups;
}

// Tells "not given" from "given but empty": an invalid or null variant becomes nullopt, while an
// empty string stays a value and can still switch on the library's source label.
std::optional<QString> optionalText(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

MediaTileState::MediaTileState(QObject *parent)
    : QObject(parent), m_desktopUi(DesktopUi::enabled()), m_tvShell(TvPlatform::isTvShell()) {}

QObject *MediaTileState::library() const {
    return m_library;
}
QObject *MediaTileState::texts() const {
    return m_texts;
}

void MediaTileState::setLibrary(QObject *value) {
    if (!rebindTo(m_library, value, this))
        return;
    if (m_library)
        connect(m_library, &LibraryProvider::changed, this, &MediaTileState::libraryChanged);
    // Sent before recompute, so a handler sees the new input while the view is still the old one.
    emit inputsChanged();
    recompute();
}

void MediaTileState::setTexts(QObject *value) {
    if (!rebindTo(m_texts, value, this))
        return;
    // A language change rebuilds the view's texts, and the viewChanged that follows also refreshes
    // the badge texts, which are read from the table on demand.
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, &MediaTileState::recompute);
    emit inputsChanged();
    recompute();
}

void MediaTileState::setItem(const QVariant &value) {
    // A script object arrives wrapped; the item reads its plain form.
    m_item =
        value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    emit inputsChanged();
    recompute();
}

void MediaTileState::setCompact(bool value) {
    if (!assignField(m_input.compact, value))
        return;
    emit inputsChanged();
    recompute();
}

void MediaTileState::setPortrait(const QVariant &value) {
    // The variant is kept as written for the property's getter; the presenter sees the converted
    // value, where null means it decides for itself.
    m_portrait = value;
    m_input.portrait =
        value.isValid() && !value.isNull() ? std::optional<bool>(value.toBool()) : std::nullopt;
    emit inputsChanged();
    recompute();
}

void MediaTileState::setSourceLabel(const QVariant &value) {
    m_sourceLabel = value;
    m_input.sourceLabel = optionalText(value);
    emit inputsChanged();
    recompute();
}

void MediaTileState::setVariantCount(const QVariant &value) {
    m_variantCount = value;
    bool ok = false;
    const int count = value.isValid() && !value.isNull() ? value.toInt(&ok) : 0;
    // A value that does not convert to a number counts as not given: "3" gives 3, "abc" gives
    // nullopt.
    m_input.variantCount = ok ? std::optional<int>(count) : std::nullopt;
    emit inputsChanged();
    recompute();
}

void MediaTileState::setProgramImageUrl(const QString &value) {
    m_input.programImageUrl = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    emit inputsChanged();
    recompute();
}

void MediaTileState::setProgress(const QVariant &value) {
    m_progress = value;
    bool ok = false;
    const double share = value.isValid() && !value.isNull() ? value.toDouble(&ok) : 0;
    // NaN and infinity are dropped here because the presenter's clamp would let NaN through. The
    // tile then uses the item's own progress.
    m_input.progress = ok && std::isfinite(share) ? std::optional<double>(share) : std::nullopt;
    emit inputsChanged();
    recompute();
}

// Falls back to English while no texts object is set, so a tile can be worked out before QML has
// bound one.
AppLocalizations MediaTileState::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Folds the catalogue's revisions into one number that is compared for equality only; without a
// library it is 0.
std::int64_t MediaTileState::catalogRevisionsHash() const {
    if (!m_library)
        return 0;
    const LibraryState &state = m_library->state();
    return qHashMulti(0, m_library->vod().cacheRevision(), state.vodVariantRevision,
                      state.vodFamilyOverlayRevision, m_library->vod().index().vodPoolStamp());
}

// The library's signal may come for changes that don't touch this tile. The cheap checks come
// first, and the hash then spares a rebuild when the catalogue stands still.
void MediaTileState::libraryChanged() {
    if (!m_valid || !MediaTilePresenter::resolvesSourceLabel(m_input))
        return;
    if (catalogRevisionsHash() == m_revisions)
        return;
    recompute();
}

void MediaTileState::recompute() {
    const std::optional<MediaItem> item = mediaItemFromRouteExtra(m_item);
    m_valid = item.has_value();
    // An item that can't be parsed is replaced by a default one, so nothing of the previous item
    // stays in the input.
    m_input.item = item.value_or(MediaItem());
    // Stored on every recompute, whatever caused it, so libraryChanged compares with the revisions
    // this view was built from.
    m_revisions = catalogRevisionsHash();
    m_view = m_valid ? MediaTilePresenter::present(m_input, lookupsOf(m_library, table()), table()) : MediaTileView();
    emit viewChanged();
}

// Depends on the current view's portrait choice. A method has no notify signal, so a QML binding
// that should follow that choice must also read usePortrait.
double MediaTileState::cardWidth(double viewWidth, double viewHeight) const {
    return AdaptiveLayout::compactTileWidth(LayoutContext::of(QSizeF(viewWidth, viewHeight)),
                                            m_view.portrait);
}

QString MediaTileState::liveBadgeText() const {
    return table().liveBadge();
}

QString MediaTileState::seriesBadgeText() const {
    return table().series();
}

QColor MediaTileState::sourceColor() const {
    return m_view.sourceColor ? QColor::fromRgba(*m_view.sourceColor) : QColor(Qt::transparent);
}

QColor MediaTileState::sourceBadgeFill() const {
    // Without a source colour the badge gets translucent black, alpha 0x8C of 0xFF, about 55 %.
    return m_view.sourceColor ? QColor::fromRgba(MediaTilePresenter::sourceBadgeFill(*m_view.sourceColor))
                              : QColor::fromRgba(0x8C000000);
}

// These strings are what QML compares against, so they must stay in step with it; no glyph gives
// an empty string.
QString MediaTileState::glyph() const {
    switch (m_view.glyph) {
    case MediaTileGlyph::live:
        return QStringLiteral("live");
    case MediaTileGlyph::series:
        return QStringLiteral("series");
    case MediaTileGlyph::play:
        return QStringLiteral("play");
    case MediaTileGlyph::none:
        break;
    }
    return {};
}

} // namespace kivo
