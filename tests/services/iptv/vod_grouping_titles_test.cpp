// The title scanners give what the regular expressions they replaced gave:
// the keys are stored, so a single changed character orphans a title.
#include "core/text_patterns.h"
#include "services/iptv/vod_grouping.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

using RE = QRegularExpression;

// Pipe, colon, fullwidth colon, hyphen, en dash and em dash. The backslashes are doubled so that
// the regular expression reads the escapes, and the hyphen is escaped so that it doesn't form a
// range. These are macros because QStringLiteral needs literals that can be joined at compile
// time.
#define REF_LANG_SEP "[|:\\x{ff1a}\\-\\x{2013}\\x{2014}]"
#define REF_S "[" KIVO_WS "]"

// The expressions as they were.
namespace reference {

// The first group takes the letters and the second the separator, since the separator decides
// whether it counts. With four letters, as in ENGL, no separator follows the third one and the
// match fails.
const RE &languagePrefix() {
    static const RE re(QStringLiteral("^([A-Za-z]{2,3})" REF_S "*(" REF_LANG_SEP ")" REF_S "*"));
    return re;
}

// Cuts one match and leaves later ones alone, unlike QString::replace with an expression.
void removeFirst(QString &text, const RE &re) {
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch())
        text.remove(m.capturedStart(), m.capturedLength());
}

