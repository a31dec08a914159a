// Short guide of one channel and the live, episode, catch-up and timeshift
// addresses of the Xtream client.
#include "services/iptv/xtream/xtream_client.h"

#include "core/json_read.h"
#include "core/uri.h"
#include "services/iptv/xtream/xtream_client_detail.h"

#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

using namespace xtream_detail;

namespace {

// Epoch seconds of 0001-01-01 and milliseconds of 9999-12-31T23:59:59.999:
// counts outside them are not times.
constexpr qint64 kMinEpochSeconds = -62'135'596'800;
constexpr qint64 kMaxEpochMs = 253'402'300'799'999;
// Counts up to and including this are read as seconds, larger ones as milliseconds: 1'700'000'000
// and 1'700'000'000'000 give the same instant in 2023.
constexpr qint64 kSecondsLimit = 1'000'000'000'000;

// Negative counts fall below the limit too, so times before 1970 can be given in seconds only.
std::optional<DateTime> fromEpochCount(qint64 count) {
    if (count <= kSecondsLimit) {
        // Tested before the multiplication, which could otherwise overflow for a very negative
        // count; at the upper end 10^12 * 10^6 still fits in qint64.
        if (count < kMinEpochSeconds)
            return std::nullopt;
        return DateTime::fromUsSinceEpoch(count * 1'000'000);
    }
    if (count > kMaxEpochMs)
        return std::nullopt;
    return DateTime::fromMsSinceEpoch(count);
}

// Tests the shape only: a length divisible by 4, the standard or URL-safe alphabet, and at most
// two "=" at the end. Plain words such as "News" pass as well, so decodeXtreamText has to test the
// decoded bytes too. Empty text passes; the caller rules it out first.
bool isBase64Text(const QString &text) {
    if (text.size() % 4 != 0)
        return false;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('=')) {
            ++padding;
            continue;
        }
        // Once a "=" was seen nothing but "=" may follow, so "QQ=A" is refused.
        if (padding > 0)
            return false;
        const bool alphabet = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                              (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                              c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!alphabet)
            return false;
    }
    return padding <= 2;
}

// The weights are powers of two, so an archive (4) outranks a description and an image together (2
// + 1 = 3).
int score(const EpgProgram &program) {
    int value = 0;
    if (program.hasArchive)
        value += 4;
    if (program.description && !program.description->trimmed().isEmpty())
        value += 2;
    if (program.imageUrl && !program.imageUrl->isEmpty())
        value += 1;
    return value;
}

