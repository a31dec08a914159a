/*
 * Groups media items that stand for the same film or series into families and orders each family's
 * ids from best to worst. Items are first packed into key-value rows, which are read back to
 * derive a group key, name aliases and a rank. The build returns two maps: one leads from group
 * keys and aliases to a family, the other from a family to its ids. The asynchronous entry points
 * run the same build away from the caller, streaming large catalogues to a worker in slices and
 * handing smaller ones over whole.
 */
#include "services/iptv/vod_variant_index.h"

#include "compat/kivo_compute.h"
#include "compat/parallel_chunks.h"
#include "compat/ui_yield.h"
#include "compat/worker_exchange.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/vod_grouping.h"
#include "services/metadata/external_ids.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace kivo {
namespace {

namespace K {
// Row keys shared by the packing functions and RowFields. The reader skips keys it does not know,
// so a name that differs between the two sides would silently leave a field at its default.
const QString id = QStringLiteral("id");
const QString title = QStringLiteral("title");
const QString originalTitle = QStringLiteral("originalTitle");
const QString year = QStringLiteral("year");
const QString sourceId = QStringLiteral("sourceId");
const QString tmdbId = QStringLiteral("tmdbId");
const QString imdbId = QStringLiteral("imdbId");
const QString anilistId = QStringLiteral("anilistId");
const QString isSeries = QStringLiteral("isSeries");
const QString origin = QStringLiteral("origin");
const QString group = QStringLiteral("group");
const QString subtitle = QStringLiteral("subtitle");
const QString audioLanguages = QStringLiteral("audioLanguages");
const QString subtitleLanguages = QStringLiteral("subtitleLanguages");
const QString hasExtSubs = QStringLiteral("hasExtSubs");
const QString subLangs = QStringLiteral("subLangs");
const QString audioTrackLangs = QStringLiteral("audioTrackLangs");
} // namespace K

// A missing value becomes an invalid QVariant, which isPresent and textOrNone read back as absent;
// an empty text stays a present value.
QVariant optionalTextValue(const std::optional<QString> &s) {
    return s ? QVariant(*s) : QVariant();
}
QVariant optionalInt(const std::optional<qint64> &v) {
    return v ? QVariant(*v) : QVariant();
}

// Works for subtitles and audio tracks alike, since it needs only an optional language member.
// Case and repeats are kept.
QStringList trimmedLanguages(const auto &tracks) {
    QStringList out;
    for (const auto &track : tracks) {
        if (!track.language)
            continue;
        const QString language = track.language->trimmed();
        if (!language.isEmpty())
            out.append(language);
    }
    return out;
}

bool isPresent(const QVariant &v) {
    return v.isValid() && !v.isNull();
}

// Tests the stored type, not whether a conversion would succeed, so the text "1999" is not an
// integer here.
bool isInteger(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<QString> textOrNone(const QVariant &v) {
    if (!isPresent(v))
        return std::nullopt;
    return packedValueText(v);
}

// Elements as texts, trimmed, empty ones left out; not a list reads as empty.
QStringList stringList(const QVariant &v) {
    QStringList out;
    if (v.typeId() == QMetaType::QStringList) {
        for (const QString &s : v.toStringList()) {
            const QString t = s.trimmed();
            if (!t.isEmpty())
                out.append(t);
        }
    } else if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant &e : v.toList()) {
            const QString t = packedValueText(e).trimmed();
            if (!t.isEmpty())
                out.append(t);
        }
    }
    return out;
}

// One walk over a row's entries; readers are lenient about value kinds.
struct RowFields {
    QString id;
    QString title;
    std::optional<QString> originalTitle;
    std::optional<qint64> year;
    std::optional<QString> sourceId;
    // Kept as the raw variant because its type matters later: groupKey also accepts a number
    // written as text, while rank rewards only an integer.
    QVariant tmdbId;
    std::optional<QString> imdbId;
    std::optional<qint64> anilistId;
    bool isSeries = false;
    QString origin;
    std::optional<QString> group;
    std::optional<QString> subtitle;
    QStringList audioLanguages;
    QStringList subtitleLanguages;
    bool hasExtSubs = false;
    QStringList subLangs;

