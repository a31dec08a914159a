/*
 * Turns provider titles and ids into the keys by which variants of one film or series are grouped.
 * Titles are scanned by hand-written matchers that drop a language prefix, bracketed tags, quality
 * words and years: displayTitleFor cleans lightly for showing, normalizeTitle strips down to bare
 * words for comparing. groupKey prefers an external id from identityGroup and falls back to a name
 * key built on normalizeTitle. SiblingProbe uses the same words to find entries without a TMDB id
 * that seem to belong to an anchor item.
 */
#include "services/iptv/vod_grouping.h"

#include "services/metadata/external_ids.h"
#include "services/playback/track_language.h"

#include <QSet>
#include <algorithm>

namespace kivo {
namespace {

// Blanks as the other title patterns know them (see core/text_patterns.h).
bool isBlank(QChar ch) {
    // U+FEFF counts as a blank here although QString::trimmed leaves it in place, so text that was
    // trimmed may still start or end with a blank in this sense.
    const char16_t c = ch.unicode();
    return c == u' ' || (c >= 0x09 && c <= 0x0d) || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000 || c == 0xfeff;
}
// Separators of a leading language prefix: | : (full-width) : - en dash em dash.
bool isLangSeparator(QChar ch) {
    const char16_t c = ch.unicode();
    return c == u'|' || c == u':' || c == 0xff1a || c == u'-' || c == 0x2013 || c == 0x2014;
}
// Narrower than isLangSeparator: a colon or a bar before a closing year does not make it a
// trailing year.
bool isDash(QChar ch) {
    const char16_t c = ch.unicode();
    return c == u'-' || c == 0x2013 || c == 0x2014;
}
bool isAsciiLetter(QChar ch) {
    const char16_t c = ch.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiDigit(QChar ch) {
    return ch.unicode() >= u'0' && ch.unicode() <= u'9';
}
// A word character of \b: ASCII letters, digits and the underscore.
bool isWordChar(QChar ch) {
    // Accented and non-Latin letters are not word characters, so they split words: normalizeTitle
    // turns "amélie" into "am lie".
    return isAsciiLetter(ch) || isAsciiDigit(ch) || ch == u'_';
}

// "19xx" or "20xx".
bool isYearText(QStringView s) {
    // The length test comes first and guards the four index reads after it.
    return s.size() == 4 && ((s[0] == u'1' && s[1] == u'9') || (s[0] == u'2' && s[1] == u'0')) &&
           isAsciiDigit(s[2]) && isAsciiDigit(s[3]);
}

// Text with an unpaired surrogate is matched by no pattern: such titles keep
// every word as it is.
bool hasUnpairedSurrogate(QStringView s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate()) {
            if (i + 1 == s.size() || !s[i + 1].isLowSurrogate())
                return true;
            // Steps over the low half of a valid pair, which the next round would otherwise report
            // as unpaired.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Lower-cased and trimmed; ASCII text without the general case mapping.
QString loweredTrimmed(QStringView title) {
    const bool ascii = std::all_of(title.begin(), title.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii)
        return title.toString().toLower().trimmed();
    const QStringView t = title.trimmed();
    // The buffer starts uninitialized and has exactly the trimmed length, so the loop must write
    // each position.
    QString out(t.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        d[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return out;
}

// A leading "FR | ": two or three ASCII letters, blanks, a separator, blanks.
struct LangPrefix {
    qsizetype codeLength = 0;
    QChar separator;
    qsizetype length = 0;
};

// Only the shape is checked here, not whether the letters name a language. In "FR | Dune" the code
// ends at 2, the separator sits at 3 and the blank after it is skipped, so length is 5, where
// "Dune" begins.
std::optional<LangPrefix> matchLangPrefix(QStringView t) {
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n && isAsciiLetter(t[i]))
        ++i;
    // All leading letters have been counted by now, so a longer word fails outright instead of
    // matching on its first three letters.
    if (i < 2 || i > 3)
        return std::nullopt;
    qsizetype j = i;
    while (j < n && isBlank(t[j]))
        ++j;
    if (j == n || !isLangSeparator(t[j]))
        return std::nullopt;
    LangPrefix out;
    out.codeLength = i;
    out.separator = t[j++];
    while (j < n && isBlank(t[j]))
        ++j;
    out.length = j;
    return out;
}

// The language a matched prefix names ("it" only before "|" or a full-width colon).
std::optional<QString> prefixLanguage(QStringView t, const LangPrefix &prefix) {
    // Resolves the letters to a language and then weighs the separator. "It - ..." or "It: ..."
    // may well open a real title, so "it" needs the stronger "|" or full-width colon; the test is
    // on the resolved code, not on the typed letters.
    std::optional<QString> code = VodGrouping::knownLangCode(t.first(prefix.codeLength));
    if (!code)
        return std::nullopt;
    if (prefix.separator == u'|' || prefix.separator == QChar(0xff1a))
        return code;
    if (*code == u"it")
        return std::nullopt;
    return code;
}

// Length of the language prefix to drop from a trimmed title, 0 when none.
qsizetype languagePrefixLength(QStringView t) {
    // Shape and language must both hold. Otherwise the letters stay part of the title.
    const std::optional<LangPrefix> prefix = matchLangPrefix(t);
    return prefix && prefixLanguage(t, *prefix) ? prefix->length : 0;
}

// Builds a text no longer than a given bound in place.
class BoundedText {
public:
    // The bound counts UTF-16 units and is not checked by put, so callers must never write more
    // than they announced; here each passes its input's length and writes no more than it read.
    // m_out points into m_text and therefore has to be declared after it.
    explicit BoundedText(qsizetype bound) : m_text(bound, Qt::Uninitialized), m_out(m_text.data()) {}
    void put(QChar c) { *m_out++ = c; }
    void put(QStringView s) { m_out = std::copy(s.begin(), s.end(), m_out); }
    qsizetype size() const { return m_out - m_text.constData(); }
    // Cuts off the unused tail and moves the text out, so this is the last call on the object.
    QString take() {
        m_text.truncate(size());
        return std::move(m_text);
    }

private:
    QString m_text;
    QChar *m_out;
};

// Every "[...]" and "(...)" replaced by a blank.
QString blankBracketTags(QStringView s) {
    BoundedText out(s.size());
    // Cleared once a search finds no closer of that kind. Later openers of the kind cannot have
    // one either, so they are copied without another search and the scan stays linear.
    bool squareCloserAhead = true;
    bool roundCloserAhead = true;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if ((c == u'[' && squareCloserAhead) || (c == u'(' && roundCloserAhead)) {
            const bool square = c == u'[';
            // Pairs an opener with the nearest closer of its own kind and does not count nesting:
            // "[a[b]c]" becomes a blank followed by "c]".
            const qsizetype close = s.indexOf(square ? u']' : u')', i + 1);
            if (close >= 0) {
                out.put(u' ');
                i = close + 1;
                continue;
            }
            (square ? squareCloserAhead : roundCloserAhead) = false;
        }
        out.put(c);
        ++i;
    }
    return out.take();
}

// Compares whole words in lower case, so callers must lower the text first.
bool isQualityWord(QStringView w) {
    static constexpr QStringView words[] = {u"4k",       u"uhd",   u"1080p",  u"720p",   u"2160p", u"hdr",
                                            u"hevc",     u"x264",  u"x265",   u"bluray", u"webdl", u"webrip",
                                            u"multisub", u"multi", u"vostfr", u"vfq",    u"vff",   u"vf",
                                            u"vo",       u"fhd",   u"hd",     u"nf",     u"sub"};
    // The bounds are the lengths of the shortest and longest entries, "4k" and "multisub". A
    // longer word added to the list would never match unless the upper bound grows with it.
    if (w.size() < 2 || w.size() > 8)
        return false;
    return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

// The word run starting at i (i itself a word character): its end.
qsizetype wordRunEnd(QStringView s, qsizetype i) {
    while (i < s.size() && isWordChar(s[i]))
        ++i;
    return i;
}

// The run at [i, end) is "web" or "multi" joined by one hyphen to a whole
// run "dl" or "sub": where that second run ends, else -1.
qsizetype hyphenatedQualityEnd(QStringView s, qsizetype i, qsizetype end) {
    // Needed because a hyphen ends a word run: "web-dl" would reach isQualityWord as "web" and
    // "dl", neither is on its list, and both would stay in the name.
    const QStringView run = s.sliced(i, end - i);
    const QStringView tail = run == u"web"     ? QStringView(u"dl")
                             : run == u"multi" ? QStringView(u"sub")
                                               : QStringView();
    // The size test must precede the reads of s[end] and s[end + 1], since the run may end the
    // text.
    if (tail.isEmpty() || end + 1 >= s.size() || s[end] != u'-' || !isWordChar(s[end + 1]))
        return -1;
    const qsizetype tailEnd = wordRunEnd(s, end + 1);
    // The second run has to equal the tail in full, so "web-dl" gives 6 while "web-dlx" gives -1.
    return s.sliced(end + 1, tailEnd - end - 1) == tail ? tailEnd : -1;
}

// Contains "sub", "vf", "vo" or "nf" in any case (the long s counts as "s").
bool holdsReleaseTag(QStringView s) {
    auto lower = [](QChar ch) -> char16_t {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            return char16_t(c + 32);
        return c == 0x017f ? u's' : c;
    };
    // Looks for the letters anywhere, not at word bounds. That is how "VOSTFR" is caught by its
    // "vo", "VFF" by "vf" and "MULTI-SUB" by "sub".
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        const char16_t a = lower(s[i]);
        const char16_t b = lower(s[i + 1]);
        if ((a == u'v' && (b == u'f' || b == u'o')) || (a == u'n' && b == u'f'))
            return true;
        if (a == u's' && b == u'u' && i + 2 < s.size() && lower(s[i + 2]) == u'b')
            return true;
    }
    return false;
}

// Bracketed release tags ("[MULTI-SUB]", "(VOSTFR)"), with the blanks around
// them, replaced by one blank.
QString blankReleaseTags(QStringView s) {
    // Copies the text between tags and writes one blank for each tag. A tag takes at least an
    // opener and a closer, so the result cannot outgrow the input.
    BoundedText out(s.size());
    const qsizetype n = s.size();
    // Everything before pos has been written or dropped already, while j is where the search for
    // the next opener goes on.
    qsizetype pos = 0;
    qsizetype j = 0;
    while (j < n) {
        if (s[j] != u'[' && s[j] != u'(') {
            ++j;
            continue;
        }
        // Either kind of closer ends the tag here, whatever the opener was; blankBracketTags, in
        // contrast, insists on the matching kind.
        qsizetype close = j + 1;
        while (close < n && s[close] != u']' && s[close] != u')')
            ++close;
        if (close == n)
            break; // no closer after this one, none after later ones either
        if (!holdsReleaseTag(s.sliced(j + 1, close - j - 1))) {
            // An opener inside sees the same closer and less text.
            j = close + 1;
            continue;
        }
        qsizetype from = j;
        // Stops at pos so that blanks already taken by the previous tag are not handled twice. In
        // "Dune [VF] 2021" from becomes 4 and to becomes 10, which leaves "Dune 2021".
        while (from > pos && isBlank(s[from - 1]))
            --from;
        qsizetype to = close + 1;
        while (to < n && isBlank(s[to]))
            ++to;
        out.put(s.sliced(pos, from - pos));
        out.put(u' ');
        pos = to;
        j = to;
    }
    out.put(s.sliced(pos));
    return out.take();
}

// Where a trailing "- 2020" (hyphen or dashes, blanks around) begins; the
// size when there is none.
qsizetype trailingYearStart(QStringView s) {
    // Works backwards from the end: blanks, four year characters, blanks, a dash, blanks. "Dune -
    // 2021" gives 4, so cutting there leaves "Dune". "Blade Runner 2049" has no dash before the
    // number and keeps it.
    qsizetype end = s.size();
    while (end > 0 && isBlank(s[end - 1]))
        --end;
    if (end < 4 || !isYearText(s.sliced(end - 4, 4)))
        return s.size();
    qsizetype d = end - 4;
    while (d > 0 && isBlank(s[d - 1]))
        --d;
    if (d == 0 || !isDash(s[d - 1]))
        return s.size();
    qsizetype from = d - 1;
    while (from > 0 && isBlank(s[from - 1]))
        --from;
    return from;
}

void dropTrailingYear(QString &s) {
    if (const qsizetype from = trailingYearStart(s); from < s.size())
        s.truncate(from);
}

// A trimmed title that displayTitleFor would give back as it is: no
// language prefix, bracket, trailing year, or blank other than single spaces.
bool isPlainDisplayTitle(QStringView t) {
    // A shortcut that lets displayTitleFor skip its copies. It has to refuse whatever the full
    // path might change, so a cleaning step added there needs its counterpart here. Refusing too
    // much costs only time, as with a bracket that holds no release tag.
    if (t.isEmpty() || languagePrefixLength(t) != 0)
        return false;
    bool afterBlank = false;
    for (const QChar c : t) {
        if (c == u'[' || c == u'(')
            return false;
        const bool blank = isBlank(c);
        if (blank && (c != u' ' || afterBlank))
            return false;
        afterBlank = blank;
    }
    return trailingYearStart(t) == t.size();
}

// Runs of blanks as one space, trimmed.
QString collapseBlanks(QStringView text) {
    BoundedText out(text.size());
    bool inBlanks = false;
    for (const QChar c : text) {
        if (isBlank(c)) {
            if (!inBlanks)
                out.put(u' ');
            inBlanks = true;
        } else {
            out.put(c);
            inBlanks = false;
        }
    }
    return out.take().trimmed();
}

// The year field wins over a year found in the title, even when the two differ.
std::optional<qint64> yearOf(const MediaItem &item) {
    if (item.year)
        return *item.year;
    return VodGrouping::yearFromTitle(item.title);
}

bool notBlank(const std::optional<QString> &s) {
    return s && !s->trimmed().isEmpty();
}

std::optional<qint64> resolvedTmdb(const MediaItem &item) {
    return ExternalIds::resolvedTmdbId(item.id, item.originalTitle, item.title, item.tmdbId, item.tags);
}

} // namespace

// Applies the same prefix test that languagePrefixLength uses, so for well-formed text a language
// is reported exactly when the prefix is cut from the shown title.
std::optional<QString> VodGrouping::languageFromTitle(QStringView title) {
    const QStringView t = title.trimmed();
    if (hasUnpairedSurrogate(t))
        return std::nullopt;
    const std::optional<LangPrefix> prefix = matchLangPrefix(t);
    return prefix ? prefixLanguage(t, *prefix) : std::nullopt;
}

// Maps a code to the form used for comparing, or to none when it is not taken for a language.
// "mul" and anything starting with "multi" become "multi" before the catalog is asked.
std::optional<QString> VodGrouping::knownLangCode(QStringView code) {
    const QString text = code.trimmed().toString().toLower();
    if (text.isEmpty())
        return std::nullopt;
    if (text == u"mul" || text.startsWith(u"multi"))
        return QStringLiteral("multi");
    if (!TrackLanguage::isCatalogLanguageTag(text)) {
        // Text the catalog does not know still passes when it is two letters from a to z; longer
        // unknown text is refused.
        if (text.size() != 2 || !std::all_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= u'a' && c.unicode() <= u'z';
            }))
            return std::nullopt;
    }
    if (std::optional<QString> n = TrackLanguage::normalize(QStringView(text)))
        return n;
    return text;
}

QString VodGrouping::displayTitleFor(const QString &title) {
    const QString trimmed = title.trimmed();
    if (hasUnpairedSurrogate(trimmed) || isPlainDisplayTitle(trimmed))
        return trimmed;
    // A view into trimmed, which must stay unchanged and alive until blankReleaseTags has read it.
    const QStringView rest = QStringView(trimmed).sliced(languagePrefixLength(trimmed));
    QString t = blankReleaseTags(rest);
    // Has to follow the tag removal: in "Dune - 2021 [VF]" the year is last only once the tag is
    // gone.
    dropTrailingYear(t);
    t = collapseBlanks(t);
    // A title made of nothing but tags, such as "[VOSTFR]", would end up empty, so it is returned
    // as it came.
    return t.isEmpty() ? title : t;
}

// The words left once the prefix, bracketed tags, quality words and years
// are gone, split at everything but a-z and 0-9, joined by one blank.
QString VodGrouping::normalizeTitle(QStringView title) {
    const QString lower = loweredTrimmed(title);
    if (hasUnpairedSurrogate(lower))
        return lower;
    // All bracketed text goes here, release tag or not, so "Dune (2021)" and "Dune" come out the
    // same, whereas displayTitleFor keeps the "(2021)".
    const QString s = blankBracketTags(QStringView(lower).sliced(languagePrefixLength(lower)));
    BoundedText out(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isWordChar(s[i])) {
            ++i;
            continue;
        }
        const qsizetype end = wordRunEnd(s, i);
        // Must run before the single-word test, which sees only the part in front of the hyphen.
        if (const qsizetype joined = hyphenatedQualityEnd(s, i, end); joined >= 0) {
            i = joined;
            continue;
        }
        const QStringView run = QStringView(s).sliced(i, end - i);
        i = end;
        // Quality words and years are tested on the whole run, before it is split at underscores,
        // so "hd_film" keeps both of its parts. A title that is only a year, such as "1917", ends
        // up empty.
        if (isQualityWord(run) || isYearText(run))
            continue;
        for (const QStringView piece : run.tokenize(u'_', Qt::SkipEmptyParts)) {
            // Each joining blank stands for at least one character skipped in s, so the output
            // fits the announced size.
            if (out.size())
                out.put(u' ');
            out.put(piece);
        }
    }
    return out.take();
}

