/*
 * Turns a locale into tags and text tokens, and uses them to score and order category names. The
 * locale is either passed in, often after fromTag has parsed it, or read from a process-wide
 * environment that sits behind a mutex and can be replaced. Tags, tokens, scores and the match
 * code are all built on the result of normalize, so they agree on case and on the country used for
 * French Canada. A score adds up points for bracketed tags, a leading code before a bar and
 * whole-word tokens; ranking and comparing both rest on it.
 */
#include "services/iptv/iptv_locale_hints.h"

#include "core/text_patterns.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <mutex>

namespace kivo {
namespace {

using RE = QRegularExpression;

// Preferred values of deprecated language and region subtags.
constexpr std::pair<const char *, const char *> kLanguageReplacements[] = {
    {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
constexpr std::pair<const char *, const char *> kRegionReplacements[] = {
    {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};

// Accepts ASCII letters only. It is true for an empty view, as is allDigits, so fromTag checks the
// length as well.
bool allLetters(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    });
}
bool allDigits(QStringView s) {
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

class SystemLocaleEnvironment final : public LocaleEnvironment {
public:
    ContentLocale deviceLocale() const override {
        const QStringList languages = QLocale::system().uiLanguages();
        // An empty language list becomes an empty tag, which fromTag turns into an empty locale,
        // and the test below then gives English.
        ContentLocale locale = ContentLocale::fromTag(languages.isEmpty() ? QString() : languages.front());
        // The C and POSIX locales carry no language: they read as English.
        if (locale.languageCode.isEmpty() || locale.languageCode.compare(u"c", Qt::CaseInsensitive) == 0 ||
            locale.languageCode.compare(u"posix", Qt::CaseInsensitive) == 0)
            return ContentLocale{QStringLiteral("en"), QString()};
        return locale;
    }
    // Worked out anew on each call, so a daylight saving change shows up while the program runs.
    int utcOffsetSeconds() const override { return QDateTime::currentDateTime().offsetFromUtc(); }
};

// A null env stands for the system environment. Read or write env only with the mutex held.
struct EnvironmentSlot {
    std::mutex mutex;
    std::shared_ptr<const LocaleEnvironment> env;
};
EnvironmentSlot &slot() {
    static EnvironmentSlot s;
    return s;
}

// Tokens match whole words; one ending in "*" is a stem that matches the
// start of a word ("ital*" in "Italia", not in "Digital").
const QStringList &languageTokens(const QString &l) {
    // Keys and tokens are lower case because they are looked up with, and searched in, lower-cased
    // text. Blanks around a bar are part of the token and must match exactly.
    static const QHash<QString, QStringList> table = {
        {"fr",
         {"france", "french", "francais", "fran\u00e7ais", "belg*", "suisse", "eu | fr", "eu | france",
          "be |"}},
        {"en", {"english", "british", "america*", "uk |", "us |", "eu | uk", "eu | en", "au |", "nz |"}},
        {"de",
         {"deutsch*", "german*", "allemagne", "austria*", "\u00f6sterreich", "eu | de", "de |", "at |"}},
        {"es", {"spain", "espanol", "espa\u00f1ol", "latino", "eu | es", "es |", "mx |", "ar | argentina"}},
        {"it", {"ital*", "eu | it", "it |"}},
        {"pt", {"portugal", "brazil*", "brasil*", "brasile", "pt |", "br |", "eu | pt"}},
        {"nl", {"dutch", "neder*", "belg*", "nl |", "eu | nl", "be |"}},
        {"ar", {"arab*", "arabic", "ar |", "mena"}},
        {"ja", {"japan*", "japon*", "jp |", "ja |"}},
        {"tr", {"turk*", "tr |", "eu | tr"}},
        {"pl", {"polsk*", "poland", "pl |", "eu | pl"}},
        {"ru", {"russ*", "ru |"}},
    };
    // The function returns a reference, so an unknown language needs an empty list that outlives
    // the call.
    static const QStringList none;
    const auto it = table.constFind(l);
    return it == table.constEnd() ? none : *it;
}

const QStringList &countryTokens(const QString &c) {
    // normalize does not turn "UK" into "GB", so both codes lead to the same list.
    static const QStringList uk = {"british", "uk |", "eu | uk"};
    static const QHash<QString, QStringList> table = {
        {"fr", {"france", "eu | france", "eu | fr"}},
        {"be", {"belg*", "eu | belg*", "be |"}},
        {"ch", {"suisse", "swiss", "ch |"}},
        {"ca", {"canada", "quebec", "qu\u00e9bec", "ca |", "qc |"}},
        {"gb", uk},
        {"uk", uk},
        {"us", {"america*", "us |"}},
        {"jp", {"japan*", "jp |"}},
    };
    static const QStringList none;
    const auto it = table.constFind(c);
    return it == table.constEnd() ? none : *it;
}

// Digits and punctuation are not letters and so end a word: "fr" stands as a word in "fr24".
bool isWordLetter(QChar c) {
    return c.isLetter();
}

// Whether `token` stands in `text` as whole words: no letter runs on at
// either end (at the start only, for a stem marked with a trailing "*").
bool containsWords(const QString &text, QStringView token) {
    const bool stem = token.endsWith(u'*');
    if (stem)
        token.chop(1);
    // A lone "*" is empty once the star is cut off, and an empty token would be found in any text.
    if (token.isEmpty())
        return false;
    // An edge is checked only where the token itself has a letter there. "us |" ends in a bar, so
    // "us |sport" matches, but in "plus | sport" it is found at 2 after the letter "l" and is
    // rejected.
    const bool letterFirst = isWordLetter(token.front());
    const bool letterLast = isWordLetter(token.back());
    // A rejected hit does not end the search: it goes on one character later, since the token may
    // still stand as a word further on.
    for (qsizetype at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + 1)) {
        const qsizetype end = at + token.size();
        const bool startOk = !letterFirst || at == 0 || !isWordLetter(text.at(at - 1));
        const bool endOk = stem || !letterLast || end == text.size() || !isWordLetter(text.at(end));
        if (startOk && endOk)
            return true;
    }
    return false;
}

const RE &bracketTag() {
    // The upper bound of five letters lets "multi" through, which scoreGroup looks for beside the
    // language and country codes.
    static const RE re(QStringLiteral("\\[([a-z]{2,5})\\]"), RE::CaseInsensitiveOption);
    return re;
}
const RE &leadingCode() {
    // Anchored at the start, so "EU | FR | Sport" yields "eu" and not "fr".
    static const RE re(QStringLiteral("^([a-z]{2,3})[" KIVO_WS "]*\\|"), RE::CaseInsensitiveOption);
    return re;
}

bool oneOf(const QString &s, std::initializer_list<const char16_t *> options) {
    for (const char16_t *o : options)
        if (s == QStringView(o))
            return true;
    return false;
}

} // namespace

ContentLocale ContentLocale::fromTag(QStringView tag) {
    QString text = tag.trimmed().toString();
    text.replace(u'_', u'-');
    // "en-US.UTF-8", "de_DE@euro": the encoding and modifier are no subtags.
    for (QChar stop : {QChar(u'.'), QChar(u'@')}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0)
            text.truncate(at);
    }
    const QStringList parts = text.split(u'-', Qt::SkipEmptyParts);
    ContentLocale out;
    if (parts.isEmpty())
        return out;
    out.languageCode = parts.front().toLower();
    // No replacement value is itself a deprecated code, so going on through the table after a hit
    // changes nothing more. The same holds for the regions below.
    for (const auto &[from, to] : kLanguageReplacements)
        if (out.languageCode == QLatin1String(from))
            out.languageCode = QLatin1String(to);
    // The first part with the shape of a region wins: two letters or three digits. In "zh-Hant-TW"
    // the four-letter "Hant" is passed over and "TW" taken; "es-419" gives "419".
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &p = parts[i];
        if ((p.size() == 2 && allLetters(p)) || (p.size() == 3 && allDigits(p))) {
            out.countryCode = p.toUpper();
            break;
        }
    }
    for (const auto &[from, to] : kRegionReplacements)
        if (out.countryCode == QLatin1String(from))
            out.countryCode = QLatin1String(to);
    return out;
}

