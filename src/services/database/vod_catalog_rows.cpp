/*
 * Turns on-demand media items into flat rows for the vod_items table and back, and digests lists
 * of such rows. Packing gives fields with a column their own value and gathers the rest into one
 * JSON text; decoding reads the columns first, then that JSON. The two directions share only the
 * column names and the JSON key texts, so a key renamed on one side is lost on the other. Column
 * values of the wrong type raise DecodeError, while an unreadable JSON text counts as empty. The
 * digest covers four columns per row and is fed in row order after the row count.
 */
#include "services/database/vod_catalog_rows.h"

#include "compat/kivo_compute.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/xtream_urls.h"

#include <QCryptographicHash>
#include <array>
#include <nlohmann/json.hpp>

namespace kivo {

const QString VodColumns::id = QStringLiteral("id");
const QString VodColumns::sourceId = QStringLiteral("source_id");
const QString VodColumns::kind = QStringLiteral("kind");
const QString VodColumns::origin = QStringLiteral("origin");
const QString VodColumns::title = QStringLiteral("title");
const QString VodColumns::sortTitle = QStringLiteral("sort_title");
const QString VodColumns::playUrl = QStringLiteral("play_url");
const QString VodColumns::subtitle = QStringLiteral("subtitle");
const QString VodColumns::groupName = QStringLiteral("group_name");
const QString VodColumns::streamId = QStringLiteral("stream_id");
const QString VodColumns::thumbnailUrl = QStringLiteral("thumbnail_url");
const QString VodColumns::posterUrl = QStringLiteral("poster_url");
const QString VodColumns::backdropUrl = QStringLiteral("backdrop_url");
const QString VodColumns::year = QStringLiteral("year");
const QString VodColumns::rating = QStringLiteral("rating");
const QString VodColumns::popularity = QStringLiteral("popularity");
const QString VodColumns::tmdbId = QStringLiteral("tmdb_id");
const QString VodColumns::imdbId = QStringLiteral("imdb_id");
const QString VodColumns::anilistId = QStringLiteral("anilist_id");
const QString VodColumns::tvdbId = QStringLiteral("tvdb_id");
const QString VodColumns::detailsId = QStringLiteral("details_id");
const QString VodColumns::seriesId = QStringLiteral("series_id");
const QString VodColumns::serverItemId = QStringLiteral("server_item_id");
const QString VodColumns::isAdult = QStringLiteral("is_adult");
const QString VodColumns::syncGeneration = QStringLiteral("sync_generation");
const QString VodColumns::extrasJson = QStringLiteral("extras_json");

using C = VodColumns;

// pack() inserts its values in this order, and insertRows() compares a row's keys with this list
// one by one. A row that matches is bound by position through one reused statement; a row in
// another order takes the slower path that goes through sanitize().
const QStringList &VodColumns::packed() {
    static const QStringList keys{C::id,          C::sourceId,    C::kind,         C::origin,    C::title,
                                  C::sortTitle,   C::playUrl,     C::subtitle,     C::groupName, C::streamId,
                                  C::thumbnailUrl, C::posterUrl,  C::backdropUrl,  C::year,      C::rating,
                                  C::popularity,  C::tmdbId,      C::imdbId,       C::anilistId, C::tvdbId,
                                  C::detailsId,   C::seriesId,    C::serverItemId, C::isAdult,   C::extrasJson};
    return keys;
}

const QStringList &VodColumns::all() {
    static const QStringList columns = [] {
        QStringList c = packed();
        // Puts sync_generation just before extras_json, where the table declares it: with 25
        // packed keys it lands at index 24 and extras_json moves to 25. This relies on extras_json
        // staying last in packed().
        c.insert(c.size() - 1, C::syncGeneration);
        return c;
    }();
    return columns;
}

// Exact, case-sensitive match against all 26 names, so "Title" is not a column. sync_generation
// counts as one although packed rows do not carry it.
bool VodColumns::isColumn(QStringView name) {
    for (const QString &c : all()) {
        if (c == name)
            return true;
    }
    return false;
}

namespace {

using nlohmann::ordered_json;

// An invalid QVariant stands for NULL in a row. An optional that holds an empty string stays an
// empty text here, unlike in the extras, where putText() drops it.
QVariant optText(const std::optional<QString> &v) {
    return v ? QVariant(*v) : QVariant();
}
QVariant optInt(const std::optional<std::int64_t> &v) {
    return v ? QVariant(static_cast<qint64>(*v)) : QVariant();
}
QVariant optReal(const std::optional<double> &v) {
    return v ? QVariant(*v) : QVariant();
}

// Absent and empty text are the same for the extras: neither writes a key, so an empty plot comes
// back from decode() as no plot.
bool presentText(const std::optional<QString> &v) {
    return v && !v->isEmpty();
}

void putText(ordered_json &extras, const char *key, const std::optional<QString> &v) {
    if (presentText(v))
        extras[key] = json::toStd(*v);
}
void putList(ordered_json &extras, const char *key, const QStringList &v) {
    if (!v.isEmpty())
        extras[key] = json::textList(v);
}
// Needs a toJson() on the element type; objectsOf() is the reading side and calls fromJson(). An
// empty list writes no key, which reads back as an empty list.
template <typename L> void putObjects(ordered_json &extras, const char *key, const L &list) {
    if (list.isEmpty())
        return;
    ordered_json array = ordered_json::array();
    for (const auto &entry : list)
        array.push_back(entry.toJson());
    extras[key] = std::move(array);
}

// Collects the fields that have no column of their own, plus a second copy of popularity.
// ordered_json keeps keys in insertion order, so equal items give the same text; moving a line
// here changes the stored text but not what decode() finds, since it looks members up by key.
QVariant extrasOf(const MediaItem &item) {
    ordered_json extras = ordered_json::object();
    putText(extras, "plot", item.plot);
    putList(extras, "genres", item.genres);
    putText(extras, "simklId", item.simklId);
    if (item.duration)
        extras["durationMs"] = static_cast<std::int64_t>(item.duration->count());
    if (item.seasonNumber)
        extras["seasonNumber"] = *item.seasonNumber;
    if (item.episodeNumber)
        extras["episodeNumber"] = *item.episodeNumber;
    putText(extras, "channelId", item.channelId);
    putText(extras, "channelName", item.channelName);
    putText(extras, "epgChannelId", item.epgChannelId);
    putList(extras, "audioLanguages", item.audioLanguages);
    putList(extras, "subtitleLanguages", item.subtitleLanguages);
    putObjects(extras, "subtitles", item.subtitles);
    putObjects(extras, "audioTracks", item.audioTracks);
    if (!item.httpHeaders.isEmpty())
        extras["httpHeaders"] = json::stringMap(item.httpHeaders);
    putObjects(extras, "segments", item.segments);
    putText(extras, "trailerUrl", item.trailerUrl);
    putText(extras, "contentRating", item.contentRating);
    putText(extras, "studio", item.studio);
    putText(extras, "originalTitle", item.originalTitle);
    putText(extras, "releaseDate", item.releaseDate);
    putList(extras, "tags", item.tags);
    putText(extras, "resolution", item.resolution);
    putText(extras, "videoCodec", item.videoCodec);
    putText(extras, "audioCodec", item.audioCodec);
    putText(extras, "hdr", item.hdr);
    putText(extras, "torrentFile", item.torrentFile);
    if (item.updatedAt)
        extras["updatedAt"] = json::toStd(item.updatedAt->toIso());
    if (item.popularity)
        extras["popularity"] = *item.popularity;
    // An item with none of these fields stores NULL rather than "{}"; extrasFrom() turns both into
    // an empty object.
    if (extras.empty())
        return QVariant();
    return QVariant(QString::fromStdString(extras.dump()));
}

// Covers a key missing from the row (find() gave no pointer), an invalid variant and a typed null,
// so the column readers treat all three as SQL NULL.
bool isNull(const QVariant *v) {
    return !v || !v->isValid() || v->isNull();
}

// Never returns, so the column readers can go on to use the value after the check without an else
// branch. A text in year, for example, gives "vod_items.year: expected a number".
[[noreturn]] void wrongType(const QString &column, const char *expected) {
    throw DecodeError(QStringLiteral("vod_items.%1: expected %2").arg(column, QLatin1String(expected)));
}

// Text and bool are left out on purpose of the check: a year held as the string "2020" is an error
// for intColumn() and realColumn(), not something to convert.
bool isNumber(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Text or null; any other kind fails.
std::optional<QString> textColumn(const PackedRow &row, const QString &column) {
    const QVariant *v = row.find(column);
    if (isNull(v))
        return std::nullopt;
    if (v->typeId() != QMetaType::QString)
        wrongType(column, "text");
    return v->toString();
}

std::optional<std::int64_t> intColumn(const PackedRow &row, const QString &column) {
    const QVariant *v = row.find(column);
    if (isNull(v))
        return std::nullopt;
    if (!isNumber(*v))
        wrongType(column, "a number");
    // A floating value loses its fraction through the cast, towards zero: 2019.9 gives 2019 and
    // -1.5 gives -1.
    if (v->typeId() == QMetaType::Double || v->typeId() == QMetaType::Float)
        return static_cast<std::int64_t>(v->toDouble());
    return v->toLongLong();
}

// Integers are accepted too and widened, so a rating held as 8 reads as 8.0.
std::optional<double> realColumn(const PackedRow &row, const QString &column) {
    const QVariant *v = row.find(column);
    if (isNull(v))
        return std::nullopt;
    if (!isNumber(*v))
        wrongType(column, "a number");
    return v->toDouble();
}

// Tolerant where the column readers are strict: a missing, non-text, empty, malformed or
// non-object value gives an empty object, so the row still decodes from its columns.
ordered_json extrasFrom(const PackedRow &row) {
    const QVariant *v = row.find(C::extrasJson);
    if (isNull(v) || v->typeId() != QMetaType::QString)
        return ordered_json::object();
    const QString text = v->toString();
    if (text.isEmpty())
        return ordered_json::object();
    // The last argument turns parse exceptions off; malformed text then gives a discarded value,
    // which the next check catches.
    ordered_json parsed = ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return ordered_json::object();
    return parsed;
}

// Gives a reference into `extras`, or to one shared null when the key is absent, so `extras` must
// outlive the result. find() is used because operator[] on a const object requires the key to
// exist.
const ordered_json &member(const ordered_json &extras, const char *key) {
    static const ordered_json null;
    const auto it = extras.find(key);
    return it == extras.end() ? null : *it;
}

// Anything but an array gives an empty list, and elements that are not objects are skipped, so the
// result can be shorter than the stored array.
template <typename T> QList<T> objectsOf(const ordered_json &value) {
    QList<T> out;
    if (!value.is_array())
        return out;
    for (const auto &element : value) {
        if (element.is_object())
            out.append(T::fromJson(element));
    }
    return out;
}

// Headers come out in the order of the stored text, because ordered_json does not sort its keys.
StringMap headersOf(const ordered_json &value) {
    StringMap out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        out.append({QString::fromStdString(it.key()), json::textFormOrEmpty(it.value())});
    return out;
}

// Adds one row to a running digest, for example "|7|Dune|null|881" for id 7, title Dune, no group
// and stream 881. A missing key and a null value feed the same "null". A change in any other
// column, such as play_url or poster_url, leaves the digest as it was.
void feedRow(QCryptographicHash &hash, const PackedRow &row) {
    QString piece;
    for (const QString *key : {&C::id, &C::title, &C::groupName, &C::streamId}) {
        piece += QLatin1Char('|');
        const QVariant *v = row.find(*key);
        piece += isNull(v) ? QStringLiteral("null") : packedValueText(*v);
    }
    hash.addData(piece.toUtf8());
}

// The kind names, one string each shared by every row.
const QString &kindName(MediaKind kind) {
    // Built on the first call. Slot i holds the name of the kind that at(i) gives, while the
    // lookup below uses the enum's numeric value as index, so the kinds must be numbered from 0
    // without gaps, in the order of that table.
    static const auto names = [] {
        std::array<QString, kMediaKindNames.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = QString(kMediaKindNames.name(kMediaKindNames.at(i)));
        return out;
    }();
    return names[static_cast<std::size_t>(kind)];
}

} // namespace

// The result is stored with the row, so a change to the ranking or display title rules reaches
// existing rows only when they are packed and written again.
QString VodRows::sortTitle(const MediaItem &item) {
    return IptvSearchQuery::rankTitle(item, &VodGrouping::displayTitle);
}

PackedRow VodRows::pack(const MediaItem &item, const std::optional<QString> &fallbackSourceId) {
    QString source = item.sourceId ? item.sourceId->trimmed() : QString();
    // A source id of blanks alone is empty after trimming and also takes the fallback: "  " with
    // fallback "src1" stores "src1". The fallback itself is not trimmed. Without one the value is
    // "", as the column is NOT NULL.
    if (source.isEmpty())
        source = fallbackSourceId.value_or(QString());
    PackedRow row;
    row.reserve(25);
    // Keep these inserts in the order of packed(), one for each of its keys; a new column has to
    // be added in both places, or rows lose the positional insert in insertRows().
    row.insertNew(C::id, item.id);
    row.insertNew(C::sourceId, source);
    row.insertNew(C::kind, kindName(item.kind));
    row.insertNew(C::origin, mediaOriginName(item.origin));
    row.insertNew(C::title, item.title);
    row.insertNew(C::sortTitle, sortTitle(item));
    row.insertNew(C::playUrl, item.playUrl);
    // Absent optional fields still insert their key, with a null value, so the row has its 25
    // entries whatever the item holds.
    row.insertNew(C::subtitle, optText(item.subtitle));
    row.insertNew(C::groupName, optText(item.group));
    row.insertNew(C::streamId, optText(item.streamId));
    row.insertNew(C::thumbnailUrl, optText(item.thumbnailUrl));
    row.insertNew(C::posterUrl, optText(item.posterUrl));
    row.insertNew(C::backdropUrl, optText(item.backdropUrl));
    row.insertNew(C::year, optInt(item.year));
    row.insertNew(C::rating, optReal(item.rating));
    row.insertNew(C::popularity, optReal(item.popularity));
    row.insertNew(C::tmdbId, optInt(item.tmdbId));
    row.insertNew(C::imdbId, optText(item.imdbId));
    row.insertNew(C::anilistId, optInt(item.anilistId));
    row.insertNew(C::tvdbId, optInt(item.tvdbId));
    row.insertNew(C::detailsId, optText(item.detailsId));
    row.insertNew(C::seriesId, optText(item.seriesId));
    row.insertNew(C::serverItemId, optText(item.serverItemId));
    // Stored as an integer and not as a bool, because decode() reads it with intColumn(), and
    // isNumber() rejects a bool variant.
    row.insertNew(C::isAdult, qint64(item.isAdult ? 1 : 0));
    row.insertNew(C::extrasJson, extrasOf(item));
    return row;
}

// The reverse of pack(), except that sort_title is not read: it is derived from the item and
// worked out anew when the item is packed.
MediaItem VodRows::decode(const PackedRow &row) {
    const ordered_json extras = extrasFrom(row);
    MediaItem item;
    const QString originText = textColumn(row, C::origin).value_or(QString());
    // A missing, null or empty origin means iptvXtream, while a text that names no known origin
    // means url. The difference matters below, where the origin decides how the play URL is
    // treated.
    item.origin = kMediaOriginNames.fromName(originText).value_or(originText.isEmpty() ? MediaOrigin::iptvXtream
                                                                                        : MediaOrigin::url);
    // Both a null kind and an unknown name end up as vod, so an unfamiliar kind does not fail the
    // row.
    const QString kindText = textColumn(row, C::kind).value_or(QStringLiteral("vod"));
    item.kind = kMediaKindNames.fromName(kindText, MediaKind::vod);
    item.playUrl = row.text(C::playUrl);
    // Depends on the origin decoded above, so that step has to come first. For this origin the
    // item's URL can differ from the one stored in the row.
    if (item.origin == MediaOrigin::iptvXtream)
        item.playUrl = stripXtreamCredentials(item.playUrl);
    item.id = row.text(C::id);
    item.title = row.text(C::title);
    item.subtitle = textColumn(row, C::subtitle);
    item.thumbnailUrl = textColumn(row, C::thumbnailUrl);
    item.posterUrl = textColumn(row, C::posterUrl);
    item.backdropUrl = textColumn(row, C::backdropUrl);
    item.group = textColumn(row, C::groupName);
    item.streamId = textColumn(row, C::streamId);
    item.imdbId = textColumn(row, C::imdbId);
    item.detailsId = textColumn(row, C::detailsId);
    item.seriesId = textColumn(row, C::seriesId);
    item.year = intColumn(row, C::year);
    item.tmdbId = intColumn(row, C::tmdbId);
    item.anilistId = intColumn(row, C::anilistId);
    item.tvdbId = intColumn(row, C::tvdbId);
    item.rating = realColumn(row, C::rating);
    const QString source = textColumn(row, C::sourceId).value_or(QString());
    // pack() writes "" for an item with no source, and this turns it back into an unset optional
    // instead of an empty id.
    if (!source.isEmpty())
        item.sourceId = source;
    // A server item id of blanks alone counts as absent, and a kept one loses its outer blanks.
    const QString server = textColumn(row, C::serverItemId).value_or(QString()).trimmed();
    if (!server.isEmpty())
        item.serverItemId = server;
    // Null reads as not adult, and any non-zero number as adult.
    item.isAdult = intColumn(row, C::isAdult).value_or(0) != 0;
    item.popularity = realColumn(row, C::popularity);
    // The column wins; the copy in the extras is used only when the column is null or missing from
    // the row.
    if (!item.popularity)
        item.popularity = json::readOptReal(member(extras, "popularity"), "popularity");

    item.plot = json::readOptText(member(extras, "plot"), "plot");
    item.simklId = json::readOptText(member(extras, "simklId"), "simklId");
    item.channelId = json::readOptText(member(extras, "channelId"), "channelId");
    item.channelName = json::readOptText(member(extras, "channelName"), "channelName");
    item.epgChannelId = json::readOptText(member(extras, "epgChannelId"), "epgChannelId");
    item.torrentFile = json::readOptText(member(extras, "torrentFile"), "torrentFile");
    item.trailerUrl = json::readOptText(member(extras, "trailerUrl"), "trailerUrl");
    item.contentRating = json::readOptText(member(extras, "contentRating"), "contentRating");
    item.studio = json::readOptText(member(extras, "studio"), "studio");
    item.originalTitle = json::readOptText(member(extras, "originalTitle"), "originalTitle");
    item.releaseDate = json::readOptText(member(extras, "releaseDate"), "releaseDate");
    item.resolution = json::readOptText(member(extras, "resolution"), "resolution");
    item.videoCodec = json::readOptText(member(extras, "videoCodec"), "videoCodec");
    item.audioCodec = json::readOptText(member(extras, "audioCodec"), "audioCodec");
    item.hdr = json::readOptText(member(extras, "hdr"), "hdr");
    // Stored as a whole number of milliseconds: 5400000 reads back as 90 minutes. Zero is still a
    // present duration; only a missing value leaves it unset.
    if (const auto ms = json::readOptInt(member(extras, "durationMs"), "durationMs"))
        item.duration = std::chrono::milliseconds(*ms);
    item.seasonNumber = json::readOptInt(member(extras, "seasonNumber"), "seasonNumber");
    item.episodeNumber = json::readOptInt(member(extras, "episodeNumber"), "episodeNumber");
    item.genres = json::readTextFormList(member(extras, "genres"), "genres");
    item.audioLanguages = json::readTextFormList(member(extras, "audioLanguages"), "audioLanguages");
    item.subtitleLanguages = json::readTextFormList(member(extras, "subtitleLanguages"), "subtitleLanguages");
    item.tags = json::readTextFormList(member(extras, "tags"), "tags");
    item.subtitles = objectsOf<ExternalSubtitle>(member(extras, "subtitles"));
    item.audioTracks = objectsOf<ExternalAudio>(member(extras, "audioTracks"));
    item.httpHeaders = headersOf(member(extras, "httpHeaders"));
    item.updatedAt = json::readOptDateLenient(member(extras, "updatedAt"), "updatedAt");
    return item;
}

// Looks for a foreign key first, so a row with none is returned without being rebuilt.
// insertRows() relies on this to keep unknown names out of its SQL column list.
PackedRow VodRows::sanitize(const PackedRow &row) {
    bool clean = true;
    for (const auto &entry : row.entries()) {
        if (!VodColumns::isColumn(entry.first)) {
            clean = false;
            break;
        }
    }
    if (clean)
        return row;
    PackedRow out;
    for (const auto &entry : row.entries()) {
        if (VodColumns::isColumn(entry.first))
            out.insertNew(entry.first, entry.second);
    }
    // Empty when no key was a column; insertRows() skips such a row. For keys id, foo, title the
    // result holds id and title.
    return out;
}

// Goes through the same class as callers that feed rows one at a time, so both ways give equal
// digests for the same rows in the same order.
QString VodRows::contentFingerprint(const PackedRows &rows) {
    VodRowsFingerprint digest(static_cast<qint64>(rows.size()));
    for (const PackedRow &row : rows)
        digest.add(row);
    return digest.result();
}

// The count is hashed ahead of the rows, as decimal text, so it must be known before the first
// add(). It is not checked against the number of add() calls, and a wrong count gives a different
// digest.
VodRowsFingerprint::VodRowsFingerprint(qint64 count) : m_empty(count == 0) {
    m_hash.addData(QByteArray::number(count));
}

void VodRowsFingerprint::add(const PackedRow &row) {
    feedRow(m_hash, row);
}

// Emptiness comes from the count given at construction, not from the rows added. The "0" is also
// what emptySource() stores as a source's fingerprint, so an emptied source and an empty list
// compare equal.
QString VodRowsFingerprint::result() {
    return m_empty ? QStringLiteral("0") : QString::fromLatin1(m_hash.result().toHex());
}

QCoro::Task<QString> VodRows::contentFingerprintAsync(const PackedRows &rows) {
    // Short lists are hashed at once on the calling thread: 399 rows stay here, 400 go to a
    // worker. The digest is the same either way.
    if (rows.size() < 400)
        co_return contentFingerprint(rows);
    // Only a pointer goes to the worker, so the rows are not copied but read in place. The
    // reference parameter does not extend the list's life either: a temporary list would be gone
    // while the task is suspended.
    const PackedRows *held = &rows;
    QCoro::Task<QString> hashing =
        kivoCompute([held] { return contentFingerprint(*held); }, QStringLiteral("vod-fingerprint"));
    co_return co_await hashing;
}

} // namespace kivo