std::optional<qint64> VodGrouping::yearFromTitle(QStringView title) {
    if (hasUnpairedSurrogate(title))
        return std::nullopt;
    qsizetype i = 0;
    while (i < title.size()) {
        if (!isWordChar(title[i])) {
            ++i;
            continue;
        }
        // Takes whole runs only, so "2019a" is no year. The first match wins: "1917 (2019)" gives
        // 1917.
        const qsizetype end = wordRunEnd(title, i);
        if (const QStringView run = title.sliced(i, end - i); isYearText(run))
            return run.toLongLong();
        i = end;
    }
    return std::nullopt;
}

// Lists the name keys an item can be found under, for its title and its original title, each
// without and with the year. "Dune" of 2021 gives "name:dune" and "name:dune|2021".
QStringList VodGrouping::nameGroupAliasesFor(bool isSeries, const std::optional<QString> &originalTitle,
                                             const QString &title, std::optional<qint64> year) {
    const QString prefix = isSeries ? QStringLiteral("name:tv:") : QStringLiteral("name:");
    QStringList out;
    auto addFor = [&](QStringView text) {
        const QString n = normalizeTitle(text);
        if (n.size() < 2)
            return;
        const QString bare = prefix + n;
        if (!out.contains(bare))
            out.append(bare);
        if (year) {
            // Same layout as the dated key from nameGroupKeyFor, series prefix included; the two
            // must change together or aliases stop meeting keys.
            const QString dated = bare + u'|' + QString::number(*year);
            if (!out.contains(dated))
                out.append(dated);
        }
    };
    addFor(title);
    if (originalTitle) {
        const QString original = originalTitle->trimmed();
        if (!original.isEmpty())
            addFor(original);
    }
    return out;
}