QString ContentLocale::tag() const {
    return countryCode.isEmpty() ? languageCode : languageCode + u'-' + countryCode;
}

std::shared_ptr<const LocaleEnvironment> LocaleEnvironment::system() {
    static const std::shared_ptr<const LocaleEnvironment> env = std::make_shared<SystemLocaleEnvironment>();
    return env;
}

std::shared_ptr<const LocaleEnvironment> IptvLocaleHints::environment() {
    // The pointer is copied under the lock, so the caller's environment stays alive even if
    // another thread replaces it right after. Calls on the environment itself run outside the
    // lock.
    EnvironmentSlot &s = slot();
    std::lock_guard lock(s.mutex);
    return s.env ? s.env : LocaleEnvironment::system();
}

std::shared_ptr<const LocaleEnvironment>
IptvLocaleHints::setEnvironment(std::shared_ptr<const LocaleEnvironment> env) {
    EnvironmentSlot &s = slot();
    std::lock_guard lock(s.mutex);
    // The fallback is repeated here because environment() would lock the same non-recursive mutex
    // again. The result is never null, so a caller can hand it back later to restore what was in
    // use.
    std::shared_ptr<const LocaleEnvironment> previous = s.env ? s.env : LocaleEnvironment::system();
    s.env = std::move(env);
    return previous;
}