    // Keys absent from the row leave the defaults in place, which lets packFamilyRow omit empty
    // and false values. A value of an unexpected kind, such as a year given as text, likewise
    // reads as absent.
    explicit RowFields(const PackedRow &row) {
        for (const auto &[key, value] : row.entries()) {
            if (key == K::id)
                id = packedValueText(value);
            else if (key == K::title)
                title = packedValueText(value);
            else if (key == K::originalTitle)
                originalTitle = textOrNone(value);
            else if (key == K::year)
                year = isInteger(value) ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
            else if (key == K::sourceId)
                sourceId = textOrNone(value);
            else if (key == K::tmdbId)
                tmdbId = value;
            else if (key == K::imdbId)
                imdbId = textOrNone(value);
            else if (key == K::anilistId)
                anilistId = isInteger(value) ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
            else if (key == K::isSeries)
                isSeries = value.typeId() == QMetaType::Bool && value.toBool();
            else if (key == K::origin)
                origin = packedValueText(value);
            else if (key == K::group)
                group = textOrNone(value);
            else if (key == K::subtitle)
                subtitle = textOrNone(value);
            else if (key == K::audioLanguages)
                audioLanguages = stringList(value);
            else if (key == K::subtitleLanguages)
                subtitleLanguages = stringList(value);
            else if (key == K::hasExtSubs)
                hasExtSubs = value.typeId() == QMetaType::Bool && value.toBool();
            else if (key == K::subLangs)
                subLangs = stringList(value);
        }
    }

    // The explicit year wins over one found in the title. Keys and aliases both use it, so they
    // agree on the year.
    std::optional<qint64> yearOrTitleYear() const { return year ? year : VodGrouping::yearFromTitle(title); }

    // Tries the strongest evidence first: TMDB, IMDb, AniList, then the normalized name. A series
    // with TMDB number 1399 gives "tmdb:tv:1399". The result is empty when there is no usable id
    // and the title is too short to group by.
    std::optional<QString> groupKey() const {
        std::optional<qint64> hint;
        // Zero and negative integers give no hint; a present value of another kind is parsed from
        // its text.
        if (isInteger(tmdbId))
            hint = tmdbId.toLongLong() > 0 ? std::optional<qint64>(tmdbId.toLongLong()) : std::nullopt;
        else if (isPresent(tmdbId))
            hint = ExternalIds::parsePositiveInt(QStringView(packedValueText(tmdbId)));
        const std::optional<qint64> tmdb = ExternalIds::resolvedTmdbId(id, originalTitle, title, hint);
        // TMDB numbers films and series separately, so the same number can mean two works. The
        // prefix keeps them apart.
        if (tmdb && *tmdb >= 1)
            return (isSeries ? QStringLiteral("tmdb:tv:") : QStringLiteral("tmdb:movie:")) +
                   QString::number(*tmdb);
        const std::optional<QString> imdb = ExternalIds::resolvedImdbId(id, imdbId, originalTitle, title);
        if (imdb && !imdb->isEmpty())
            return QStringLiteral("imdb:") + *imdb;
        if (anilistId && *anilistId > 0)
            return QStringLiteral("anilist:") + QString::number(*anilistId);
        // A name of one character or none after normalization would draw unrelated rows together.
        // Such a row gets no key and can join a family only through an alias.
        if (VodGrouping::normalizeTitle(title).size() < 2)
            return std::nullopt;
        return VodGrouping::nameGroupKeyFor(isSeries, sourceId, title, yearOrTitleYear());
    }

    QStringList nameAliases() const {
        return VodGrouping::nameGroupAliasesFor(isSeries, originalTitle, title, yearOrTitleYear());
    }