QStringList VodGrouping::nameGroupAliases(const MediaItem &item) {
    return nameGroupAliasesFor(item.kind == MediaKind::series, item.originalTitle, item.title, yearOf(item));
}

bool VodGrouping::isAmbiguousBareTitle(QStringView normalizedTitle) {
    return normalizedTitle.split(u' ', Qt::SkipEmptyParts).size() <= 1;
}

// Builds the name key with a reach that fits how much is known. A year makes the name specific
// enough to group across sources. Without one the key is tied to its source and needs at least two
// words: "Blade Runner" in source "s1" gives "srcname:s1:blade runner".
std::optional<QString> VodGrouping::nameGroupKeyFor(bool isSeries, const std::optional<QString> &sourceId,
                                                    const QString &title, std::optional<qint64> year) {
    const QString n = normalizeTitle(title);
    // Names shorter than two characters, including those emptied by the clean-up, would lump
    // unrelated titles together.
    if (n.size() < 2)
        return std::nullopt;
    const QString p = isSeries ? QStringLiteral("tv:") : QString();
    if (year)
        return QStringLiteral("name:") + p + n + u'|' + QString::number(*year);
    if (isAmbiguousBareTitle(n))
        return std::nullopt;
    const QString source = sourceId ? sourceId->trimmed() : QString();
    if (source.isEmpty())
        return std::nullopt;
    return QStringLiteral("srcname:") + source + u':' + p + n;
}

