// The live TV screen: the guide prefetch of the rows on screen, the rows and
// their actions.
#include "providers/library/live/library_live.h"
#include "screens/tv/live_tv_view_model.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "core/stable_hash.h"
#include "l10n/text_helpers.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_wait.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "screens/tv/live_tv_rows.h"
#include "screens/tv/live_tv_sheets.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_category_helpers.h"
#include "services/iptv/source_selection.h"
#include "services/library/source_colors.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"
#include "widgets/iptv_category_picker.h"
#include "widgets/item_actions.h"
#include "widgets/live_quality_picker.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/tv_source_picker.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {

// Loads guide data for the rows on screen and carries out what the user does with a row. The list
// reports its visible range to setVisibleRows, which after a pause leads to prefetchVisibleEpg;
// filter runs call that method directly too. Row actions turn the row number into a copy of its
// channel before any waiting, since the rows may change meanwhile. Tasks that go on using the view
// model after a wait first check that it still exists.
const QString kLiveTvRowActionsTag = QStringLiteral("tv");

} // namespace

// ---- Guide prefetch of the rows on screen.

void LiveTvViewModel::setVisibleRows(int first, int last) {
    m_visibleFirst = std::max(0, first);
    m_visibleLast = last;
    // Each report restarts the delay, so during scrolling only the range that stays put for
    // kPrefetchDebounceMs is fetched. The tab and the active state are checked when the timer
    // fires.
    m_prefetchDebounce.cancel();
    m_prefetchDebounce = clock().callAfter(kPrefetchDebounceMs, this, [this] {
        if (m_active && m_tab == 1)
            detach(prefetchVisibleEpg(), kLiveTvRowActionsTag);
    });
}