    // Follows the weights of VodGrouping::rankFor without its preference part, so a change to one
    // scale usually needs the same change in the other. An English title from plex tagged 4K
    // starts at 80 + 25 + 10 = 115.
    int rank() const {
        std::optional<QString> language;
        // Only the first audio language is considered, lower-cased but not looked up, so "eng"
        // would get the value for other languages.
        if (!audioLanguages.isEmpty())
            language = audioLanguages.front().trimmed().toLower();
        else if (std::optional<QString> fromTitle = VodGrouping::languageFromTitle(title))
            language = fromTitle;
        else
            language = VodGrouping::languageFromCategory(group ? *group : subtitle.value_or(QString()));
        int r = 30;
        if (!language)
            r = 40;
        else if (*language == u"en")
            r = 80;
        else if (*language == u"multi")
            r = 60;
        else if (*language == u"fr")
            r = 50;

        if (origin == u"jellyfin" || origin == u"emby" || origin == u"plex")
            r += 25;
        else if (origin == u"customCatalog")
            r += 15;
        else if (origin == u"localFile" || origin == u"download")
            r += 10;

        const QString upper = title.toUpper();
        if (upper.contains(u"MULTI-SUB"))
            r -= 5;
        // Compiled once and shared by all rows. C++ guarantees a single initialization even when
        // several threads arrive here together.
        static const QRegularExpression fourK(QStringLiteral("\\b4K\\b|\\bUHD\\b"));
        if (fourK.match(upper).hasMatch())
            r += 10;
        if (isInteger(tmdbId))
            r += 5;
        if (audioLanguages.size() > 1)
            r += 8;
        // The cheap checks come first; the text search runs only when neither of them settles the
        // question.
        if (hasExtSubs || !subtitleLanguages.isEmpty() ||
            !VodGrouping::inferredSubtitleLanguagesFor(audioLanguages, group, subtitle, subtitleLanguages,
                                                       title, subLangs)
                 .isEmpty())
            r += 4;
        return r;
    }
};

// What a row needs for sorting, worked out once.
struct SortKey {
    int rank;
    QString displayLower;
    QString sourceId;
    QString id;

    explicit SortKey(const RowFields &f)
        : rank(f.rank()), displayLower(VodGrouping::displayTitleFor(f.title).toLower()),
          sourceId(f.sourceId.value_or(QString())), id(f.id) {}
};

// Higher rank first, then title, source and id in ascending order. Rows with different ids never
// compare equal, so the sorted order does not depend on the order in which they arrive.
int compareKeys(const SortKey &a, const SortKey &b) {
    if (a.rank != b.rank)
        return a.rank > b.rank ? -1 : 1;
    if (const int c = a.displayLower.compare(b.displayLower))
        return c < 0 ? -1 : 1;
    if (const int c = a.sourceId.compare(b.sourceId))
        return c < 0 ? -1 : 1;
    if (const int c = a.id.compare(b.id))
        return c < 0 ? -1 : 1;
    return 0;
}

// Holds the first family an alias was seen in. Once ambiguous is set it stays set, even if later
// rows point to the first family again.
struct AliasTarget {
    QString key;
    bool ambiguous = false;
};

// ---- streamed build

struct ResultSlice {
    bool canonical = false;
    std::vector<std::pair<QString, QStringList>> families;
    std::vector<std::pair<QString, QString>> keys;
};

using VariantExchange = WorkerExchange<PackedRows, ResultSlice>;