std::optional<QString> VodGrouping::nameGroupKey(const MediaItem &item) {
    return nameGroupKeyFor(item.kind == MediaKind::series, item.sourceId, item.title, yearOf(item));
}

// Tries TMDB, then IMDb, then AniList, and the first usable id decides. Numeric ids below 1 count
// as missing. TMDB numbers films and series separately, so the kind is part of the result and
// keeps equal numbers apart.
std::optional<VodGrouping::IdentityGroup> VodGrouping::identityGroup(const MediaItem &item) {
    using Kind = IdentityGroup::Kind;
    const std::optional<qint64> tmdb = resolvedTmdb(item);
    if (tmdb && *tmdb >= 1)
        return IdentityGroup{item.kind == MediaKind::series ? Kind::tmdbTv : Kind::tmdbMovie, *tmdb, {}};
    std::optional<QString> imdb =
        ExternalIds::resolvedImdbId(item.id, item.imdbId, item.originalTitle, item.title, item.tags);
    if (imdb && !imdb->isEmpty())
        return IdentityGroup{Kind::imdb, 0, std::move(*imdb)};
    if (item.anilistId && *item.anilistId >= 1)
        return IdentityGroup{Kind::anilist, *item.anilistId, {}};
    return std::nullopt;
}

std::optional<QString> VodGrouping::groupKey(const MediaItem &item) {
    using Kind = IdentityGroup::Kind;
    const std::optional<IdentityGroup> identity = identityGroup(item);
    if (!identity)
        return nameGroupKey(item);
    switch (identity->kind) {
    case Kind::tmdbTv:
        return QStringLiteral("tmdb:tv:") + QString::number(identity->number);
    case Kind::tmdbMovie:
        return QStringLiteral("tmdb:movie:") + QString::number(identity->number);
    case Kind::imdb:
        return QStringLiteral("imdb:") + identity->imdb;
    case Kind::anilist:
        return QStringLiteral("anilist:") + QString::number(identity->number);
    }
    return std::nullopt;
}