// The sort is stable: programmes with equal starts keep the order in which they were added.
void sortByStart(QList<EpgProgram> &programs) {
    std::stable_sort(programs.begin(), programs.end(),
                     [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
}

// Makes a programme from one listing, or nothing when either its start or its end can't be read.
std::optional<EpgProgram> programFrom(const Json &entry, const QString &streamId) {
    const auto timeOf = [&entry](const char *primary, const char *fallback) {
        const Json *value = json::find(entry, primary);
        // The fallback is used only when the first member is absent or null; one that is present
        // but unreadable doesn't lead to it.
        if (!value || value->is_null())
            value = json::find(entry, fallback);
        return value ? XtreamClient::parseEpgTime(*value) : std::nullopt;
    };
    const std::optional<DateTime> start = timeOf("start_timestamp", "start");
    const std::optional<DateTime> end = timeOf("stop_timestamp", "end");
    if (!start || !end)
        return std::nullopt;
    EpgProgram program;
    const QString channel = textOf(entry, "channel_id").value_or(QString()).trimmed();
    // A blank channel_id is replaced by the id the guide was asked for, so the programme still
    // belongs to a channel.
    program.channelId = channel.isEmpty() ? streamId : channel;
    // The default title survives the decoding unchanged: "Program" has 7 characters, which is no
    // multiple of 4, so it isn't taken for Base64. An empty title that is present stays empty.
    program.title =
        XtreamClient::decodeXtreamText(textOf(entry, "title").value_or(QStringLiteral("Program")));
    // This is set even when the panel sends no description, so readers must test for empty text as
    // well as for a missing value, as score does.
    program.description = XtreamClient::decodeXtreamText(textOf(entry, "description").value_or(QString()));
    program.imageUrl =
        XtreamClient::firstNonEmptyString({json::find(entry, "stream_icon"), json::find(entry, "cover"),
                                           json::find(entry, "image"), json::find(entry, "movie_image")});
    program.catchupId = textOf(entry, "id");
    const Json *archive = json::find(entry, "has_archive");
    program.hasArchive = archive && XtreamRows::truthy(*archive);
    program.start = start->toUtc();
    program.end = end->toUtc();
    return program;
}

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Builds a new address from the scheme, the host and a port other than the default one. The query
// of the old address is left behind, which matters for the timeshift.php form, whose credentials
// are there. The segments must already be percent-encoded.
QString originWithPath(const Uri &uri, const QStringList &segments) {
    Uri out;
    out.setScheme(uri.scheme());
    out.setHost(uri.host());
    if (uri.port() && uri.port() != Uri::defaultPort(uri.scheme()))
        out.setPort(uri.port());
    out.setRawPathSegments(segments, true);
    return out.toString();
}

// Gives the value of the first item with this exact name. An absent key and an empty value both
// give empty text; `present` tells them apart.
QString queryValue(const QList<QPair<QString, QString>> &items, const QString &key, bool *present = nullptr) {
    for (const auto &[name, value] : items) {
        if (name == key) {
            if (present)
                *present = true;
            return value;
        }
    }
    if (present)
        *present = false;
    return {};
}

// One guide answer: nothing for an error status or without "epg_listings".
QCoro::Task<QList<EpgProgram>> loadGuide(std::shared_ptr<HttpClient> http, IptvSource source,
                                         QString streamId, XtreamQuery query, WorkPriority priority) {
    QCoro::Task<HttpResult> fetching = get(http, mainPlayerApi(source, query), priority);
    const HttpResult result = co_await fetching;
    QList<EpgProgram> programs;
    // An error status counts as an empty guide, while a failed request or an undecodable answer
    // throws through to the caller.
    if (result.status >= 400)
        co_return programs;
    co_return xtreamGuideFrom(parseJson(answerText(result)), streamId);
}

// Asks for the short guide first and for the table only when needed, one after the other. The
// parameters are taken by value because the coroutine goes on using them after its caller has
// returned.
QCoro::Task<QList<EpgProgram>> channelGuide(std::shared_ptr<HttpClient> http, IptvSource source,
                                            bool hasCatchup, QString streamId, WorkPriority priority) {
    const XtreamQuery shortQuery{{QStringLiteral("action"), QStringLiteral("get_short_epg")},
                                 {QStringLiteral("stream_id"), streamId},
                                 {QStringLiteral("limit"), QStringLiteral("24")}};
    const XtreamQuery tableQuery{{QStringLiteral("action"), QStringLiteral("get_simple_data_table")},
                                 {QStringLiteral("stream_id"), streamId}};
    QCoro::Task<QList<EpgProgram>> loadingShort = loadGuide(http, source, streamId, shortQuery, priority);
    QList<EpgProgram> shortGuide = co_await loadingShort;
    // Without catch-up a short guide with entries is enough, which saves the second request.
    if (!hasCatchup && !shortGuide.isEmpty())
        co_return shortGuide;
    QCoro::Task<QList<EpgProgram>> loadingTable = loadGuide(http, source, streamId, tableQuery, priority);
    QList<EpgProgram> table = co_await loadingTable;
    if (table.isEmpty())
        co_return shortGuide;
    // A channel without catch-up gets here only with an empty short guide, so in both cases there
    // is nothing to merge and the table is returned as it is.
    if (!hasCatchup || shortGuide.isEmpty())
        co_return table;
    co_return XtreamClient::mergeEpgPrograms(shortGuide, table);
}

} // namespace

QList<EpgProgram> xtreamGuideFrom(const Json &answer, const QString &streamId) {
    QList<EpgProgram> programs;
    const Json *listings = json::find(answer, "epg_listings");
    if (!listings || !listings->is_array())
        return programs;
    for (const Json &entry : *listings) {
        // The members are looked up by name, so an entry that is not an object is passed over
        // without losing the rest of the list.
        if (!entry.is_object())
            continue;
        if (std::optional<EpgProgram> program = programFrom(entry, streamId))
            programs.append(std::move(*program));
    }
    // channelGuide may return this list without merging it, so the order by start has to be made
    // here.
    sortByStart(programs);
    return programs;
}

QCoro::Task<QList<EpgProgram>> XtreamClient::fetchChannelEpg(IptvSource source, bool hasCatchup,
                                                             QString streamId, WorkPriority priority) {
    // Not a coroutine itself: it hands a copy of the shared HTTP client to channelGuide, so the
    // running requests keep that client alive and don't refer to this object.
    return channelGuide(m_http, std::move(source), hasCatchup, std::move(streamId), priority);
}

QList<EpgProgram> XtreamClient::mergeEpgPrograms(const QList<EpgProgram> &shortGuide,
                                                 const QList<EpgProgram> &table) {
    QList<EpgProgram> kept;
    // Maps a programme's key to its index in `kept`. Appending and replacing in place leave the
    // indexes valid; sorting would not, so it comes after the last add.
    QHash<QString, qsizetype> positions;
    const auto add = [&](const EpgProgram &program) {
        // The start is compared as an instant, whatever its zone, and the title without regard to
        // case: "News" and "NEWS" at one start are one programme, while "News" at two starts stays
        // two.
        const QString key = QString::number(program.start.toUtc().msSinceEpoch()) + QLatin1Char('|') +
                            program.title.toLower();
        const auto position = positions.constFind(key);
        if (position == positions.constEnd()) {
            positions.insert(key, kept.size());
            kept.append(program);
        } else if (&richerEpgProgram(kept[*position], program) == &program) {
            // richerEpgProgram returns a reference to one of its arguments, so comparing addresses
            // tells which one won. The winner replaces the whole entry; fields of the two are not
            // combined.
            kept[*position] = program;
        }
    };
    // The table goes first because a tie keeps the entry already there. A short guide entry with
    // description and image (3) loses to a table entry with an archive (4) but replaces one with a
    // description only (2).
    for (const EpgProgram &program : table)
        add(program);
    for (const EpgProgram &program : shortGuide)
        add(program);
    sortByStart(kept);
    return kept;
}

const EpgProgram &XtreamClient::richerEpgProgram(const EpgProgram &kept, const EpgProgram &candidate) {
    return score(candidate) > score(kept) ? candidate : kept;
}

// Gives the trimmed input back whenever a step of the decoding fails, so plain titles pass
// through: "SGVsbG8=" becomes "Hello", "Evening news" stays.
QString XtreamClient::decodeXtreamText(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !isBase64Text(trimmed))
        return trimmed;
    QString standard = trimmed;
    // The URL-safe characters are turned into the standard ones, as the decoder is called for the
    // standard alphabet.
    standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(standard.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return trimmed;
    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(*bytes);
    // This keeps plain words that look like Base64: "News" decodes to the bytes 35 EC 2C, which
    // are not valid UTF-8, so "News" itself is returned.
    if (utf8.hasError())
        return trimmed;
    return decoded.trimmed();
}

std::optional<QString> XtreamClient::firstNonEmptyString(const QList<const Json *> &values) {
    for (const Json *value : values) {
        // Null pointers are allowed, so results of json::find can be passed without a test.
        if (!value || value->is_null())
            continue;
        const QString text = json::textForm(*value).trimmed();
        if (!text.isEmpty() && text.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
            return text;
    }
    return std::nullopt;
}

std::optional<DateTime> XtreamClient::parseEpgTime(const Json &value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer()) {
        // An unsigned value may exceed the range of qint64 and would turn negative in the
        // conversion below, so it is compared in its own type first.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxEpochMs))
            return std::nullopt;
        return fromEpochCount(value.get<qint64>());
    }
    if (value.is_number()) {
        // The fraction is dropped, and the range is tested before the cast because converting a
        // double that qint64 can't hold is undefined.
        const double number = std::trunc(value.get<double>());
        if (!std::isfinite(number) || number < double(kMinEpochSeconds) || number > double(kMaxEpochMs))
            return std::nullopt;
        return fromEpochCount(static_cast<qint64>(number));
    }
    QString text = json::textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isInteger = false;
    // Text that is a whole number is taken as a count, so "1700000000" reads the same as the JSON
    // number, and digits alone are never read as a date.
    const qint64 count = text.toLongLong(&isInteger);
    if (isInteger)
        return fromEpochCount(count);
    // Turns "2024-05-01 20:00:00" into the ISO form "2024-05-01T20:00:00"; only the first blank is
    // replaced.
    if (!text.contains(QLatin1Char('T'))) {
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        if (space >= 0)
            text[space] = QLatin1Char('T');
    }
    // The form with "Z" is tried first so that a text without a zone counts as UTC. Trying the
    // bare text first would leave the choice of zone to parseIso; it is the second attempt, for
    // texts that bring their own zone.
    if (std::optional<DateTime> utc = DateTime::parseIso(QString(text + QLatin1Char('Z'))))
        return utc->toUtc();
    if (std::optional<DateTime> zoned = DateTime::parseIso(text))
        return zoned->toUtc();
    return std::nullopt;
}

// The credentials are encoded so that a "/" in a password can't split the path; streamId goes in
// as given.
QString XtreamClient::liveStreamUrl(const IptvSource &source, const QString &streamId) {
    return mainBase(source) + QStringLiteral("/live/") + Uri::encodeComponent(usernameOf(source)) +
           QLatin1Char('/') + Uri::encodeComponent(passwordOf(source)) + QLatin1Char('/') + streamId +
           QStringLiteral(".ts");
}

QString XtreamClient::seriesEpisodeUrl(const QString &episodeId, const QString &containerExtension,
                                       const IptvSource &source) {
    QString extension = containerExtension;
    // Dots are removed because one is added below: both "mkv" and ".mkv" end up as ".mkv".
    extension.remove(QLatin1Char('.'));
    return mainBase(source) + QStringLiteral("/series/") + Uri::encodeComponent(usernameOf(source)) +
           QLatin1Char('/') + Uri::encodeComponent(passwordOf(source)) + QLatin1Char('/') + episodeId +
           QLatin1Char('.') + extension;
}

QString XtreamClient::formatStart(const DateTime &start, XtreamStartFormat format) {
    // The fields are in the zone `start` carries, so the caller picks UTC or local time by
    // converting first. 20:05:09 on 1 May 2024 gives "2024-05-01:20-05", "2024-05-01:20:05" or
    // "2024-05-01 20:05:09".
    const DateTime::Fields f = start.fields();
    const QString date =
        QString::number(f.year) + QLatin1Char('-') + twoDigits(f.month) + QLatin1Char('-') + twoDigits(f.day);
    switch (format) {
    case XtreamStartFormat::dashed:
        return date + QLatin1Char(':') + twoDigits(f.hour) + QLatin1Char('-') + twoDigits(f.minute);
    case XtreamStartFormat::dashedColonTime:
        return date + QLatin1Char(':') + twoDigits(f.hour) + QLatin1Char(':') + twoDigits(f.minute);
    case XtreamStartFormat::epgWall:
        break;
    }
    return date + QLatin1Char(' ') + twoDigits(f.hour) + QLatin1Char(':') + twoDigits(f.minute) +
           QLatin1Char(':') + twoDigits(f.second);
}

QStringList XtreamClient::catchupUrlCandidates(std::chrono::milliseconds duration, const IptvSource &source,
                                               const DateTime &start, const QString &streamId) {
    QStringList bases{mainBase(source)};
    // Normalised before the comparison, so an alternate that differs from the main base only by a
    // trailing "/" adds no second round of addresses.
    const QString alternate = normalizeBase(source.alternateServerUrl.value_or(QString()).trimmed());
    if (!alternate.isEmpty() && alternate != bases.front())
        bases.append(alternate);

    const QString username = usernameOf(source);
    const QString password = passwordOf(source);
    // Whole minutes, rounded down and then held within 1 to 240: 30 seconds give 1, 90 minutes
    // give 90 and 5 hours give 240.
    const QString minutes = QString::number(
        std::clamp<qint64>(std::chrono::duration_cast<std::chrono::minutes>(duration).count(), 1, 240));

    const DateTime utc = start.toUtc();
    const DateTime local = start.toLocal();
    QStringList starts{formatStart(utc, XtreamStartFormat::dashed),
                       formatStart(utc, XtreamStartFormat::dashedColonTime),
                       formatStart(utc, XtreamStartFormat::epgWall)};
    for (const XtreamStartFormat format : {XtreamStartFormat::dashed, XtreamStartFormat::epgWall}) {
        const QString localText = formatStart(local, format);
        // Where local time equals UTC the texts match and three starts remain, 9 addresses per
        // base; otherwise there are five starts and 15 addresses per base.
        if (localText != formatStart(utc, format))
            starts.append(localText);
    }

    const QString pathCredentials =
        Uri::encodeComponent(username) + QLatin1Char('/') + Uri::encodeComponent(password) + QLatin1Char('/');
    QStringList candidates;
    const auto add = [&candidates](const QString &url) {
        if (!candidates.contains(url))
            candidates.append(url);
    };
    for (const QString &base : bases) {
        for (const QString &startText : starts) {
            // liveUrlFromTimeshift counts on this order of segments after "timeshift": user name,
            // password, minutes, start, file. A change here has to be made there as well.
            const QString path = base + QStringLiteral("/timeshift/") + pathCredentials + minutes +
                                 QLatin1Char('/') + Uri::encodeComponent(startText) + QLatin1Char('/') +
                                 streamId;
            add(path + QStringLiteral(".m3u8"));
            add(base + QStringLiteral("/streaming/timeshift.php?") +
                formQuery({{QStringLiteral("username"), username},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("stream"), streamId},
                           {QStringLiteral("start"), startText},
                           {QStringLiteral("duration"), minutes}}));
            add(path + QStringLiteral(".ts"));
        }
    }
    return candidates;
}