// Collects the whole input before building, because a family can span any of the slices. The
// finished maps then go back in pieces of at most kWorkerRows entries, families first.
void variantWorkerMain(VariantExchange::Worker &worker) {
    PackedRows rows;
    while (std::optional<PackedRows> slice = worker.receive())
        rows.insert(rows.end(), std::make_move_iterator(slice->begin()),
                    std::make_move_iterator(slice->end()));
    const VodVariantMaps maps = VodVariantIndex::buildPacked(rows);
    // The maps hold their own data, so the rows are released before the results are copied into
    // slices.
    rows.clear();
    const size_t n = static_cast<size_t>(VodVariantIndex::kWorkerRows);
    ResultSlice slice;
    for (const auto &entry : maps.families.entries()) {
        slice.families.emplace_back(entry.first, entry.second);
        // Sends the full slice and leaves a fresh one behind in the same step, so the loop never
        // appends to a moved-from vector.
        if (slice.families.size() == n)
            worker.send(std::exchange(slice, ResultSlice{}));
    }
    if (!slice.families.empty())
        worker.send(std::exchange(slice, ResultSlice{}));
    // At this point the slice is fresh, whether or not a last batch of families was sent. Each
    // reset below has to pass true again, otherwise the receiver would look for families in it and
    // lose the keys.
    slice.canonical = true;
    for (const auto &entry : maps.canonical.entries()) {
        slice.keys.emplace_back(entry.first, entry.second);
        if (slice.keys.size() == n)
            worker.send(std::exchange(slice, ResultSlice{true, {}, {}}));
    }
    if (!slice.keys.empty())
        worker.send(std::move(slice));
}

// Feeds the worker, then merges its slices into one pair of maps. The chunks are taken by value,
// so they live in the coroutine's frame across its suspensions.
QCoro::Task<VodVariantMaps> buildChunked(std::vector<PackedRows> chunks) {
    VariantExchange exchange(variantWorkerMain);
    VodVariantMaps maps;
    std::exception_ptr failure;
    try {
        const size_t n = static_cast<size_t>(VodVariantIndex::kWorkerRows);
        for (PackedRows &chunk : chunks) {
            // A chunk of two and a half times n rows goes out as three slices; an empty chunk
            // sends nothing.
            for (size_t at = 0; at < chunk.size(); at += n) {
                // Checked before each slice, so a failed worker stops the transfer early.
                exchange.throwIfFailed();
                const auto from = chunk.begin() + static_cast<std::ptrdiff_t>(at);
                const auto to = chunk.begin() + static_cast<std::ptrdiff_t>(std::min(chunk.size(), at + n));
                exchange.send(PackedRows(std::make_move_iterator(from), std::make_move_iterator(to)));
                co_await yieldAfterWorkerChunk();
            }
            // The rows have been moved out, but the vector still owns its buffer. Swapping with an
            // empty one gives that memory back, which clear() would not.
            PackedRows().swap(chunk);
        }
        // Has to follow the last send: the worker starts building only when its receive loop ends,
        // and the loop below waits for that result.
        exchange.endInput();
        while (std::optional<ResultSlice> slice = co_await exchange.receive()) {
            if (slice->canonical) {
                for (auto &[key, family] : slice->keys)
                    maps.canonical.insert(key, std::move(family));
            } else {
                for (auto &[key, ids] : slice->families)
                    maps.families.insert(key, std::move(ids));
            }
            co_await yieldAfterWorkerChunk();
        }
        // The results may have ended because the worker failed, so the maps count as complete only
        // after this check.
        exchange.throwIfFailed();
    } catch (...) {
        // C++ does not allow co_await inside a catch block. The exception is kept, the exchange is
        // finished on success and failure alike, and only then is it thrown again.
        failure = std::current_exception();
    }
    co_await exchange.finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return maps;
}

} // namespace

