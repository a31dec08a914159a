/*
 * Backs a home screen section that starts live playback: it picks a channel, words the subtitle
 * for it and builds a short list of recent channels. QML hands in the library, actions, router and
 * texts, plus an optional channel and row, and the setters signal so that the derived properties
 * are read again. Presses go the other way, from playPreferred or playTile through play, which
 * runs as a detached coroutine. Nothing derived is cached: the tiles and a tile's press both read
 * recentRow when called.
 */
#include "screens/home/watch_live_section_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library_provider.h"
#include "theme/adaptive_layout.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

#include <QJSValue>

namespace kivo {

namespace {

const QString kWatchLiveTag = QStringLiteral("watch live");

// A value from QML arrives as a script value around the variant.
QVariant plainVariant(const QVariant &value) {
    // Left wrapped, the value would fail the exact type test in mediaItemOf and count as no item.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// Only an exact MediaItem is accepted; an invalid variant or another type gives nothing, and no
// conversion is tried.
std::optional<MediaItem> mediaItemOf(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<MediaItem>())
        return value.value<MediaItem>();
    return std::nullopt;
}

} // namespace

WatchLiveSectionModel::WatchLiveSectionModel(QObject *parent) : QObject(parent) {}

WatchLiveSectionModel::~WatchLiveSectionModel() = default;

QObject *WatchLiveSectionModel::libraryObject() const {
    return m_library.data();
}

void WatchLiveSectionModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    // The subtitle and the tiles read from the library, so its changes are passed on as this
    // model's own.
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &WatchLiveSectionModel::changed);
    emit wiringChanged();
    // Both signals are needed: wiringChanged notifies the object property, changed the subtitle
    // and tiles computed from it.
    emit changed();
}

QObject *WatchLiveSectionModel::actionsObject() const {
    return m_actions.data();
}

void WatchLiveSectionModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

QObject *WatchLiveSectionModel::routerObject() const {
    return m_router.data();
}

void WatchLiveSectionModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *WatchLiveSectionModel::textsObject() const {
    return m_texts.data();
}

void WatchLiveSectionModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &WatchLiveSectionModel::changed);
    emit wiringChanged();
    emit changed();
}

void WatchLiveSectionModel::setChannel(const QVariant &channel) {
    m_channel = plainVariant(channel);
    emit changed();
}

void WatchLiveSectionModel::setRecentLive(const QVariant &row) {
    m_recentLive = plainVariant(row);
    emit changed();
}

bool WatchLiveSectionModel::tvShell() const {
    return TvPlatform::isTvShell();
}

std::optional<MediaItem> WatchLiveSectionModel::channelToWatch() const {
    return mediaItemOf(m_channel);
}

QList<MediaItem> WatchLiveSectionModel::recentRow() const {
    QList<MediaItem> row;
    // A given row wins even when it is an empty list, which then shows no tiles. Only undefined or
    // null from QML, an invalid or null variant here, falls through to the library's row.
    if (m_recentLive.isValid() && !m_recentLive.isNull()) {
        // Entries are unwrapped one by one, and those that are not media items are dropped, so
        // tile numbers count only the kept ones.
        for (const QVariant &entry : m_recentLive.toList())
            if (const std::optional<MediaItem> item = mediaItemOf(plainVariant(entry)))
                row << *item;
        return row;
    }
    if (m_library && !m_library->isDisposed())
        row = m_library->live().pins().recentLiveHomeRow();
    return row;
}

QString WatchLiveSectionModel::subtitle() const {
    // English stands in until a texts object is set.
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const std::optional<MediaItem> channel = channelToWatch();
    if (!channel)
        return t.watchLiveSubtitle();
    const QString title = m_library && !m_library->isDisposed()
                              ? m_library->live().officialLiveTitle(*channel)
                              : channel->title;
    return t.watchLiveChannelSubtitle(title);
}

QVariantList WatchLiveSectionModel::recentTiles() const {
    QVariantList tiles;
    // Labels and variant counts come from the library, so even a row given from outside yields no
    // tiles without one.
    if (!m_library || m_library->isDisposed())
        return tiles;
    const QList<MediaItem> row = recentRow();
    for (qsizetype i = 0; i < row.size() && i < kRecentTiles; ++i) {
        const MediaItem &channel = row[i];
        QVariantMap tile{
            {QStringLiteral("item"), QVariant::fromValue(channel)},
            {QStringLiteral("sourceLabel"), m_library->sources().streamUrls().sourceLabelFor(channel)}};
        const int variants = m_library->live().liveVariantCount(channel);
        if (variants >= 2)
            tile.insert(QStringLiteral("variantCount"), variants);
        tiles << tile;
    }
    return tiles;
}

double WatchLiveSectionModel::recentRowHeight(double windowWidth, double windowHeight) {
    const LayoutContext context = LayoutContext::of(QSizeF(windowWidth, windowHeight), 1.0, false);
    return AdaptiveLayout::compactShelfHeight(context, false, false);
}

// The channel is taken by value because the coroutine may outlive the caller's row; playTile's
// local list is gone as soon as it returns.
QCoro::Task<> WatchLiveSectionModel::play(MediaItem channel) {
    if (m_playLive) {
        auto playing = m_playLive(channel);
        co_await playing;
        co_return;
    }
    if (!m_actions)
        co_return;
    auto playing = openLivePlayback(m_actions->contextFor(this), channel);
    co_await playing;
}

QCoro::Task<> WatchLiveSectionModel::playPreferredTask() {
    // The coroutine does not keep the model alive. This pointer sits in the coroutine's own frame,
    // so it can still be tested after the await, before play or openTv touches members.
    QPointer<WatchLiveSectionModel> self(this);
    std::optional<MediaItem> channel = channelToWatch();
    // The library is asked only when no channel was given; with neither, the press ends in openTv.
    if (!channel && m_library && !m_library->isDisposed()) {
        auto resolving = m_library->live().pins().resolvePreferredWatchLiveChannel();
        channel = co_await resolving;
    }
    // The section may have left the screen meanwhile.
    if (!self)
        co_return;
    if (!channel) {
        openTv();
        co_return;
    }
    auto playing = play(*channel);
    co_await playing;
}

void WatchLiveSectionModel::playPreferred() {
    detach(playPreferredTask(), kWatchLiveTag);
}

void WatchLiveSectionModel::playTile(int index) {
    const QList<MediaItem> row = recentRow();
    // The same cap as in recentTiles: with 9 channels in the row, index 5 plays and index 6 is
    // ignored.
    if (index < 0 || index >= row.size() || index >= kRecentTiles)
        return;
    detach(play(row[index]), kWatchLiveTag);
}

void WatchLiveSectionModel::openTv() {
    if (m_router)
        m_router->goLocation(QStringLiteral("/tv"));
}

} // namespace kivo