QString collapseBlanks(QString text) {
    static const RE blanks(QStringLiteral(REF_S "+"));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

std::optional<QString> languageFromTitle(QStringView title) {
    // Trimmed first, because the expression is tied to the start and leading blanks would hide the
    // prefix.
    const QRegularExpressionMatch m = languagePrefix().match(title.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // This lookup is the tested class's own, so both sides share the code table. The comparison
    // covers how titles are scanned, not which codes are known.
    std::optional<QString> code = VodGrouping::knownLangCode(m.capturedView(1));
    if (!code)
        return std::nullopt;
    const QStringView sep = m.capturedView(2);
    if (sep == u"|" || sep == u"\uff1a")
        return code;
    // Reached only for a plain colon or a dash. The mapped code is tested, not the letters as
    // typed.
    if (*code == u"it")
        return std::nullopt;
    return code;
}

QString displayTitleFor(const QString &title) {
    static const RE prefix(QStringLiteral("^[A-Za-z]{2,3}" REF_S "*" REF_LANG_SEP REF_S "*"));
    // The letters may stand anywhere inside the brackets, so (Info) is cut for its nf and (Volume
    // 2) for its vo. Opening and closing signs needn't be of the same kind: [vo) is cut as well.
    static const RE tags(QStringLiteral(REF_S
                                        "*[\\[\\(][^\\]\\)]*(?:MULTI-?SUB|VOSTFR|SUB|VF|VO|NF)[^\\]\\)]*"
                                        "[\\]\\)]" REF_S "*"),
                         RE::CaseInsensitiveOption);
    // The year must follow the dash and end the text. In Film - 12020 the digits after the dash
    // start with 12, so nothing is cut.
    static const RE year(QStringLiteral(REF_S "*[-\\x{2013}\\x{2014}]" REF_S "*(19|20)\\d{2}" REF_S "*\\z"));
    QString t = title.trimmed();
    // The prefix goes only if it names a language: XYZ | unknown three keeps its start.
    if (languageFromTitle(t))
        removeFirst(t, prefix);
    // Tags go before the year, because the year is only found at the end. Film - 2020 [VF] first
    // becomes Film - 2020 and then Film.
    t.replace(tags, QStringLiteral(" "));
    removeFirst(t, year);
    t = collapseBlanks(std::move(t));
    return t.isEmpty() ? title : t;
}

QString normalizeTitle(QStringView title) {
    static const RE prefix(QStringLiteral("^[a-z]{2,3}" REF_S "*" REF_LANG_SEP REF_S "*"));
    static const RE brackets(QStringLiteral("\\[[^\\]]*\\]|\\([^\\)]*\\)"));
    // An underscore is a word character for \b, so the hd in hd_2020 isn't cut, nor is the one in
    // hdx.
    static const RE quality(
        QStringLiteral("\\b(4k|uhd|1080p|720p|2160p|hdr|hevc|x264|x265|bluray|web-?dl|webrip|"
                       "multi-?sub|multi|vostfr|vfq|vff|vf|vo|fhd|hd|nf|sub)\\b"));
    static const RE year(QStringLiteral("\\b(19|20)\\d{2}\\b"));
    static const RE nonAlnum(QStringLiteral("[^a-z0-9]+"));
    // Must come first: the expressions below know only small letters, and the last one would turn
    // capitals into blanks.
    QString t = title.toString().toLower().trimmed();
    if (languageFromTitle(t))
        removeFirst(t, prefix);
    const QString blank = QStringLiteral(" ");
    // Brackets go first, with all they hold, so (2019) leaves no trace.
    t.replace(brackets, blank);
    t.replace(quality, blank);
    t.replace(year, blank);
    // Has to be last, as it destroys the hyphens and underscores the earlier steps look at. From
    // hd_2020 it makes hd 2020, which stays in the key, while a title already written hd 2020 ends
    // up empty.
    t.replace(nonAlnum, blank);
    return collapseBlanks(std::move(t));
}

std::optional<qint64> yearFromTitle(QStringView title) {
    static const RE year(QStringLiteral("\\b((?:19|20)\\d{2})\\b"));
    // The title isn't trimmed or changed here, and the first whole-word year wins. In a2019 2019b
    // _2019 2019_ 2019 only the last one counts.
    const QRegularExpressionMatch m = year.match(title);
    if (!m.hasMatch())
        return std::nullopt;
    return m.capturedView(1).toLongLong();
}

} // namespace reference

// Titles as providers write them, and the corners of each pattern.
const char16_t *const kTitles[] = {
    u"FR | Le Film (2019) [MULTI-SUB]",
    u"EN: The Movie 1080p HEVC",
    u"  de - Der Film - 2021  ",
    u"IT | Notte",
    u"It - Night",
    u"ita: La Notte 720p x265",
    u"MUL | Film multi-sub",
    u"ENGL | Too Long Prefix",
    u"E | Too Short",
    u"FR\uff1aLe Titre",
    u"FR\u3000|\u3000Le Titre",
    u"fr\u00a0-\u00a0Titre",
    u"es \u2013 Pel\u00edcula",
    u"PT\u2014Filme",
    u"ZZ|Unknown two letters",
    u"XYZ | unknown three",
    u"AR: \u0641\u064a\u0644\u0645",
    u"Show (Volume 2)",
    u"Film (Director's Cut)",
    u"Film [Subtitled] extra",
    u"Film (vostfr)(VF) [nf]",
    u"Film (Info)",
    u"Film [VO ] tail",
    u"Film [vo) odd closer",
    u"Film (no closer vf",
    u"Film [a (b vf] c",
    u"Film ([x] sub)",
    u"  (MULTI-SUB)  Film  ",
    u"[VOSTFR] Film",
    u" [VOSTFR] ",
    u"Film \u017fub (\u017fub)",
    u"Film (\u212aNF)",
    u"Film \u2014 1999",
    u"Film - 2020 ",
    u"Film -2020",
    u"Film - 12020",
    u"Film - 2020x",
    u"Film - 1899",
    u"Film 2020 - 2021",
    u"Film \u2013\u00a02005\u3000",
    u"Film\ufeff-\ufeff2005",
    u"Blade Runner 2049 (VOSTFR)",
    u"Movie 1999 2005",
    u"Room 101 x2019",
    u"2019",
    u"a2019 2019b _2019 2019_ 2019",
    u"hd_2020 x_hd web_dl",
    u"Film 4K UHD HDR HEVC BluRay WEB-DL WEBDL WebRip",
    u"Film web--dl web-dlx webdl2 multi-subs multi-x multisub multi",
    u"Film vfq vff vf vo fhd hd nf sub hdx xhd hd-1 sub-hd",
    u"\u00e9hd caf\u00e9 Caf\u00e9 Society",
    u"\u0130stanbul \u212aelvin STRASSE Stra\u00dfe",
    u"\u0424\u0438\u043b\u044c\u043c",
    u"\u5343\u3068\u5343\u5c0b",
    u"Film \U0001F3AC (2020) \U0001F600",
    u"Tab\tand\nnew\vline\fand\rreturn",
    u"Nel\u0085line",
    u"   ",
    u"",
    u"-",
    u"a",
    u"Film (2019",
    u"Film ] ) [ (",
    u"Le Film: Part 2 - The End",
    u"Avengers: Endgame (2019) [4K]",
    u"Spider-Man: No Way Home 2021 1080p",
};

// Random titles over the characters every pattern looks at.
QString randomTitle(QRandomGenerator &rng) {
    // Fragments rather than single characters, so that nine draws are enough to build prefixes,
    // tags and years, as well as broken forms of them.
    static const char16_t *const pieces[] = {
        u"fr",     u"EN",       u"it",     u"deu",        u"Mul",    u"x",      u" ",     u"  ",
        u"\t",     u"\u00a0",   u"\u3000", u"\ufeff",     u"\u0085", u"|",      u":",     u"\uff1a",
        u"-",      u"\u2013",   u"\u2014", u"[",          u"]",      u"(",      u")",     u"sub",
        u"SUB",    u"\u017fub", u"vf",     u"Vo",         u"nf",     u"vostfr", u"multi", u"multi-sub",
        u"web-dl", u"webdl",    u"hd",     u"HDR",        u"4k",     u"1080p",  u"x265",  u"19",
        u"20",     u"2020",     u"1999",   u"2121",       u"0",      u"7",      u"_",     u"\u00e9",
        u"\u0130", u"\u212a",   u"\u0444", u"\U0001F3AC", u"The",    u"Film",   u"a",     u"Z",
        u"'",      u".",
    };
    // Two more pieces: an unpaired high and low surrogate.
    const int kinds = int(std::size(pieces)) + 2;
    const int count = 1 + int(rng.bounded(9));
    QString out;
    for (int i = 0; i < count; ++i) {
        // The two numbers past the end of the table stand for the lone surrogates. A high one
        // drawn just before a low one forms a valid pair, so both sorts of text occur.
        const int k = int(rng.bounded(kinds));
        if (k < int(std::size(pieces)))
            out += QString::fromUtf16(pieces[k]);
        else
            out += QChar(k == kinds - 1 ? 0xd800 : 0xdc00);
    }
    return out;
}

void expectSameAsPatterns(const QString &title) {
    // Only for the message: an unpaired surrogate can't be written as UTF-8, so the printed title
    // may differ from the one tested. The comparisons use the QString.
    const std::string shown = title.toStdString();
    EXPECT_EQ(VodGrouping::normalizeTitle(title), reference::normalizeTitle(title)) << shown;
    EXPECT_EQ(VodGrouping::displayTitleFor(title), reference::displayTitleFor(title)) << shown;
    EXPECT_EQ(VodGrouping::yearFromTitle(title), reference::yearFromTitle(title)) << shown;
    EXPECT_EQ(VodGrouping::languageFromTitle(title), reference::languageFromTitle(title)) << shown;
}

} // namespace

TEST(VodGroupingTitleScan, GivesWhatThePatternsGave) {
    for (const char16_t *title : kTitles)
        expectSameAsPatterns(QString::fromUtf16(title));
    // Unpaired surrogates: no pattern matches such text.
    expectSameAsPatterns(QStringLiteral("FR | Film (VF) - 2020 ") + QChar(0xd800));
    // Here the bad character stands in front. With no pattern matching, normalizeTitle only
    // lower-cases and trims, so hd and 2019 both stay.
    expectSameAsPatterns(QChar(0xdc00) + QStringLiteral(" hd 2019"));
}

TEST(VodGroupingTitleScan, RandomTitlesGiveWhatThePatternsGave) {
    // The fixed seed gives the same titles on every run, so a failure can be repeated by its
    // index.
    QRandomGenerator rng(86);
    for (int i = 0; i < 20'000; ++i) {
        const QString title = randomTitle(rng);
        SCOPED_TRACE(i);
        expectSameAsPatterns(title);
        // Stops at the first title that differs; one faulty rule could otherwise fill the log with
        // thousands of failures.
        if (HasFailure())
            break;
    }
}