// Writes all 17 keys, with invalid variants for missing values, so each row has the same shape
// whatever the item holds.
PackedRow VodVariantIndex::packRow(const MediaItem &item) {
    PackedRow row;
    row.reserve(17);
    row.insertNew(K::id, item.id);
    row.insertNew(K::title, item.title);
    row.insertNew(K::originalTitle, optionalTextValue(item.originalTitle));
    row.insertNew(K::year, optionalInt(item.year));
    row.insertNew(K::sourceId, optionalTextValue(item.sourceId));
    // Resolved now because the item's tags take part, and the row does not carry them. Reading the
    // row later could not recover an id found only there.
    row.insertNew(K::tmdbId, optionalInt(ExternalIds::resolvedTmdbId(item.id, item.originalTitle, item.title,
                                                                     item.tmdbId, item.tags)));
    row.insertNew(K::imdbId, optionalTextValue(ExternalIds::resolvedImdbId(
                                 item.id, item.imdbId, item.originalTitle, item.title, item.tags)));
    row.insertNew(K::anilistId, optionalInt(item.anilistId));
    row.insertNew(K::isSeries, item.kind == MediaKind::series);
    row.insertNew(K::origin, QString(kMediaOriginNames.name(item.origin)));
    row.insertNew(K::group, optionalTextValue(item.group));
    row.insertNew(K::subtitle, optionalTextValue(item.subtitle));
    row.insertNew(K::audioLanguages, item.audioLanguages);
    row.insertNew(K::subtitleLanguages, item.subtitleLanguages);
    row.insertNew(K::hasExtSubs, item.hasExternalSubtitles());
    row.insertNew(K::subLangs, trimmedLanguages(item.subtitles));
    row.insertNew(K::audioTrackLangs, trimmedLanguages(item.audioTracks));
    return row;
}

// Compact counterpart of packRow for the family build. False flags, empty lists and missing values
// are left out, and RowFields restores them as defaults.
PackedRow VodVariantIndex::packFamilyRow(const MediaItem &item) {
    // A large playlist keeps one such row per film until its families are
    // built: the row holds only the values present, in a buffer of that size,
    // and shares one origin text per origin.
    const std::optional<qint64> tmdbId =
        ExternalIds::resolvedTmdbId(item.id, item.originalTitle, item.title, item.tmdbId, item.tags);
    const std::optional<QString> imdbId =
        ExternalIds::resolvedImdbId(item.id, item.imdbId, item.originalTitle, item.title, item.tags);
    const bool isSeries = item.kind == MediaKind::series;
    const bool hasExtSubs = item.hasExternalSubtitles();
    QStringList subLangs = trimmedLanguages(item.subtitles);
    // The 3 stands for id, title and origin, which are stored in every row. A film that also has a
    // year and a TMDB id gives 5. Each conditional insert below needs its term here.
    const qsizetype present = 3 + qsizetype(item.originalTitle.has_value()) + qsizetype(item.year.has_value()) +
                              qsizetype(item.sourceId.has_value()) + qsizetype(tmdbId.has_value()) +
                              qsizetype(imdbId.has_value()) + qsizetype(item.anilistId.has_value()) +
                              qsizetype(isSeries) + qsizetype(item.group.has_value()) +
                              qsizetype(item.subtitle.has_value()) + qsizetype(!item.audioLanguages.isEmpty()) +
                              qsizetype(!item.subtitleLanguages.isEmpty()) + qsizetype(hasExtSubs) +
                              qsizetype(!subLangs.isEmpty());

    PackedRow row;
    row.reserve(present);
    const auto text = [&row](const QString &key, const std::optional<QString> &value) {
        if (value)
            row.insertNew(key, *value);
    };
    const auto integer = [&row](const QString &key, const std::optional<qint64> &value) {
        if (value)
            row.insertNew(key, *value);
    };
    const auto list = [&row](const QString &key, const QStringList &value) {
        if (!value.isEmpty())
            row.insertNew(key, value);
    };
    row.insertNew(K::id, item.id);
    row.insertNew(K::title, item.title);
    text(K::originalTitle, item.originalTitle);
    integer(K::year, item.year);
    text(K::sourceId, item.sourceId);
    integer(K::tmdbId, tmdbId);
    text(K::imdbId, imdbId);
    integer(K::anilistId, item.anilistId);
    if (isSeries)
        row.insertNew(K::isSeries, true);
    row.insertNew(K::origin, mediaOriginName(item.origin));
    text(K::group, item.group);
    text(K::subtitle, item.subtitle);
    list(K::audioLanguages, item.audioLanguages);
    list(K::subtitleLanguages, item.subtitleLanguages);
    if (hasExtSubs)
        row.insertNew(K::hasExtSubs, true);
    list(K::subLangs, subLangs);
    // Catches an insert and its term in the count drifting apart. Q_ASSERT does nothing in release
    // builds, where a wrong count would only size the buffer badly.
    Q_ASSERT(row.size() == present);
    return row;
}

