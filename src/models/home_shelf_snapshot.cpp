/*
 * Converts the home screen's shelves to and from JSON, stamps what they show, and filters them by
 * a caller's test. Shelves are shared pointers to constant lists, and pointer equality stands for
 * "unchanged", so the empty shelf is one shared object and filtering returns the old pointer when
 * it removes nothing. The array from shelves() fixes the order used for writing and stamping,
 * while decoding assigns the fields by key name.
 */
#include "models/home_shelf_snapshot.h"

#include "core/json_read.h"
#include "core/stable_hash.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace kivo {

namespace {

// Entry i names the shelf at index i of shelves(), because toJson() pairs the two by position. If
// only one of them is reordered, a shelf is written under another shelf's key and tryDecode()
// restores it into the wrong field.
constexpr std::array<const char *, 9> kShelfKeys{"continue", "watching", "movies",  "series",    "forYou",
                                                 "myList",   "trending", "popular", "recentLive"};

MediaItemShelf readShelf(const Json &object, const char *key) {
    const Json *value = json::find(object, key);
    if (!value || !value->is_array())
        return HomeShelfSnapshot::emptyShelf();
    QList<MediaItem> items;
    for (const Json &element : *value) {
        // The cap counts decoded items, not array elements. With 30 elements of which the first 5
        // fail to decode, elements 6 to 29 fill the 24 places and the last is never looked at.
        if (items.size() >= HomeShelfSnapshot::kMaxShelfItems)
            break;
        if (!element.is_object())
            continue;
        if (auto item = MediaItem::tryFromJson(element))
            items.append(std::move(*item));
    }
    return HomeShelfSnapshot::makeShelf(std::move(items));
}

// Copying the bytes gives the exact bit pattern, so even the smallest change in progress alters
// the hash.
std::uint64_t doubleBits(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Covers the id and progress of the first 24 items, so a changed title alone goes unnoticed. An
// empty shelf gives 0 without hashing.
std::uint64_t shelfFingerprint(const QList<MediaItem> &items) {
    if (items.isEmpty())
        return 0;
    Fnv1a64 h;
    const qsizetype n = std::min<qsizetype>(items.size(), HomeShelfSnapshot::kMaxShelfItems);
    for (qsizetype i = 0; i < n; ++i) {
        h.add(items[i].id);
        h.addSeparator();
        h.addUInt64(doubleBits(items[i].progress));
    }
    return h.value;
}

} // namespace

// The list is constant, so one object can serve as each empty shelf, and two empty shelves compare
// equal as pointers.
MediaItemShelf HomeShelfSnapshot::emptyShelf() {
    static const MediaItemShelf empty = std::make_shared<const QList<MediaItem>>();
    return empty;
}

MediaItemShelf HomeShelfSnapshot::makeShelf(QList<MediaItem> items) {
    if (items.isEmpty())
        return emptyShelf();
    return std::make_shared<const QList<MediaItem>>(std::move(items));
}

std::array<const MediaItemShelf *, 9> HomeShelfSnapshot::shelves() const {
    return {&continueWatching, &watching, &movies,  &series,    &forYou,
            &myList,           &trending, &popular, &recentLive};
}

// Shelves are written at full length; the limit of 24 applies on reading.
Json HomeShelfSnapshot::toJson() const {
    Json j = Json::object();
    j["v"] = kFormatVersion;
    j["savedAt"] = json::text(savedAt.toUtc().toIso());
    const auto all = shelves();
    for (std::size_t i = 0; i < all.size(); ++i) {
        Json list = Json::array();
        for (const MediaItem &item : **all[i])
            list.push_back(item.toSyncJson());
        j[kShelfKeys[i]] = std::move(list);
    }
    j["watchLive"] = watchLive;
    // An empty order has to be left out: encodeOrder() would complete it to live, movies, series,
    // and an unknown order would read back as a known one.
    if (!typeOrder.isEmpty()) {
        Json names = Json::array();
        for (const QString &name : HomeTypeAffinity::encodeOrder(typeOrder))
            names.push_back(json::text(name));
        j["typeOrder"] = std::move(names);
    }
    return j;
}

std::optional<HomeShelfSnapshot> HomeShelfSnapshot::tryDecode(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    if (const Json *v = json::find(value, "v"); v && v->is_number_integer()) {
        // Unsigned values are compared as unsigned, since a huge one could turn negative as int64
        // and pass. A missing or non-integer version is accepted. The literal 1 has to move
        // together with kFormatVersion, or snapshots written with a raised version are refused
        // here.
        if (v->is_number_unsigned() ? v->get<std::uint64_t>() > 1u : v->get<std::int64_t>() > 1)
            return std::nullopt;
    }
    HomeShelfSnapshot s;
    const Json *saved = json::find(value, "savedAt");
    const auto parsed = DateTime::parseIso(saved ? json::textFormOrEmpty(*saved) : QString());
    s.savedAt = parsed ? parsed->toUtc() : DateTime();
    s.continueWatching = readShelf(value, "continue");
    s.watching = readShelf(value, "watching");
    s.movies = readShelf(value, "movies");
    s.series = readShelf(value, "series");
    s.forYou = readShelf(value, "forYou");
    s.myList = readShelf(value, "myList");
    s.trending = readShelf(value, "trending");
    s.popular = readShelf(value, "popular");
    s.recentLive = readShelf(value, "recentLive");
    const Json *live = json::find(value, "watchLive");
    s.watchLive = live && live->is_boolean() && live->get<bool>();
    // A partial or unreadable order becomes the empty list, which stands for unknown.
    if (const Json *order = json::find(value, "typeOrder"))
        s.typeOrder = HomeTypeAffinity::parseOrder(*order).value_or(QList<HomeContentType>{});
    return s;
}

bool HomeShelfSnapshot::hasContent() const {
    for (const MediaItemShelf *shelf : shelves()) {
        if (!(*shelf)->isEmpty())
            return true;
    }
    return watchLive;
}

// Leaves savedAt out, so saving the same content again keeps the stamp. The sizes go in first
// because shelfFingerprint() stops at 24 items and would miss a 25th.
std::uint64_t HomeShelfSnapshot::contentStamp() const {
    Fnv1a64 h;
    const auto all = shelves();
    for (const MediaItemShelf *shelf : all)
        h.addUInt64(static_cast<std::uint64_t>((*shelf)->size()));
    h.addByte(watchLive ? 1 : 0);
    // Hashed on its own so that the order adds one fixed-size value to the stamp, whatever its
    // length.
    Fnv1a64 order;
    for (HomeContentType t : typeOrder)
        order.addByte(static_cast<std::uint8_t>(t));
    h.addUInt64(order.value);
    for (const MediaItemShelf *shelf : all)
        h.addUInt64(shelfFingerprint(**shelf));
    return h.value;
}

std::shared_ptr<const HomeShelfSnapshot>
HomeShelfSnapshot::whereItems(const std::shared_ptr<const HomeShelfSnapshot> &snapshot,
                              const std::function<bool(const MediaItem &)> &test) {
    if (!snapshot)
        return snapshot;
    auto filter = [&](const MediaItemShelf &shelf) -> MediaItemShelf {
        if (shelf->isEmpty())
            return shelf;
        QList<MediaItem> kept;
        kept.reserve(shelf->size());
        for (const MediaItem &item : *shelf) {
            if (test(item))
                kept.append(item);
        }
        // Handing back the original pointer is what lets apply() detect a change without comparing
        // items.
        return kept.size() == shelf->size() ? shelf : makeShelf(std::move(kept));
    };
    // Copies the shelf pointers, not the lists, so the given snapshot stays untouched and
    // unchanged shelves remain shared.
    auto next = std::make_shared<HomeShelfSnapshot>(*snapshot);
    bool changed = false;
    auto apply = [&](MediaItemShelf &shelf) {
        MediaItemShelf filtered = filter(shelf);
        if (filtered != shelf) {
            changed = true;
            shelf = std::move(filtered);
        }
    };
    apply(next->continueWatching);
    apply(next->watching);
    apply(next->movies);
    apply(next->series);
    apply(next->forYou);
    apply(next->myList);
    apply(next->trending);
    apply(next->popular);
    apply(next->recentLive);
    if (!changed)
        return snapshot;
    // The flag falls only when this filter emptied recentLive. Going from 2 recent channels to 0
    // clears it; a shelf that was already empty leaves it as it was.
    next->watchLive =
        snapshot->watchLive && (!next->recentLive->isEmpty() || snapshot->recentLive->isEmpty());
    return next;
}

} // namespace kivo