int IptvLocaleHints::timeZoneOffsetSeconds() {
    return environment()->utcOffsetSeconds();
}

ContentLocale IptvLocaleHints::normalize(const ContentLocale &locale) {
    const QString language = locale.languageCode.toLower();
    const QString country = locale.countryCode.toUpper();
    // Only fr-CA reads the environment. With an offset of -18000 it stays fr-CA; with 0 or 3600 it
    // becomes fr-FR. Normalising a result again changes nothing while the environment stays the
    // same, which matters because scoreGroup passes its normalised locale on to tokensFor.
    if (language == u"fr" && country == u"CA")
        return ContentLocale{language, timeZoneOffsetSeconds() < 0 ? country : QStringLiteral("FR")};
    return ContentLocale{language, country};
}

ContentLocale IptvLocaleHints::contentLocale() {
    return normalize(environment()->deviceLocale());
}

QStringList IptvLocaleHints::regionTagsFor(const ContentLocale &locale) {
    const ContentLocale n = normalize(locale);
    const QString l = n.languageCode;
    const QString c = n.countryCode.toLower();
    // The language comes first and add drops repeats: fr-CA gives fr, ca, qc; any other French
    // locale gives fr, be; en-GB gives en, uk, gb; de-AT gives de, at; de-DE gives just de.
    // English with a country not listed below keeps the language alone.
    QStringList tags{l};
    auto add = [&tags](const char *tag) {
        const QString t = QString::fromLatin1(tag);
        if (!tags.contains(t))
            tags.append(t);
    };
    if (l == u"fr") {
        if (c == u"ca") {
            add("ca");
            add("qc");
        } else {
            add("fr");
            add("be");
        }
    } else if (l == u"en") {
        if (c == u"ca") {
            add("ca");
            add("qc");
        } else if (c == u"gb" || c == u"uk") {
            add("uk");
            add("gb");
        } else if (c == u"us") {
            add("us");
        }
    } else if (!c.isEmpty() && !tags.contains(c)) {
        tags.append(c);
    }
    return tags;
}

QStringList IptvLocaleHints::tokensFor(const ContentLocale &locale) {
    const ContentLocale n = normalize(locale);
    const QString l = n.languageCode;
    const QString c = n.countryCode.toLower();
    QStringList tokens;
    // Tokens must be distinct because scoreGroup adds points for each one that matches. For fr-FR,
    // "eu | fr" is in both the language and the country table but may count only once.
    auto add = [&tokens](const QString &t) {
        if (!tokens.contains(t))
            tokens.append(t);
    };
    add(l);
    for (const QString &t : languageTokens(l))
        add(t);
    // Without a country the token would be a bare " |", which would match barred names of any
    // locale.
    if (!c.isEmpty()) {
        add(c + QStringLiteral(" |"));
        for (const QString &t : countryTokens(c))
            add(t);
    }
    return tokens;
}