// Runs may overlap, for instance one from a filter run and one from scrolling. m_prefetchInFlight
// is what keeps them from fetching the same channel twice.
QCoro::Task<> LiveTvViewModel::prefetchVisibleEpg() {
    if (!m_library || m_rows->rowCount() == 0)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    const int count = m_rows->rowCount();
    // Before the list reports its rows: the rows of an 800-pixel viewport.
    const int defaultEnd = int(std::ceil(800.0 / kRowExtent));
    const int first = std::clamp(m_visibleFirst, 0, count);
    // The last visible row is inclusive, hence the added 1; a negative value means that no range
    // has been reported. With 5 rows and a visible range of 2 to 9, end becomes 10, is cut to 5,
    // and rows 2, 3 and 4 are looked at.
    const int end = std::clamp(m_visibleLast < 0 ? defaultEnd : m_visibleLast + 1, 0, count);
    const LibraryGuideState &state = m_library->guide().state();
    QList<MediaItem> taken;
    // The batch limit counts channels taken, not rows passed, so rows that are skipped do not use
    // it up.
    for (int row = first; row < end && taken.size() < kPrefetchBatch; ++row) {
        const std::optional<MediaItem> channel = m_rows->channelAt(row);
        if (!channel || channel->streamId.value_or(QString()).isEmpty())
            continue;
        const QString key = *channel->streamId;
        if (!m_library->guide().isEpgEnabledForChannel(*channel) || state.guideByChannel.contains(key) ||
            state.guideLoadingIds.contains(key) || m_prefetchInFlight.contains(key))
            continue;
        // Marked before the first wait, so a second run starting meanwhile already sees the key.
        m_prefetchInFlight.insert(key);
        taken.append(*channel);
    }
    if (taken.isEmpty())
        co_return;
    // The failure is held back until the keys below have been released, then thrown again.
    std::exception_ptr failure;
    try {
        auto fetch = m_library->guide().fetchChannelGuides(taken, kPrefetchConcurrency);
        co_await fetch;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && library) {
        // Only channels that still have no guide are released, so that a later run can try them
        // again. Those whose guide arrived keep their key.
        for (const MediaItem &c : taken)
            if (library->guide().isEpgEnabledForChannel(c) &&
                !library->guide().state().guideByChannel.contains(*c.streamId))
                m_prefetchInFlight.remove(*c.streamId);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---- Rows and their actions.

void LiveTvViewModel::activateRow(int row) {
    detach(activateRowTask(row), kLiveTvRowActionsTag);
}

QCoro::Task<> LiveTvViewModel::activateRowTask(int row) {
    const std::optional<MediaItem> channel = m_rows->channelAt(row);
    if (!channel || !m_library)
        co_return;
    auto open = openLivePlayback(context(), *channel);
    co_await open;
}

void LiveTvViewModel::showRowActions(int row, QPointF anchor, QSizeF screen) {
    if (const std::optional<MediaItem> channel = m_rows->channelAt(row))
        showChannelActions(*channel, anchor, screen);
}

void LiveTvViewModel::showChannelActions(const MediaItem &channelItem, QPointF anchor, QSizeF screen) {
    if (!m_library)
        return;
    const MediaItem *channel = &channelItem;
    const LiveTileFacts facts = liveTileFacts(*m_library, *channel, now());
    MediaActionOptions options;
    // A null point means that no position was given, and the options then keep their defaults for
    // anchor and screen.
    if (!anchor.isNull()) {
        options.anchor = anchor;
        options.screen = screen;
    }
    QPointer<LiveTvViewModel> self(this);
    // The callbacks below can run long after this method has returned, so they hold a copy of the
    // channel instead of the caller's reference.
    const MediaItem item = *channel;
    options.onPlay = [self, item] {
        if (self)
            detach(openLivePlayback(self->context(), item), kLiveTvRowActionsTag);
    };
    options.onPickQuality = [self, item] {
        if (self)
            detach(self->pickLiveQualityTask(item), kLiveTvRowActionsTag);
    };
    // Whether a restart is possible is judged when the menu opens; startOverTask looks up the
    // current programme again when the entry is chosen.
    if (facts.canRestart)
        options.onStartOver = [self, item] {
            if (self)
                detach(self->startOverTask(item), kLiveTvRowActionsTag);
        };
    options.showDetails = false;
    options.showWatchlist = false;
    options.showDownload = false;
    options.showPlaylists = false;
    detach(showMediaItemActions(context(), item, std::move(options)), kLiveTvRowActionsTag);
}

void LiveTvViewModel::toggleFavoriteRow(int row) {
    const std::optional<MediaItem> channel = m_rows->channelAt(row);
    if (channel && m_library)
        detach(m_library->live().pins().toggleFavoriteChannel(*channel), kLiveTvRowActionsTag);
}

void LiveTvViewModel::startOverRow(int row) {
    if (const std::optional<MediaItem> channel = m_rows->channelAt(row))
        detach(startOverTask(*channel), kLiveTvRowActionsTag);
}

// Plays the programme now on air from its beginning by way of its catch-up item. The channel is
// taken by value because the coroutine outlives the caller's variable.
QCoro::Task<> LiveTvViewModel::startOverTask(MediaItem channel) {
    if (!m_library)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    UiContext ctx = context();
    const std::optional<EpgProgram> programme = m_library->guide().programAt(channel, now());
    // Stays empty both when the guide has no current programme and when the lookup finds no
    // catch-up item; either way the user gets the same message.
    std::optional<MediaItem> item;
    if (programme) {
        auto lookup = m_library->guide().catchupItemAsync(channel, *programme);
        item = co_await lookup;
    }
    // The screen may have been closed during the lookup, in which case neither a message nor the
    // player should appear.
    if (!self || !ctx.mounted())
        co_return;
    if (!item) {
        if (ctx.messenger)
            ctx.messenger->showText(ctx.texts.startOverUnavailable());
        co_return;
    }
    if (ctx.navigator.push)
        ctx.navigator.push(ItemRoutes::kPlayer, *item);
}

// Opens the quality picker and refreshes the row facts once a choice has been made.
QCoro::Task<> LiveTvViewModel::pickLiveQualityTask(MediaItem channel) {
    if (!m_library)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    UiContext ctx = context();
    auto pick = showLiveQualityPicker(channel, ctx);
    const std::optional<MediaItem> choice = co_await pick;
    if (!self || !m_library)
        co_return;
    // No choice can mean that the user closed the picker or that there was nothing to pick. The
    // variants tell the two apart: with 3 variants it ends silently, with 1 or none a message
    // explains why.
    if (!choice) {
        auto variantsTask = m_library->live().qualityVariantsForAsync(channel);
        const std::vector<MediaItem> variants = co_await variantsTask;
        if (self && variants.size() <= 1 && ctx.messenger)
            ctx.messenger->showText(ctx.texts.noOtherQualitiesForEpgId());
        co_return;
    }
    m_rows->refreshFacts();
}

} // namespace kivo
