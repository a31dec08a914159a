/*
 * Keeps the home screen's row of channels with a programme on the air as a list model that follows
 * the library. Wiring a library, each change it announces and a new tile cap all lead to `reload`,
 * which matches the guide's entries to the held cards by position and reports only the rows that
 * differ. A new card first gets a quick catch-up answer, then an asynchronous lookup may correct
 * it. The lookup finds its card again by row and generation, so a reload in between makes the late
 * answer harmless. Taps and the menu read the held cards by row.
 */
#include "screens/home/on_now_shelf_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"

namespace kivo {

namespace {

const QString kOnNowShelfTag = QStringLiteral("on-now shelf");

QString trimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// A missing item counts as a missing id and play address.
bool sameCatchup(const std::optional<MediaItem> &a, const std::optional<MediaItem> &b) {
    // No item and an item whose id and play address are both empty compare as equal, so swapping
    // one for the other counts as no change.
    const QString aId = a ? a->id : QString();
    const QString bId = b ? b->id : QString();
    const QString aUrl = a ? a->playUrl : QString();
    const QString bUrl = b ? b->playUrl : QString();
    return aId == bId && aUrl == bUrl;
}

} // namespace

// A blank programme picture counts as none: an image address of two spaces trims to empty and the
// channel's artwork is used. The group "News" with the description "Headlines" gives "News ·
// Headlines"; with a blank description it gives just "News", without a dangling separator.
NowOnCardFacts nowOnCardFacts(const MediaItem &channel, const EpgProgram &programme, const DateTime &now) {
    NowOnCardFacts facts;
    facts.progress = programme.progressAt(now);
    const QString picture = trimmed(programme.imageUrl);
    facts.pictureUrl = picture.isEmpty() ? channel.artUrl().value_or(QString()) : picture;
    facts.logoUrl = trimmed(channel.thumbnailUrl);
    QStringList meta;
    for (const QString &part : {trimmed(channel.group), trimmed(programme.description)})
        if (!part.isEmpty())
            meta << part;
    facts.metaLine = meta.join(QStringLiteral(" \u00b7 "));
    return facts;
}

OnNowShelfModel::OnNowShelfModel(QObject *parent) : QAbstractListModel(parent) {}

OnNowShelfModel::~OnNowShelfModel() = default;

QObject *OnNowShelfModel::libraryObject() const {
    return m_library.data();
}

void OnNowShelfModel::setLibraryObject(QObject *library) {
    // The early return also skips the connect below. Qt does not merge repeated connections, so
    // connecting twice to one library would run `reload` twice per change.
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &OnNowShelfModel::reload);
    emit wiringChanged();
    reload();
}

QObject *OnNowShelfModel::actionsObject() const {
    return m_actions.data();
}

void OnNowShelfModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

QObject *OnNowShelfModel::routerObject() const {
    return m_router.data();
}

void OnNowShelfModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *OnNowShelfModel::textsObject() const {
    return m_texts.data();
}

void OnNowShelfModel::setTextsObject(QObject *texts) {
    if (rebindTo(m_texts, texts, this))
        emit wiringChanged();
}

void OnNowShelfModel::setTileCap(int cap) {
    // The cap is never negative, because `reload` casts it to size_t, where -1 would become a huge
    // number and lift the limit. A cap of 0 empties the row.
    if (!assignField(m_tileCap, std::max(0, cap)))
        return;
    emit tileCapChanged();
    reload();
}

bool OnNowShelfModel::tvShell() const {
    return TvPlatform::isTvShell();
}

bool OnNowShelfModel::desktopUi() const {
    return DesktopUi::enabled();
}

std::optional<MediaItem> OnNowShelfModel::catchupItemAt(int row) const {
    // The sign is tested before the cast. The menu's actions rely on this check: they pass -1 once
    // their channel has left the row.
    if (row < 0 || size_t(row) >= m_cards.size())
        return std::nullopt;
    return m_cards[size_t(row)].catchup;
}

std::optional<MediaItem> OnNowShelfModel::channelAt(int row) const {
    if (row < 0 || size_t(row) >= m_cards.size())
        return std::nullopt;
    return m_cards[size_t(row)].channel;
}

