/*
 * Brings search text and media items into one folded form, so that queries can be compared with
 * them by plain substring tests. normalize makes that form, tokens cuts a query into words, and
 * hayForItem joins an item's fields into a single text with the title in front. scoreItem adds up
 * how early the words occur and raises the score for hits on numeric ids; relevance turns this
 * into a rank where lower is better. The flat list functions apply a simpler all-words test to
 * pairs of id and text, which must already be folded like the tokens.
 */
#include "services/iptv/iptv_search_query.h"

#include "compat/kivo_compute.h"

#include "services/iptv/channel_quality.h"
#include "core/text_patterns.h"

#include <QRegularExpression>
#include <array>

namespace kivo {
namespace {

// ECMAScript white space.
bool isBlank(char16_t c) {
    switch (c) {
    case 0x09:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x20:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
    case 0xfeff:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200a;
    }
}

// These characters separate words just as blanks do. Apostrophes and ampersands are not among them
// and stay in normalised text.
bool isSearchPunct(char16_t c) {
    switch (c) {
    case '|':
    case '_':
    case '-':
    case '(':
    case ')':
    case '[':
    case ']':
    case '.':
    case ',':
    case ':':
    case '/':
    case '\\':
    case '+':
    case '!':
    case '?':
    case '#':
    case '"':
    case '*':
        return true;
    default:
        return false;
    }
}

// Folding of lower-case Latin letters U+00DF..U+017F; empty entries stay as they are.
const std::array<const char *, 0x180 - 0xdf> &foldTable() {
    static const std::array<const char *, 0x180 - 0xdf> table = [] {
        // The braces set every entry to null, which normalize takes as "keep the letter".
        std::array<const char *, 0x180 - 0xdf> t{};
        // The index is the code unit minus 0xdf, so "ß" is entry 0 and U+017F the last. A letter
        // outside that range would be written out of bounds.
        const auto set = [&](std::initializer_list<char16_t> chars, const char *to) {
            for (char16_t c : chars)
                t[c - 0xdf] = to;
        };
        set({u'à', u'á', u'â', u'ã', u'ä', u'å', u'ā', u'ă', u'ą'}, "a");
        set({u'è', u'é', u'ê', u'ë', u'ē', u'ĕ', u'ė', u'ę', u'ě'}, "e");
        set({u'ì', u'í', u'î', u'ï', u'ĩ', u'ī', u'ĭ', u'į', u'ı'}, "i");
        set({u'ò', u'ó', u'ô', u'õ', u'ö', u'ō', u'ŏ', u'ő', u'ø'}, "o");
        set({u'ù', u'ú', u'û', u'ü', u'ũ', u'ū', u'ŭ', u'ů', u'ű', u'ų'}, "u");
        set({u'ý', u'ÿ', u'ŷ'}, "y");
        set({u'ñ', u'ń', u'ņ', u'ň'}, "n");
        set({u'ç', u'ć', u'ĉ', u'ċ', u'č'}, "c");
        set({u'š', u'ś', u'ŝ', u'ş'}, "s");
        set({u'ž', u'ź', u'ż'}, "z");
        set({u'ď', u'đ'}, "d");
        set({u'ğ', u'ģ'}, "g");
        set({u'ľ', u'ł', u'ļ'}, "l");
        set({u'ř', u'ŕ', u'ŗ'}, "r");
        set({u'ť', u'ţ'}, "t");
        set({u'æ'}, "ae");
        set({u'œ'}, "oe");
        set({u'ß'}, "ss");
        return t;
    }();
    return table;
}

// Marks count as part of a word, since scripts such as Devanagari write vowels with them and would
// otherwise be cut mid-word.
bool isTokenChar(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// The views passed to fn point into the normalised text, so fn must copy what it wants to keep.
template <typename Fn> void forEachToken(QStringView normalized, Fn &&fn) {
    qsizetype start = -1;
    const qsizetype n = normalized.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = normalized[i].unicode();
        qsizetype width = 1;
        // A valid surrogate pair is classified as one character. A lone surrogate is no letter,
        // number or mark and therefore separates tokens.
        if (QChar::isHighSurrogate(c) && i + 1 < n && normalized[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(normalized[i], normalized[i + 1]);
            width = 2;
        }
        if (isTokenChar(c)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            fn(normalized.mid(start, i - start));
            start = -1;
        }
        i += width;
    }
    // A token that runs to the end of the text meets no separator, so it is passed on here.
    if (start >= 0)
        fn(normalized.mid(start));
}

bool present(const std::optional<QString> &v) {
    return v.has_value();
}

} // namespace

// "Café-Noir (HD)" becomes "cafe noir hd". A blank is only noted when seen and is written before
// the next kept character, which merges runs and leaves none at either end.
QString IptvSearchQuery::normalize(QStringView text) {
    const QString lower = text.toString().toLower();
    const auto &fold = foldTable();
    QString out;
    out.reserve(lower.size());
    bool pendingBlank = false;
    for (QChar qc : lower) {
        const char16_t c = qc.unicode();
        // Combining accents are dropped, so an "e" followed by a separate accent folds to the same
        // text as the single letter "é".
        if (c >= 0x300 && c <= 0x36f)
            continue;
        if (isBlank(c) || isSearchPunct(c)) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank && !out.isEmpty())
            out.append(QLatin1Char(' '));
        pendingBlank = false;
        if (c >= 0xdf && c < 0x180 && fold[c - 0xdf])
            out.append(QLatin1String(fold[c - 0xdf]));
        else
            out.append(qc);
    }
    return out;
}

// Splits more finely than normalize: "l'équipe" is normalised to "l'equipe" but gives the tokens
// "l" and "equipe".
QStringList IptvSearchQuery::tokens(QStringView query) {
    QStringList out;
    const QString norm = normalize(query);
    forEachToken(norm, [&](QStringView t) { out.append(t.toString()); });
    return out;
}

QString IptvSearchQuery::ftsMatchQuery(QStringView query) {
    QStringList parts;
    // Tokens hold only letters, numbers and marks, so no quotation mark can occur inside the
    // quotes and nothing needs escaping. "news 24" gives "news"* "24"*, and a query without tokens
    // gives an empty string.
    for (const QString &t : tokens(query))
        parts.append(QLatin1Char('"') + t + QStringLiteral("\"*"));
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> IptvSearchQuery::digitsOnly(QStringView query) {
    const QStringView t = query.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t)
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
    // Returned as text, not as a number, so leading zeros survive and "007" stays different from
    // "7".
    return t.toString();
}

QString IptvSearchQuery::hay(const std::optional<QString> &channelName, const std::optional<QString> &title,
                             const HayParts &parts) {
    QStringList values;
    // The order matters: scoreNorm rewards early hits, so words in the title count more than the
    // same words in later fields.
    for (const std::optional<QString> *v :
         {&title, &parts.group, &parts.subtitle, &channelName, &parts.streamId, &parts.channelId,
          &parts.epgChannelId, &parts.year})
        if (present(*v))
            values.append(**v);
    return normalize(values.join(QLatin1Char(' ')));
}

std::optional<QString> IptvSearchQuery::yearToken(const MediaItem &item) {
    if (item.year)
        return QString::number(*item.year);
    // Without a year field, the title must end in a hyphen or dash and a year from 1900 to 2099.
    // "Dune - 2021" gives "2021"; "Blade Runner 2049" has no dash and gives none.
    static const QRegularExpression trailingYear(
        QStringLiteral("[-\\x{2013}\\x{2014}][" KIVO_WS "]*((?:19|20)\\d{2})[" KIVO_WS "]*\\z"));
    const auto m = trailingYear.match(item.title.trimmed());
    if (m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

QString IptvSearchQuery::rankTitle(const MediaItem &item, VodDisplayTitle vodDisplayTitle) {
    if (item.kind == MediaKind::live) {
        const QString base = ChannelQuality::baseTitle(item.title);
        if (!base.isEmpty())
            return normalize(base);
    }
    QString text = vodDisplayTitle ? vodDisplayTitle(item) : QString();
    if (text.isEmpty())
        text = item.title;
    const auto year = yearToken(item);
    // The year is added only if the title lacks it, so "Dune" of 2021 is ranked as "dune 2021".
    if (year && !year->isEmpty() && !text.contains(*year))
        text += QLatin1Char(' ') + *year;
    return normalize(text);
}

QString IptvSearchQuery::hayForItem(const MediaItem &item, VodDisplayTitle vodDisplayTitle) {
    return hay(item.channelName, rankTitle(item, vodDisplayTitle),
               HayParts{item.group, item.subtitle, item.streamId, item.channelId, item.epgChannelId,
                        yearToken(item)});
}

int IptvSearchQuery::scoreNorm(QStringView text, const QStringList &tokens) {
    if (text.isEmpty() || tokens.isEmpty())
        return 0;
    int score = 0;
    for (const QString &t : tokens) {
        const qsizetype at = text.indexOf(t);
        // Every token must occur somewhere, so one missing word discards the points already added.
        if (at < 0)
            return 0;
        // The cap at 99 leaves at least 1 point for any hit, so a full match is always above 0, as
        // matchesFields requires. In "dune 2021" the token "dune" earns 100 plus 25 and "2021" at
        // position 5 earns 95: 220 in all.
        score += 100 - int(std::min<qsizetype>(at, 99));
        if (at == 0)
            score += 25;
    }
    return score;
}

int IptvSearchQuery::scoreItem(QStringView query, const MediaItem &item, VodDisplayTitle vodDisplayTitle) {
    if (query.trimmed().isEmpty())
        return 0;
    const QStringList toks = tokens(query);
    int score = toks.isEmpty() ? 0 : scoreNorm(hayForItem(item, vodDisplayTitle), toks);
    // An all-digit query may be an id. An exact stream or channel id gives 1000 and a prefix 500,
    // far above the 125 that its single token can earn from text.
    if (const auto digits = digitsOnly(query)) {
        const QString s = item.streamId.value_or(QString()).trimmed();
        const QString c = item.channelId.value_or(QString()).trimmed();
        if (s == *digits || c == *digits)
            return std::max(score, 1000);
        if (s.startsWith(*digits) || (!c.isEmpty() && c.startsWith(*digits)))
            return std::max(score, 500);
    }
    return score;
}

// Ranks run from 0 for the best to 4, with 99 for an empty query or no match.
int IptvSearchQuery::relevance(QStringView query, const MediaItem &item, VodDisplayTitle vodDisplayTitle) {
    if (query.trimmed().isEmpty())
        return 99;
    const int s = scoreItem(query, item, vodDisplayTitle);
    if (s <= 0)
        return 99;
    if (s >= 1000)
        return 0;
    if (s >= 500)
        return 1;
    const QString title = rankTitle(item, vodDisplayTitle);
    const QString norm = normalize(query);
    // The ranked title may carry a year, so "dune" against "dune 2021" is a prefix match with rank
    // 1, not an exact one.
    if (title == norm)
        return 0;
    if (title.startsWith(norm))
        return 1;
    // "runner blade" against "blade runner" scores 94 plus 125 and gets rank 2. A lone "runner"
    // scores 94 and gets rank 3; a single word first found beyond position 20 falls below 80 and
    // gets rank 4.
    if (s >= 125)
        return 2;
    if (s >= 80)
        return 3;
    return 4;
}

bool IptvSearchQuery::matchesFields(QStringView query, const std::vector<std::optional<QString>> &fields) {
    const QStringList toks = tokens(query);
    // A query without words matches everything. This must be tested first, because scoreNorm
    // returns 0 for an empty token list.
    if (toks.isEmpty())
        return true;
    QStringList values;
    for (const auto &f : fields)
        if (f)
            values.append(*f);
    return scoreNorm(normalize(values.join(QLatin1Char(' '))), toks) > 0;
}

// Ids take the even positions and their texts the odd ones, the layout filterFlatIds reads.
QStringList VodSearchIndex::packFlat(const std::vector<std::pair<QString, QString>> &textById) {
    QStringList flat;
    flat.reserve(qsizetype(textById.size()) * 2);
    for (const auto &[id, text] : textById) {
        flat.append(id);
        flat.append(text);
    }
    return flat;
}

// True for an empty token list, so filterFlatIds then returns every id.
bool VodSearchIndex::matchesTokens(QStringView text, const QStringList &tokens) {
    for (const QString &t : tokens)
        if (!text.contains(t))
            return false;
    return true;
}

QStringList VodSearchIndex::filterFlatIds(const QStringList &flat, const QStringList &tokens) {
    QStringList ids;
    // The bound leaves out a last id that has no text after it.
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        if (matchesTokens(flat[i + 1], tokens))
            ids.append(flat[i]);
    return ids;
}

QCoro::Task<QStringList> VodSearchIndex::vodSearchFilterInIsolate(QStringList flat, QStringList tokens) {
    // Named locals: the lambda must not be a temporary inside co_await.
    auto work = [flat = std::move(flat), tokens = std::move(tokens)] { return filterFlatIds(flat, tokens); };
    auto task = kivoCompute(std::move(work), QStringLiteral("vod-search-filter"));
    co_return co_await std::move(task);
}

} // namespace kivo