std::optional<QString> VodVariantIndex::rowGroupKey(const PackedRow &row) {
    return RowFields(row).groupKey();
}

QStringList VodVariantIndex::rowNameAliases(const PackedRow &row) {
    return RowFields(row).nameAliases();
}

int VodVariantIndex::rowRank(const PackedRow &row) {
    return RowFields(row).rank();
}

// Unpacks both rows on each call, which suits single comparisons; buildPacked keeps its sort keys
// instead.
int VodVariantIndex::compareRows(const PackedRow &a, const PackedRow &b) {
    return compareKeys(SortKey(RowFields(a)), SortKey(RowFields(b)));
}

// Rows with the same key form a group, and then name aliases link groups to each other. If a row
// with a TMDB key has alias A, and A leads to no other identity group, a group whose key is A
// joins that TMDB family. Rows without a key come last. A final pass ranks the ids within each
// family.
VodVariantMaps VodVariantIndex::buildPacked(const PackedRows &rows) {
    struct Group {
        QString key;
        bool identity;
        std::vector<qsizetype> rows;
    };
    const qsizetype count = static_cast<qsizetype>(rows.size());
    // Sized up front so each thread writes only the elements of its own range, without locks or
    // reallocation.
    std::vector<QStringList> aliases(rows.size());
    std::vector<std::optional<QString>> rowKeys(rows.size());
    std::vector<Group> groups;
    QHash<QString, qsizetype> groupAt;
    std::vector<qsizetype> unkeyed;

    // A row's aliases and key depend on that row alone: worked out in
    // ranges on several threads.
    forEachChunk(rows.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const RowFields fields(rows[i]);
            aliases[i] = fields.nameAliases();
            rowKeys[i] = fields.groupKey();
        }
    });

    // Grouping by key, groups in order of first appearance.
    for (qsizetype i = 0; i < count; ++i) {
        const std::optional<QString> &key = rowKeys[static_cast<size_t>(i)];
        if (!key) {
            unkeyed.push_back(i);
            continue;
        }
        auto it = groupAt.constFind(*key);
        if (it == groupAt.constEnd()) {
            // Stores the position in groups rather than a pointer, since push_back may move the
            // elements.
            it = groupAt.insert(*key, static_cast<qsizetype>(groups.size()));
            groups.push_back({*key, VodGrouping::isIdentityGroupKey(*key), {}});
        }
        groups[static_cast<size_t>(*it)].rows.push_back(i);
    }
    std::vector<std::optional<QString>>().swap(rowKeys);

    // Where each alias of an identity family's rows leads; one target makes it unique.
    QHash<QString, AliasTarget> targets;
    std::vector<QString> aliasOrder;
    // Only identity groups may define where an alias leads; groups keyed by name can follow an
    // alias but never claim one.
    for (const Group &group : groups) {
        if (!group.identity)
            continue;
        for (qsizetype r : group.rows) {
            for (const QString &alias : aliases[static_cast<size_t>(r)]) {
                auto it = targets.find(alias);
                if (it == targets.end()) {
                    targets.insert(alias, AliasTarget{group.key, false});
                    // QHash has no dependable iteration order, so first appearance is recorded
                    // separately to keep the output order repeatable.
                    aliasOrder.push_back(alias);
                } else if (it->key != group.key) {
                    // Two different works share this name. Joining by it would mix them, so the
                    // alias is ignored from here on.
                    it->ambiguous = true;
                }
            }
        }
    }
    // The pointer refers to a value inside the hash. It stays valid because nothing is inserted
    // into targets after this point, and it is no longer used once targets is emptied below.
    auto uniqueTarget = [&targets](const QString &alias) -> const QString * {
        const auto it = targets.constFind(alias);
        return it == targets.constEnd() || it->ambiguous ? nullptr : &it->key;
    };

    VodVariantMaps maps;
    std::vector<QString> familyOrder;
    QHash<QString, std::vector<qsizetype>> familyRows;
    auto appendTo = [&](const QString &family, qsizetype row) {
        auto it = familyRows.find(family);
        if (it == familyRows.end()) {
            familyOrder.push_back(family);
            it = familyRows.insert(family, {});
        }
        it->push_back(row);
    };

    for (const Group &group : groups) {
        // The group's own key may itself be an alias with a single target, in which case the rows
        // need not be consulted.
        const QString *target = uniqueTarget(group.key);
        if (!target) {
            bool disagree = false;
            // Otherwise the rows' aliases decide, and all unambiguous ones must agree. An identity
            // group cannot be drawn away here, since its unambiguous aliases lead back to its own
            // key.
            for (qsizetype r : group.rows) {
                for (const QString &alias : aliases[static_cast<size_t>(r)]) {
                    const QString *t = uniqueTarget(alias);
                    if (!t)
                        continue;
                    if (!target) {
                        target = t;
                    } else if (*t != *target) {
                        disagree = true;
                        break;
                    }
                }
                // The inner break leaves only the alias loop, so the row loop has to stop as well.
                if (disagree)
                    break;
            }
            // With conflicting targets the group stays a family of its own rather than joining
            // whichever was seen first.
            if (disagree)
                target = nullptr;
        }
        const QString family = target ? *target : group.key;
        maps.canonical.insert(group.key, family);
        for (qsizetype r : group.rows)
            appendTo(family, r);
    }

    // Lets a lookup by name reach the family directly. Ambiguous aliases get no entry here.
    for (const QString &alias : aliasOrder)
        if (const QString *t = uniqueTarget(alias))
            maps.canonical.insert(alias, *t);

    // A row without a key joins the family of its first unambiguous alias. If it has none, it
    // appears in neither map.
    for (qsizetype r : unkeyed) {
        const QStringList &rowAliases = aliases[static_cast<size_t>(r)];
        const QString *family = nullptr;
        for (const QString &alias : rowAliases) {
            family = uniqueTarget(alias);
            if (family)
                break;
        }
        if (!family)
            continue;
        const QString key = *family;
        appendTo(key, r);
        // Fills gaps only: entries set by groups, by unique aliases or by an earlier row keep
        // their family.
        for (const QString &alias : rowAliases)
            if (!maps.canonical.contains(alias))
                maps.canonical.insert(alias, key);
    }

    // What the grouping read goes before the ids are ranked: a large
    // catalogue's aliases and groups would be held beside the lists.
    std::vector<QStringList>().swap(aliases);
    QHash<QString, AliasTarget>().swap(targets);
    std::vector<QString>().swap(aliasOrder);
    std::vector<Group>().swap(groups);
    QHash<QString, qsizetype>().swap(groupAt);
    std::vector<qsizetype>().swap(unkeyed);

    // Ids per family: distinct (a later row takes an earlier one's place),
    // best first. Each family's list is its own, so they are worked out in
    // ranges on several threads and kept in family order.
    std::vector<QStringList> familyIds(familyOrder.size());
    // A const view, so lookups from several threads only read the hash and cannot detach it.
    const auto &members = std::as_const(familyRows);
    forEachChunk(familyOrder.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f) {
            const auto found = members.constFind(familyOrder[f]);
            if (found == members.constEnd())
                continue;
            const std::vector<qsizetype> &rowsOf = *found;
            // One row needs no ranking, so its id is read straight from the row and the pattern
            // matching is skipped.
            if (rowsOf.size() == 1) {
                familyIds[f] = QStringList{rows[static_cast<size_t>(rowsOf.front())].text(K::id)};
                continue;
            }
            std::vector<SortKey> keys;
            QHash<QString, size_t> byId;
            for (qsizetype r : rowsOf) {
                SortKey key{RowFields(rows[static_cast<size_t>(r)])};
                const auto it = byId.constFind(key.id);
                if (it != byId.constEnd()) {
                    // The later row's data takes over the same slot, so the stored index stays
                    // right. Rows x, y, x leave two keys, with x ranked by its last row.
                    keys[*it] = std::move(key);
                    continue;
                }
                // The size before the append is the index of the new key. The id is copied here,
                // before the next line moves the key away.
                byId.insert(key.id, keys.size());
                keys.push_back(std::move(key));
            }
            std::sort(keys.begin(), keys.end(),
                      [](const SortKey &a, const SortKey &b) { return compareKeys(a, b) < 0; });
            QStringList ids;
            ids.reserve(static_cast<qsizetype>(keys.size()));
            for (const SortKey &key : keys)
                ids.append(key.id);
            familyIds[f] = std::move(ids);
        }
    });
    // The result map is filled on one thread after the parallel ranges, each of which wrote only
    // its own elements.
    for (size_t f = 0; f < familyOrder.size(); ++f)
        maps.families.insert(familyOrder[f], std::move(familyIds[f]));
    return maps;
}