bool VodGrouping::isIdentityGroupKey(QStringView key) {
    // These prefixes must match the ones groupKey writes. Name keys start with "name:" or
    // "srcname:" and fail all three tests.
    return key.startsWith(u"tmdb:") || key.startsWith(u"imdb:") || key.startsWith(u"anilist:");
}

QString VodGrouping::preferenceKey(const MediaItem &item) {
    // An item that cannot be grouped falls back to its own id, so a key is returned even then.
    return groupKey(item).value_or(item.id);
}

// Two items are the same stream when trimmed source, URL and torrent file all agree. The torrent
// file is included so that different files behind one URL stay apart; without a URL there is no
// identity.
std::optional<QString> VodGrouping::streamIdentity(const MediaItem &item) {
    const QString url = item.playUrl.trimmed();
    if (url.isEmpty())
        return std::nullopt;
    const QString source = item.sourceId ? item.sourceId->trimmed() : QString();
    const QString torrent = item.torrentFile ? item.torrentFile->trimmed() : QString();
    return source + u'\t' + url + u'\t' + torrent;
}

// Keeps distinct words of five or more characters, since short ones occur in too many titles to
// tell them apart.
QStringList VodGrouping::significantTitleTokens(QStringView title) {
    QStringList out;
    for (const QString &word : normalizeTitle(title).split(u' ', Qt::SkipEmptyParts))
        if (word.size() >= 5 && !out.contains(word))
            out.append(word);
    return out;
}