// Needs a wired library, which `reload` checks first. `channel` stays as the guide gave it and
// serves as the card's identity, while `shown` is the resolved channel with its title replaced by
// the label. The catch-up item and generation are left for the caller to fill.
OnNowShelfModel::Card OnNowShelfModel::cardFor(const MediaItem &channel, const EpgProgram &programme,
                                               const DateTime &now) {
    Card card;
    card.channel = channel;
    card.programme = programme;
    LibraryLive &live = m_library->live();
    const MediaItem resolved = live.resolveLiveChannel(channel);
    card.label = live.officialLiveTitle(resolved);
    card.shown = resolved;
    card.shown.title = card.label;
    card.facts = nowOnCardFacts(card.shown, programme, now);
    return card;
}

void OnNowShelfModel::reload() {
    if (!m_library || m_library->isDisposed())
        return;
    std::vector<LiveOnNowEntry> entries = m_library->guide().onNowChannels(kEntryLimit);
    if (entries.size() > size_t(m_tileCap))
        entries.resize(size_t(m_tileCap));
    const DateTime now = DateTime::nowUtc(m_library->clock());
    std::vector<int> hydrate;
    const size_t before = m_cards.size();
    // Taken before any removal. With 8 cards and 5 entries, 5 are kept and rows 5 to 7 go; with 5
    // cards and 9 entries, 5 are kept and rows 5 to 8 are added.
    const size_t kept = std::min(entries.size(), m_cards.size());
    if (entries.size() < m_cards.size()) {
        // Qt wants the removal announced before the data shrinks, and the last row is inclusive.
        beginRemoveRows({}, int(entries.size()), int(m_cards.size()) - 1);
        m_cards.resize(entries.size());
        endRemoveRows();
    }
    // A card at the same position is reused; a new channel or programme
    // asks for its catch-up item again.
    for (size_t i = 0; i < kept; ++i) {
        Card next = cardFor(entries[i].channel, entries[i].program, now);
        Card &held = m_cards[i];
        const bool changed =
            held.channel.id != next.channel.id || held.programme.start != next.programme.start;
        if (changed) {
            next.catchup = m_library->guide().catchupItem(next.shown, next.programme);
            // The counter is shared by all cards and only goes up, so a generation names one
            // channel and programme pairing and is not handed to a later card in the same row.
            next.generation = ++m_generations;
            hydrate.push_back(int(i));
        } else {
            // Carries over what an earlier lookup may have corrected; asking for the quick answer
            // here would undo that on each reload.
            next.catchup = held.catchup;
            next.generation = held.generation;
        }
        // Must be worked out before `held` is overwritten. The channel id and catch-up item need
        // no test here, since they can differ only when `changed` is set. Progress is part of the
        // facts, so an airing programme's card is reported again as it advances.
        const bool sameLook = !changed && held.label == next.label && held.facts == next.facts &&
                              held.programme.title == next.programme.title;
        held = std::move(next);
        if (!sameLook)
            emit dataChanged(index(int(i)), index(int(i)));
    }
    if (entries.size() > m_cards.size()) {
        const int first = int(m_cards.size());
        beginInsertRows({}, first, int(entries.size()) - 1);
        for (size_t i = m_cards.size(); i < entries.size(); ++i) {
            Card card = cardFor(entries[i].channel, entries[i].program, now);
            card.catchup = m_library->guide().catchupItem(card.shown, card.programme);
            card.generation = ++m_generations;
            m_cards.push_back(std::move(card));
            hydrate.push_back(int(i));
        }
        endInsertRows();
    }
    if (m_cards.size() != before)
        emit countChanged();
    // Started last, when rows and count are consistent: a QCoro task runs at once up to its first
    // suspension, so an answer that is ready immediately may already emit dataChanged from here.
    for (int row : hydrate) {
        const Card &card = m_cards[size_t(row)];
        detach(hydrateCatchup(row, card.generation, card.shown, card.programme), kOnNowShelfTag);
    }
}

// The channel and programme are taken by value because the coroutine outlives the call, and the
// card they came from may be replaced while it waits.
QCoro::Task<> OnNowShelfModel::hydrateCatchup(int row, quint64 generation, MediaItem channel,
                                              EpgProgram programme) {
    QPointer<OnNowShelfModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    std::optional<MediaItem> answer;
    // The copy keeps the callable alive while its task runs.
    const CatchupLookup custom = m_lookup;
    if (custom) {
        auto lookup = custom(channel, programme);
        answer = co_await lookup;
    } else if (library && !library->isDisposed()) {
        auto lookup = library->guide().catchupItemAsync(channel, programme);
        answer = co_await lookup;
    } else {
        // With neither a custom lookup nor a usable library, the card keeps its quick answer.
        co_return;
    }
    // A card that left the row, or changed meanwhile, drops the answer.
    if (!self || row >= int(m_cards.size()) || m_cards[size_t(row)].generation != generation)
        co_return;
    Card &card = m_cards[size_t(row)];
    if (sameCatchup(card.catchup, answer))
        co_return;
    // An empty answer is stored too, which takes the start-over option away from the card.
    card.catchup = std::move(answer);
    emit dataChanged(index(row), index(row), {CanStartOverRole});
}