// Picks the route by total row count across all chunks: nothing to do, a single background job, or
// the streamed worker. The chunks are consumed either way.
QCoro::Task<VodVariantMaps> VodVariantIndex::buildChunksInIsolate(std::vector<PackedRows> chunks) {
    size_t total = 0;
    for (const PackedRows &chunk : chunks)
        total += chunk.size();
    if (total == 0)
        co_return VodVariantMaps{};
    const QString label = QStringLiteral("vod-variants");
    if (total >= static_cast<size_t>(kWorkerRows)) {
        // The shared pointer keeps the lambda copyable without copying the rows. Calling it moves
        // the chunks out, so it can do its work only once.
        auto shared = std::make_shared<std::vector<PackedRows>>(std::move(chunks));
        auto streamed = [shared] { return buildChunked(std::move(*shared)); };
        QCoro::Task<VodVariantMaps> building = UiStallWatchdog::span(label, streamed);
        co_return co_await building;
    }
    PackedRows rows;
    rows.reserve(total);
    // Joined into one list because buildPacked has to see all rows together to form families.
    for (PackedRows &chunk : chunks)
        rows.insert(rows.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
    // The job owns its rows, so it does not depend on data held by the caller.
    auto job = [rows = std::move(rows)]() { return buildPacked(rows); };
    QCoro::Task<VodVariantMaps> computing = kivoCompute(std::move(job), label);
    co_return co_await computing;
}

// Not a coroutine itself: it wraps the rows as one chunk and returns the inner task, whose frame
// takes ownership of them.
QCoro::Task<VodVariantMaps> VodVariantIndex::buildInIsolate(PackedRows rows) {
    std::vector<PackedRows> chunks;
    chunks.push_back(std::move(rows));
    return buildChunksInIsolate(std::move(chunks));
}

// Builds directly and returns when done, so the calling thread waits. It suits small lists; large
// ones belong in the asynchronous functions.
VodVariantMaps VodVariantIndex::clusterItems(const std::vector<MediaItem> &items) {
    if (items.empty())
        return {};
    PackedRows rows;
    rows.reserve(items.size());
    for (const MediaItem &item : items)
        rows.push_back(packRow(item));
    return buildPacked(rows);
}

} // namespace kivo