// Adds up independent clues, so one code can earn points several times. "FR | Sport" for fr-FR
// gets 10 for the leading country, 2 for a code related to French, and 2 each for the tokens "fr"
// and "fr |": 16. "[EN] Movies" for en-US gets 16 for the bracketed tag and 2 for the token "en":
// 18.
int IptvLocaleHints::scoreGroup(QStringView name, const ContentLocale &locale) {
    const QStringView trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return 0;
    const QString t = trimmed.toString().toLower();
    const ContentLocale n = normalize(locale);
    const QString l = n.languageCode;
    const QString c = n.countryCode.toLower();
    int score = 0;

    auto it = bracketTag().globalMatch(trimmed);
    while (it.hasNext()) {
        const QString g = it.next().captured(1).toLower();
        // Each bracketed tag in the name is scored, wherever it stands. "multi" earns a single
        // point, enough to keep the name in rankGroups but behind any real match.
        if (g == l || (!c.isEmpty() && g == c))
            score += 16;
        else if (g == u"multi")
            score += 1;
    }

    const QRegularExpressionMatch lead = leadingCode().match(t);
    if (lead.hasMatch()) {
        const QString f = lead.captured(1).toLower();
        // A country hit and a language hit exclude each other here, with the country worth more.
        // The tests that follow are added on top, so "EU | Sport" still gets 2 for a French locale
        // though it matches neither.
        if ((!c.isEmpty() && f == c) || (c == u"ca" && f == u"qc"))
            score += 10;
        else if (f == l)
            score += 6;
        if (l == u"fr" && oneOf(f, {u"eu", u"fr", u"be"}))
            score += 2;
        if (c == u"ca" && oneOf(f, {u"ca", u"qc"}))
            score += 4;
        if (l == u"en" && oneOf(f, {u"uk", u"us", u"en", u"eu"}))
            score += 2;
        if (l == u"ja" && oneOf(f, {u"jp", u"as"}))
            score += 4;
    }

    for (const QString &token : tokensFor(n)) {
        // The star does not count towards the length, but blanks and bars do: "ital*" has 4
        // characters and earns 2 points, "japan*" has 5 and earns 4, "eu | fr" has 7 and earns 4.
        const qsizetype length = token.endsWith(u'*') ? token.size() - 1 : token.size();
        if (containsWords(t, token))
            score += length < 5 ? 2 : 4;
    }

    if (t.contains(u"multi-lang") || t.contains(u"multi lang"))
        score += 1;
    return score;
}

QStringList IptvLocaleHints::rankGroups(const QStringList &names, const ContentLocale &locale) {
    struct Scored {
        QString name;
        QString lower;
        int score;
    };
    std::vector<Scored> scored;
    for (const QString &name : names) {
        if (name.trimmed().isEmpty())
            continue;
        const int s = scoreGroup(name, locale);
        if (s > 0)
            scored.push_back({name, name.toLower(), s});
    }
    // Names equal in score and lower-cased text keep their input order because the sort is stable.
    // The lower-cased text is stored beforehand so that it is not rebuilt at each comparison.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.lower < b.lower;
    });
    QStringList out;
    out.reserve(static_cast<qsizetype>(scored.size()));
    for (const Scored &s : scored)
        out.append(s.name);
    return out;
}

// A negative result puts a first: scores of 16 for a and 4 for b give -1. Unlike rankGroups, names
// that score 0 still take part. Without a locale each call reads the environment, so a sort should
// pass one to keep the order consistent if the environment changes meanwhile.
int IptvLocaleHints::compareGroupNames(QStringView a, QStringView b,
                                       const std::optional<ContentLocale> &locale) {
    const ContentLocale l = locale ? *locale : contentLocale();
    const int sa = scoreGroup(a, l);
    const int sb = scoreGroup(b, l);
    if (sa != sb)
        return sb > sa ? 1 : -1;
    const int byName = a.toString().toLower().compare(b.toString().toLower());
    return byName < 0 ? -1 : (byName > 0 ? 1 : 0);
}

// Because of normalize, fr-CA gives "CA" or "FR" depending on the local time offset. A bare "de"
// gives "DE".
QString IptvLocaleHints::matchCode(const ContentLocale &locale) {
    const ContentLocale n = normalize(locale);
    return n.countryCode.isEmpty() ? n.languageCode.toUpper() : n.countryCode.toUpper();
}

} // namespace kivo