void OnNowShelfModel::playLive(int row) {
    const std::optional<MediaItem> channel = channelAt(row);
    if (!channel || !m_library || m_library->isDisposed())
        return;
    // Resolved afresh at the tap instead of reusing the card's `shown`, which dates from the last
    // reload.
    const MediaItem resolved = m_library->live().resolveLiveChannel(*channel);
    if (m_playLive) {
        m_playLive(resolved);
        return;
    }
    if (m_actions)
        detach(openLivePlayback(m_actions->contextFor(this), resolved), kOnNowShelfTag);
}

void OnNowShelfModel::playFromStart(int row) {
    const std::optional<MediaItem> catchup = catchupItemAt(row);
    if (catchup && m_router)
        m_router->push(ItemRoutes::kPlayer, *catchup);
}

void OnNowShelfModel::showMenu(QObject *from, int row, const QVariant &anchor, QSizeF screen) {
    if (!m_actions || row < 0 || size_t(row) >= m_cards.size())
        return;
    const Card &card = m_cards[size_t(row)];
    QPointer<OnNowShelfModel> self(this);
    MediaActionOptions options;
    if (anchor.canConvert<QPointF>() && anchor.isValid())
        options.anchor = anchor.toPointF();
    options.screen = screen;
    // The menu remembers the channel's id, not its row, since a reload may move cards while the
    // menu is open. A channel opened at row 3 and now at row 1 plays from row 1; one that has left
    // gives -1, and the action does nothing.
    const QString channelId = card.channel.id;
    const auto rowOf = [self, channelId]() -> int {
        if (!self)
            return -1;
        for (size_t i = 0; i < self->m_cards.size(); ++i)
            if (self->m_cards[i].channel.id == channelId)
                return int(i);
        return -1;
    };
    options.onPlay = [self, rowOf] {
        if (self)
            self->playLive(rowOf());
    };
    // Whether the entry appears is settled when the menu opens, but the item to play is read from
    // the card when it is chosen.
    if (card.catchup)
        options.onStartOver = [self, rowOf] {
            if (self)
                self->playFromStart(rowOf());
        };
    options.showDetails = false;
    options.showWatchlist = false;
    options.showDownload = false;
    options.showPlaylists = false;
    detach(showMediaItemActions(m_actions->contextFor(from ? from : this), card.shown, std::move(options)),
           kOnNowShelfTag);
}

void OnNowShelfModel::openTv() {
    if (m_router)
        m_router->goLocation(QStringLiteral("/tv"));
}

int OnNowShelfModel::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent, meaning a card, has no children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant OnNowShelfModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_cards.size())
        return {};
    const Card &card = m_cards[size_t(index.row())];
    switch (role) {
    case ChannelIdRole:
        return card.channel.id;
    case ChannelLabelRole:
        return card.label;
    case TitleRole:
        return card.programme.title;
    case MetaLineRole:
        return card.facts.metaLine;
    case PictureUrlRole:
        return card.facts.pictureUrl;
    case LogoUrlRole:
        return card.facts.logoUrl;
    case ProgressRole:
        return card.facts.progress;
    case CanStartOverRole:
        // On the TV shell this is false even when a catch-up item is held; the menu's entry
        // depends on the held item alone.
        return card.catchup.has_value() && !tvShell();
    default:
        return {};
    }
}

QHash<int, QByteArray> OnNowShelfModel::roleNames() const {
    return {{ChannelIdRole, "channelId"}, {ChannelLabelRole, "channelLabel"}, {TitleRole, "title"},
            {MetaLineRole, "metaLine"},   {PictureUrlRole, "pictureUrl"},     {LogoUrlRole, "logoUrl"},
            {ProgressRole, "progress"},   {CanStartOverRole, "canStartOver"}};
}

} // namespace kivo