QString XtreamClient::catchupUrl(std::chrono::milliseconds duration, const IptvSource &source,
                                 const DateTime &start, const QString &streamId) {
    const QStringList candidates = catchupUrlCandidates(duration, source, start, streamId);
    for (const QString &candidate : candidates) {
        if (!candidate.toLower().contains(QLatin1String(".m3u8")))
            return candidate;
    }
    // Reached only when every address contains ".m3u8" somewhere, for instance in the user name.
    // The list has at least one base and three starts, so front() is valid.
    return candidates.front();
}

std::optional<QString> XtreamClient::liveUrlFromTimeshift(const QString &url) {
    const std::optional<Uri> uri = Uri::parse(url);
    if (!uri || uri->scheme().isEmpty() || uri->host().isEmpty())
        return std::nullopt;
    // The decoded segments serve for comparing names and the raw ones for building the result, so
    // parts that are copied keep their encoding.
    const QStringList raw = uri->rawPathSegments();
    const QStringList decoded = uri->pathSegments();

    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (decoded[i].compare(QLatin1String("timeshift.php"), Qt::CaseInsensitive) != 0)
            continue;
        // From here on the address is treated as the timeshift.php form for good: without a stream
        // the answer is nothing, and the path form is not tried.
        const QList<QPair<QString, QString>> items = uri->queryItems();
        const QString stream = queryValue(items, QStringLiteral("stream")).trimmed();
        if (stream.isEmpty())
            return std::nullopt;
        // Segments before the script are kept, less a closing "streaming":
        // "tv/streaming/timeshift.php" with stream 12 leads to "tv/live/", the credentials and
        // "12.ts".
        QStringList segments = raw.mid(0, i);
        if (!segments.isEmpty() &&
            Uri::decode(segments.back()).compare(QLatin1String("streaming"), Qt::CaseInsensitive) == 0)
            segments.removeLast();
        segments.append(QStringLiteral("live"));
        bool hasUser = false;
        bool hasPassword = false;
        const QString username = queryValue(items, QStringLiteral("username"), &hasUser);
        const QString password = queryValue(items, QStringLiteral("password"), &hasPassword);
        // The credentials go in only as a pair; an empty value still counts as present.
        if (hasUser && hasPassword)
            segments << Uri::encodeComponent(username) << Uri::encodeComponent(password);
        segments.append(Uri::encodeComponent(stream) + QStringLiteral(".ts"));
        return originWithPath(*uri, segments);
    }

    const qsizetype at = decoded.indexOf(QStringLiteral("timeshift"));
    if (at < 0)
        return std::nullopt;
    // A segment counts as the file when it exists and contains a dot.
    const auto fileAt = [&raw](qsizetype index) {
        return index < raw.size() && raw[index].contains(QLatin1Char('.'));
    };
    QStringList credentials;
    QString file;
    // The long layout is tried first, as it is the one with credentials: in
    // "timeshift/u/p/90/start/12.ts" the file is 5 places on. The short one,
    // "timeshift/90/start/12.ts", has it 3 places on and gives an address without credentials.
    if (fileAt(at + 5)) {
        file = raw[at + 5];
        credentials << raw[at + 1] << raw[at + 2];
    } else if (fileAt(at + 3)) {
        file = raw[at + 3];
    } else {
        return std::nullopt;
    }
    // fileAt made sure there is a dot. The id ends at the first dot and the extension starts after
    // the last one, so "12.m3u8" gives 12 and "m3u8"; a name that begins with a dot has no id and
    // gives nothing.
    const QString stream = file.left(file.indexOf(QLatin1Char('.')));
    if (stream.isEmpty())
        return std::nullopt;
    const QString extension = file.mid(file.lastIndexOf(QLatin1Char('.')) + 1);
    QStringList segments = raw.mid(0, at);
    segments.append(QStringLiteral("live"));
    // These are raw segments, already encoded, so unlike the query values above they must not be
    // encoded again.
    segments.append(credentials);
    segments.append(stream + QLatin1Char('.') + extension);
    return originWithPath(*uri, segments);
}

} // namespace kivo