// Prepares the anchor's source, year and words once for many calls of matches. m_usable is set
// only after each check has passed. matches does not consult it, and with no tokens its word loop
// would accept any title, so usability has to be checked first.
VodGrouping::SiblingProbe::SiblingProbe(const MediaItem &anchor) : m_anchor(anchor) {
    if (anchor.origin != MediaOrigin::iptvXtream || !notBlank(anchor.sourceId))
        return;
    m_sourceId = anchor.sourceId->trimmed();
    m_year = yearOf(anchor);
    if (!m_year)
        return;
    m_tokens = significantTitleTokens(displayTitleFor(anchor.title));
    // A lone word needs six characters: "alien" on its own is turned down, while two words of five
    // are enough.
    if (m_tokens.isEmpty() || (m_tokens.size() == 1 && m_tokens.front().size() < 6))
        return;
    m_usable = true;
}

bool VodGrouping::SiblingProbe::matches(const MediaItem &item) const {
    if (&item == &m_anchor || item.id == m_anchor.id)
        return false;
    if (item.origin != MediaOrigin::iptvXtream || !item.sourceId || item.sourceId->trimmed() != m_sourceId)
        return false;
    // Leaves films only: anything with a season, an episode or a series id belongs to a series.
    if (item.kind != MediaKind::vod || item.seasonNumber || item.episodeNumber || notBlank(item.seriesId))
        return false;
    if (!item.streamId || item.streamId->isEmpty())
        return false;
    const std::optional<qint64> tmdb = resolvedTmdb(item);
    // An item with a TMDB id is already grouped by that id and needs no guess from its title.
    if (tmdb && *tmdb >= 1)
        return false;
    // m_year is set for a usable probe, so an item without a year never equals it and is refused.
    if (yearOf(item) != m_year)
        return false;
    // The blanks at both ends let whole words be matched by plain search: " alien " is not found
    // in " aliens ". Extra words in the item's title do no harm, since only the anchor's words are
    // required.
    const QString hay = u' ' + normalizeTitle(item.title) + u' ';
    for (const QString &token : m_tokens)
        if (!hay.contains(u' ' + token + u' '))
            return false;
    return true;
}

QStringList VodGrouping::uniqueSourceIds(const std::vector<MediaItem> &items) {
    QStringList out;
    QSet<QString> seen;
    for (const MediaItem &item : items) {
        if (!item.sourceId)
            continue;
        const QString id = item.sourceId->trimmed();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

// Several sources give no subtitle at all. Otherwise the number of variants picks the label, and a
// blank choice gives none rather than falling back to the other label.
std::optional<QString> VodGrouping::searchHitSubtitle(int distinctSourceCount, const QString &sourceLabel,
                                                      int variantCount, const QString &versionsLabel) {
    if (distinctSourceCount > 1)
        return std::nullopt;
    const QString chosen = (variantCount > 1 ? versionsLabel : sourceLabel).trimmed();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace kivo
