/*
 * Maps the many ways tracks name a language (codes, words, tags such as "vostfr") to short codes,
 * and uses those codes to rank, label and find tracks again. normalize() is the centre: matching,
 * preference lists, device locales and picker labels go through it, and it reads lookup tables
 * built once from the constant lists. On top of it, score() ranks a track against a preference
 * list, while sessionPickFromTrack() records a choice that bestSessionTrackId() later looks for
 * among other tracks. The replaceable device locale source is shared state behind a mutex.
 */
#include "services/playback/track_language.h"

#include "l10n/app_localizations.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace kivo {
namespace {

// The code itself is not repeated among its keys, since normalize() accepts short codes anyway. A
// key listed in two groups would belong to the later one, because each insert replaces the last.
struct AliasGroup {
    const char *code;
    const char *keys; // UTF-8, separated by single blanks
};

// Keys are lower case; some carry accents.
constexpr AliasGroup kAliasGroups[] = {
    {"en",
     "eng enm english anglais british american vosten vosta vostang vosteng sten suben engsub subeng omeu"},
    {"fr", "fre fra french fran\u00e7ais francais vf vff vfi vfq vfb vostfr vostf stfr subfr truefrench "
           "qu\u00e9b\u00e9cois quebecois quebec"},
    {"de", "ger deu german deutsch allemand vostde vostger omu omdu subde subger"},
    {"es",
     "spa spanish espa\u00f1ol espanol castilian castellano latino latam vostes vostesp vose vosesp subes "
     "subesp subcast"},
    {"it", "ita italian italiano italien vostit subita itasub"},
    {"pt",
     "por portuguese portugu\u00eas portugues brazilian brasileiro ptbr vostpt legendado legendada legpt "
     "subpt dublado dublada"},
    {"ja", "jpn jp jap japanese japonais nihongo vostjp vostja vostjpn"},
    {"ko", "kor korean cor\u00e9en coreen hangul vostko subko"},
    {"zh", "chi zho cmn chinese mandarin cantonese yue cht chs zhcn zhtw cn"},
    {"ar", "ara arabic arabe vostar subar"},
    {"ru", "rus russian russe vostru subru subrus"},
    {"nl", "dut nld dutch flemish nederlands n\u00e9erlandais neerlandais vostnl subnl ondertiteld"},
    {"pl", "pol polish polski polonais vostpl subpl napisy nappl"},
    {"tr", "tur turkish turkce t\u00fcrk\u00e7e turc"},
    {"hi", "hin hindi"},
    {"sv", "swe swedish svenska su\u00e9dois suedois"},
    {"da", "dan danish dansk danois"},
    {"no", "nor nob nno norwegian norsk norv\u00e9gien norvegien"},
    {"fi", "fin finnish suomi finnois"},
    {"he", "heb iw hebrew h\u00e9breu hebreu"},
    {"el", "ell gre greek grec"},
    {"cs", "ces cze czech tch\u00e8que tcheque"},
    {"ro", "ron rum romanian roumain"},
    {"sq", "alb sqi albanian albanais shqip"},
    {"hu", "hun hungarian hongrois"},
    {"uk", "ukr ukrainian ukrainien"},
    {"th", "tha thai tha\u00ef thail"},
    {"vi", "vie vietnamese vietnamien"},
    {"id", "ind indonesian indon\u00e9sien indonesien"},
    {"ms", "may msa malay malais"},
    {"bg", "bul bulgarian bulgare"},
    {"hr", "hrv croatian croate"},
    {"sr", "srp serbian serbe"},
    {"sk", "slk slo slovak slovaque"},
    {"sl", "slv slovenian slov\u00e8ne slovene"},
};

struct NamedCode {
    const char *code;
    const char *name; // UTF-8
};

// The languages offered in the settings (after "auto"), with their native names.
constexpr NamedCode kChoices[] = {
    {"en", "English"},
    {"fr", "Fran\u00e7ais"},
    {"es", "Espa\u00f1ol"},
    {"de", "Deutsch"},
    {"it", "Italiano"},
    {"pt", "Portugu\u00eas"},
    {"ja", "\u65e5\u672c\u8a9e"},
    {"ko", "\ud55c\uad6d\uc5b4"},
    {"zh", "\u4e2d\u6587"},
    {"ar", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"},
    {"ru", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
    {"nl", "Nederlands"},
    {"pl", "Polski"},
    {"tr", "T\u00fcrk\u00e7e"},
    {"hi", "\u0939\u093f\u0928\u094d\u0926\u0940"},
    {"sv", "Svenska"},
    {"da", "Dansk"},
    {"no", "Norsk"},
    {"fi", "Suomi"},
};

// Further codes with their native names.
constexpr NamedCode kNativeNames[] = {
    {"he", "\u05e2\u05d1\u05e8\u05d9\u05ea"},
    {"el", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"},
    {"cs", "\u010ce\u0161tina"},
    {"ro", "Rom\u00e2n\u0103"},
    {"sq", "Shqip"},
    {"hu", "Magyar"},
    {"uk", "\u0423\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430"},
    {"th", "\u0e44\u0e17\u0e22"},
    {"vi", "Ti\u1ebfng Vi\u1ec7t"},
    {"id", "Bahasa Indonesia"},
    {"ms", "Bahasa Melayu"},
    {"bg", "\u0411\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438"},
    {"hr", "Hrvatski"},
    {"sr", "\u0421\u0440\u043f\u0441\u043a\u0438"},
    {"sk", "Sloven\u010dina"},
    {"sl", "Sloven\u0161\u010dina"},
};

// Tokens that name no language. normalize() must refuse them before its short-code rule, which
// would otherwise take "sub" or "hd" for a code.
constexpr const char *kUndetermined[] = {"und",  "unknown", "null", "mul", "mis",  "zxx", "off",
                                         "auto", "sub",     "subs", "dub", "cc",   "sdh", "hd",
                                         "fhd",  "uhd",     "hdr",  "raw", "none", "na"};

// The constant lists in lookup form, filled once by tables() and only read afterwards.
struct Tables {
    QHash<QString, QString> aliases;
    // The alias keys of each code, in table order.
    QHash<QString, QStringList> keysOfCode;
    // The codes of all three lists together. isCatalogLanguageTag() needs them to refuse short
    // codes that normalize() merely passes through.
    QSet<QString> knownCodes;
    QSet<QString> undetermined;
    // labelForL10n() looks here first and in nativeNames second.
    QHash<QString, QString> choiceLabels;
    QHash<QString, QString> nativeNames;
    // In display order, with "auto" in front.
    QList<LanguageChoice> choices;
};

const Tables &tables() {
    // A function-local static is built on first use, once even with several threads, and
    // references into it stay valid while the program runs.
    static const Tables t = [] {
        Tables out;
        for (const AliasGroup &group : kAliasGroups) {
            const QString code = QString::fromLatin1(group.code);
            out.knownCodes.insert(code);
            for (const QString &key : QString::fromUtf8(group.keys).split(u' ', Qt::SkipEmptyParts)) {
                out.aliases.insert(key, code);
                out.keysOfCode[code].append(key);
            }
        }
        out.choices.append({QStringLiteral("auto"), QStringLiteral("Preferred / device language (when audio differs)")});
        for (const NamedCode &c : kChoices) {
            const QString code = QString::fromLatin1(c.code);
            out.knownCodes.insert(code);
            out.choiceLabels.insert(code, QString::fromUtf8(c.name));
            out.choices.append({code, QString::fromUtf8(c.name)});
        }
        for (const NamedCode &c : kNativeNames) {
            const QString code = QString::fromLatin1(c.code);
            out.knownCodes.insert(code);
            out.nativeNames.insert(code, QString::fromUtf8(c.name));
        }
        for (const char *token : kUndetermined)
            out.undetermined.insert(QString::fromLatin1(token));
        return out;
    }();
    return t;
}

// An exact lookup, so the key must already be lower case.
std::optional<QString> aliasOf(const QString &key) {
    const Tables &t = tables();
    const auto it = t.aliases.constFind(key);
    if (it == t.aliases.constEnd())
        return std::nullopt;
    return *it;
}

// Keeps a to z and 0 to 9 and drops the rest: "pt-br" becomes "ptbr". Accented letters are
// dropped, not folded, so "français" becomes "franais"; that is why the lists hold accented and
// plain spellings. Capitals would be dropped as well, hence the need for lower-cased input.
QString compactOfLowered(QStringView lowered) {
    QString out;
    out.reserve(lowered.size());
    for (QChar c : lowered) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            out.append(c);
    }
    return out;
}

} // namespace

QString TrackLanguage::compactForm(QStringView text) {
    return compactOfLowered(text.trimmed().toString().toLower());
}

bool TrackLanguage::isUndetermined(QStringView lowered) {
    return tables().undetermined.contains(lowered.toString());
}

// Tries the whole tag, then its compact form, then the part before the first "-" or "/". "pt_BR"
// becomes "pt-br", whose compact form "ptbr" is an alias of "pt"; "en-US" has no alias in either
// form and ends with its first part, "en".
std::optional<QString> TrackLanguage::normalize(QStringView raw) {
    QString tag = raw.trimmed().toString().toLower();
    if (tag.isEmpty())
        return std::nullopt;
    tag.replace(u'_', u'-');
    const QString compact = compactOfLowered(tag);
    if (compact.isEmpty() || isUndetermined(compact))
        return std::nullopt;
    // The whole tag goes first because accented keys such as "français" no longer match once
    // compacted.
    if (auto code = aliasOf(tag))
        return code;
    if (auto code = aliasOf(compact))
        return code;
    qsizetype cut = tag.size();
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag[i] == u'-' || tag[i] == u'/') {
            cut = i;
            break;
        }
    }
    const QString first = QStringView(tag).left(cut).trimmed().toString();
    // Checked again for the first part, since "und-latn" compacts to "undlatn" and passes the
    // earlier test.
    if (first.isEmpty() || isUndetermined(first))
        return std::nullopt;
    if (auto code = aliasOf(first))
        return code;
    // An unlisted short part stands as its own code, so "yi" works without a table entry. Longer
    // unknown words give none, which keeps ordinary title text from becoming a code.
    if (first.size() <= 3)
        return first;
    return std::nullopt;
}

std::optional<QString> TrackLanguage::normalize(const std::optional<QString> &raw) {
    if (!raw)
        return std::nullopt;
    return normalize(QStringView(*raw));
}

// Stricter than normalize(): the resulting code has to be in the tables, so "xyz" is refused here
// although normalize() returns it.
bool TrackLanguage::isCatalogLanguageTag(QStringView tag) {
    const QString lowered = tag.trimmed().toString().toLower();
    if (lowered.isEmpty())
        return false;
    // These name no single language and have no alias, so they are accepted before the lookups.
    if (lowered == u"multi" || lowered == u"multilang" || lowered == u"msub" || lowered == u"multisub")
        return true;
    const QString compact = compactOfLowered(lowered);
    if (compact.isEmpty() || isUndetermined(compact))
        return false;
    const Tables &t = tables();
    if (t.aliases.contains(lowered) || t.aliases.contains(compact))
        return true;
    const std::optional<QString> code = normalize(QStringView(lowered));
    return code && t.knownCodes.contains(*code);
}

namespace {

QString lowered(QStringView text) {
    return text.trimmed().toString().toLower();
}


// Expects lower-case text. Whatever is not a to z or 0 to 9, accented letters included, acts as a
// word border in titleMentions().
bool isLangTokenChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

std::optional<QString> nonBlank(QStringView text) {
    const QString t = text.trimmed().toString();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// Deprecated language subtags and their current ones (IANA registry).
QString currentLanguageSubtag(const QString &code) {
    static const QHash<QString, QString> replaced = {
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    return replaced.value(code, code);
}

DeviceLocales systemDeviceLocales() {
    const QLocale system = QLocale::system();
    return {system.uiLanguages(), system.name()};
}

// Guards g_deviceSource, which may be replaced while another thread asks for the device language.
QMutex g_deviceMutex;
std::function<DeviceLocales()> g_deviceSource;

// The code of one locale name: its language subtag, else the whole tag.
std::optional<QString> localeCode(const QString &name) {
    QString tag = name.trimmed();
    tag.replace(u'_', u'-');
    const qsizetype cut = tag.indexOf(u'-');
    // Old subtags are replaced before normalize(), which would pass "in" through as a code of its
    // own; "in_ID" thus gives "id".
    const QString language = currentLanguageSubtag((cut >= 0 ? tag.left(cut) : tag).toLower());
    if (auto code = TrackLanguage::normalize(QStringView(language)))
        return code;
    return TrackLanguage::normalize(QStringView(tag));
}

// Keeps the first position of a repeated code, because position is rank in the preference lists.
void appendUnique(QStringList &codes, const std::optional<QString> &code) {
    if (code && !codes.contains(*code))
        codes.append(*code);
}

} // namespace

// Choosing "off" counts as an identity even though no id, language or title goes with it; texts of
// blanks do not count.
bool SessionTrackPick::hasIdentity() const {
    auto present = [](const std::optional<QString> &v) { return v && !v->trimmed().isEmpty(); };
    return isOff || present(uriId) || present(trackId) || present(trackLanguage) || present(trackTitle);
}

// One shared instance for the whole run, handed out by const reference.
const SessionTrackPick &SessionTrackPick::off() {
    static const SessionTrackPick pick{true, {}, {}, {}, {}};
    return pick;
}

const SessionTrackPick &SessionTrackPick::empty() {
    static const SessionTrackPick pick;
    return pick;
}

// Tells whether a title is just a language tag, such as "eng" or "vostfr", and not a name worth
// showing. pickerLabel() then shows the language's name in its place. An empty title counts as
// bare.
bool TrackLanguage::isBareLangCode(QStringView title) {
    const QString low = lowered(title);
    if (low.isEmpty())
        return true;
    const QString compact = compactOfLowered(low);
    if (compact.isEmpty() || isUndetermined(compact))
        return true;
    if (compact.size() <= 3 && normalize(QStringView(compact)))
        return true;
    // Being an alias is not enough for longer words: "english" gets past this line but meets none
    // of the tests below, so it remains a title, while "vostfr" is caught by its prefix.
    if (!tables().aliases.contains(compact) || compact.size() > 8)
        return false;
    if (compact.size() <= 4)
        return true;
    for (const char *prefix : {"vost", "sub", "st", "leg"})
        if (compact.startsWith(QLatin1String(prefix)))
            return true;
    for (const char *key : {"latam", "napisy", "nappl", "dublado", "dublada"})
        if (compact == QLatin1String(key))
            return true;
    return false;
}

// "[eng]" and "(ENG)" both give "eng". Text that does not fit the pattern, such as "pt-br", comes
// back whole, trimmed and lower-cased.
QString TrackLanguage::unwrapLangToken(QStringView token) {
    static const QRegularExpression wrapped(QStringLiteral("^[\\[({<]*([a-z]{2,12})[\\])}>]*$"));
    const QString low = lowered(token);
    const QRegularExpressionMatch m = wrapped.match(low);
    return m.hasMatch() ? m.captured(1) : low;
}

bool TrackLanguage::titleMentions(QStringView title, QStringView token) {
    const QString t = lowered(token);
    if (t.isEmpty())
        return false;
    const QString text = title.toString().toLower();
    // Short tokens must stand as separate words, or "en" would be found in "french". The search
    // moves on by one character after a failed hit, so "french en" still matches at its end.
    if (t.size() <= 3) {
        for (qsizetype at = text.indexOf(t); at >= 0; at = text.indexOf(t, at + 1)) {
            const bool before = at == 0 || !isLangTokenChar(text[at - 1]);
            const qsizetype end = at + t.size();
            const bool after = end == text.size() || !isLangTokenChar(text[end]);
            if (before && after)
                return true;
        }
        return false;
    }
    if (text.contains(t))
        return true;
    // Compares without separators, so the title "VOST FR" contains "vostfr". The length is tested
    // again because dropping accents can shorten a token: "thaï" shrinks to "tha", which would
    // turn up inside unrelated words.
    const QString strippedToken = compactOfLowered(t);
    return strippedToken.size() > 3 && compactOfLowered(text).contains(strippedToken);
}

bool TrackLanguage::matches(QStringView language, QStringView title, QStringView wanted) {
    const std::optional<QString> want = normalize(wanted);
    if (!want)
        return false;
    // A usable language tag decides alone: a track tagged "fr" does not match "en" even if its
    // title says "English". The title is consulted only when the tag gives no code.
    if (const std::optional<QString> code = normalize(language))
        return *code == *want;
    if (title.toString().toLower().isEmpty())
        return false;
    if (titleMentions(title, *want))
        return true;
    // Finds titles that name the language by an alias: "VOSTFR" does not hold "fr" as a separate
    // word but matches the key "vostfr".
    for (const QString &key : tables().keysOfCode.value(*want))
        if (titleMentions(title, key))
            return true;
    return false;
}

// The result is the place in the preference order, with 0 the most wanted and -1 for no match.
int TrackLanguage::matchIndex(QStringView language, const QStringList &codes, QStringView title) {
    for (qsizetype i = 0; i < codes.size(); ++i)
        if (matches(language, title, codes[i]))
            return int(i);
    return -1;
}

int TrackLanguage::score(QStringView language, const QStringList &codes, QStringView title, bool isDefault) {
    const int bonus = isDefault ? 1 : 0;
    if (codes.isEmpty())
        return bonus;
    const int i = matchIndex(language, codes, title);
    if (i < 0)
        return bonus;
    // Each place costs 10 and the default flag adds 1, so the flag settles ties but never
    // outweighs a better language: a default track in the first language gets 1001, a plain one in
    // the second 990.
    return 1000 - 10 * i + bonus;
}

bool TrackLanguage::demuxerAudioMatchesSpoken(QStringView language, const QStringList &spoken, QStringView title,
                                              QStringView id) {
    if (spoken.isEmpty())
        return false;
    const QString low = lowered(id);
    if (low == u"auto" || low == u"no")
        return false;
    // Without a match the score is at most the default bonus of 1, while a match in a list of up
    // to 100 codes gives at least 10.
    return score(language, spoken, title) > 9;
}

// "auto" and "no" are libmpv's selection values and do not stand for a particular track.
bool TrackLanguage::isMetaTrackId(QStringView id) {
    const QString low = lowered(id);
    return low.isEmpty() || low == u"auto" || low == u"no";
}

// An empty list means no language is preferred, which is the result for "off", a blank setting and
// one that normalize() cannot read. A fixed setting gives one code, so "en-US" becomes just "en".
QStringList TrackLanguage::preferenceCodes(QStringView setting, const QStringList &contentLocales,
                                           const std::optional<QString> &uiLocale) {
    const QString low = lowered(setting);
    if (low.isEmpty() || low == u"off")
        return {};
    if (low == u"auto")
        return autoPreferenceCodes(contentLocales, uiLocale);
    if (const std::optional<QString> code = normalize(QStringView(low)))
        return {*code};
    return {};
}

// Content locales come first, then the interface language, the device language and English as the
// last resort. With content "fr-FR", interface "en" and device "de" the list is fr, en, de; the
// closing "en" is already there and adds nothing.
QStringList TrackLanguage::autoPreferenceCodes(const QStringList &contentLocales,
                                               const std::optional<QString> &uiLocale) {
    QStringList codes;
    for (const QString &locale : contentLocales)
        appendUnique(codes, normalize(QStringView(locale)));
    appendUnique(codes, normalize(uiLocale));
    appendUnique(codes, normalize(QStringView(deviceLanguageCode())));
    appendUnique(codes, QStringLiteral("en"));
    return codes;
}

QStringList TrackLanguage::spokenPreferenceCodes(QStringView setting, const QStringList &contentLocales,
                                                 const std::optional<QString> &uiLocale) {
    const QStringList codes = preferenceCodes(setting, contentLocales, uiLocale);
    if (codes.isEmpty())
        return {};
    // Just the top preference counts as spoken, so the fallbacks that "auto" appends cannot pass
    // for the wanted language.
    return {codes.first()};
}

// The first preferred locale that yields a code wins and the primary one is the fallback, so the
// result is never empty.
QString TrackLanguage::deviceLanguageCode(const DeviceLocales &locales) {
    for (const QString &name : locales.preferred)
        if (auto code = localeCode(name))
            return *code;
    if (auto code = localeCode(locales.primary))
        return *code;
    return QStringLiteral("en");
}

QString TrackLanguage::deviceLanguageCode() {
    // The source is copied under the lock and called after its release. Calling it while locked
    // would deadlock if it used setDeviceLocalesSource(), as the mutex is not recursive.
    std::function<DeviceLocales()> source;
    {
        QMutexLocker lock(&g_deviceMutex);
        source = g_deviceSource;
    }
    return deviceLanguageCode(source ? source() : systemDeviceLocales());
}

// An empty function brings back the system's locales.
void TrackLanguage::setDeviceLocalesSource(std::function<DeviceLocales()> source) {
    QMutexLocker lock(&g_deviceMutex);
    g_deviceSource = std::move(source);
}

const QList<LanguageChoice> &TrackLanguage::languageChoices() {
    return tables().choices;
}

QString TrackLanguage::labelForL10n(const AppLocalizations &table, QStringView code) {
    if (code == u"off")
        return table.off();
    if (code == u"auto")
        return table.deviceLanguageWhenAudioDiffers();
    const Tables &t = tables();
    const QString key = code.toString();
    if (const auto it = t.choiceLabels.constFind(key); it != t.choiceLabels.constEnd())
        return *it;
    if (const auto it = t.nativeNames.constFind(key); it != t.nativeNames.constEnd())
        return *it;
    // A code without a table entry is shown in capitals, "yi" as "YI". The lookups are exact, so
    // codes are expected in lower case.
    return key.toUpper();
}

// True when the title adds nothing to the language name: for "fr" both "Français" and "French"
// qualify, the first by its text and the second through normalize().
bool TrackLanguage::titleNamesLanguage(QStringView title, const std::optional<QString> &code, QStringView name) {
    if (lowered(title) == name.toString().toLower())
        return true;
    return code && normalize(title) == code;
}

// Prefers a real title, then the language name, then a numbered label. The fixed labels for "no"
// and "auto" are settled before title and language are looked at.
QString TrackLanguage::pickerLabel(QStringView id, const AppLocalizations &table, QStringView language,
                                   QStringView title) {
    if (id == u"no")
        return table.off();
    if (id == u"auto")
        return table.auto_();
    const QString trimmedTitle = title.trimmed().toString();
    QString lang = language.toString();
    if (!lang.trimmed().isEmpty())
        lang = unwrapLangToken(lang);
    const bool bare = isBareLangCode(trimmedTitle);
    std::optional<QString> code = normalize(QStringView(lang));
    // With no usable language tag, a bare title stands in for it: "vostfr" yields "fr" and so the
    // label "Français".
    if (!code && bare)
        code = normalize(QStringView(unwrapLangToken(trimmedTitle)));
    std::optional<QString> name;
    if (code)
        name = labelForL10n(table, *code);
    if (!trimmedTitle.isEmpty() && !bare) {
        // The language is added when the title does not already say it: "Commentary" in French
        // becomes "Commentary · Français", while "French" stays as it is.
        if (name && !titleNamesLanguage(trimmedTitle, code, *name))
            return trimmedTitle + QStringLiteral(" \u00b7 ") + *name;
        return trimmedTitle;
    }
    if (name)
        return *name;
    // No id, name or language: no track is chosen.
    if (id.trimmed().isEmpty())
        return table.off();
    return table.trackNumber(TextValue(id));
}

SessionTrackPick TrackLanguage::sessionPickFromTrack(QStringView id, QStringView language, QStringView title,
                                                     bool external) {
    if (id == u"no")
        return SessionTrackPick::off();
    if (isMetaTrackId(id))
        return SessionTrackPick::empty();
    SessionTrackPick pick;
    // The two ids carry different weight later: a matching uriId is a full match at once, while
    // trackId is tried after language and title have failed to decide.
    if (external)
        pick.uriId = id.toString();
    else
        pick.trackId = id.toString();
    // Null means absent. An empty text is still stored, but the comparisons skip it as blank.
    if (!language.isNull())
        pick.trackLanguage = language.toString();
    if (!title.isNull())
        pick.trackTitle = title.toString();
    return pick;
}

// Language is worth 50 and an equal title 40, so both give 90, while a title alone stays below the
// 50 that bestSessionTrackId() asks for.
int TrackLanguage::sessionMatchScore(const SessionTrackPick &pick, const SessionTrackCandidate &candidate) {
    if (pick.isOff)
        return candidate.id == u"no" ? 1000 : 0;
    if (pick.uriId && !pick.uriId->isEmpty() && *pick.uriId == candidate.id)
        return 1000;
    int total = 0;
    if (const auto language = nonBlank(pick.trackLanguage.value_or(QString()));
        language && matches(candidate.language, candidate.title, *language))
        total += 50;
    if (const auto title = nonBlank(pick.trackTitle.value_or(QString()));
        title && title->toLower() == candidate.title.trimmed().toLower())
        total += 40;
    return total;
}

std::optional<QString> TrackLanguage::bestSessionTrackId(const SessionTrackPick &pick,
                                                         const QList<SessionTrackCandidate> &candidates) {
    if (pick.isOff)
        return QStringLiteral("no");
    int best = -1;
    const SessionTrackCandidate *winner = nullptr;
    for (const SessionTrackCandidate &c : candidates) {
        const int s = sessionMatchScore(pick, c);
        // The strict comparison keeps the earlier of two equal candidates.
        if (s > best) {
            best = s;
            winner = &c;
        }
    }
    // Requires at least a language match or the same uriId. Anything weaker falls through to the
    // plain track id below, and if that is not among the candidates either, there is no result.
    if (winner && best >= 50)
        return winner->id;
    if (pick.trackId && !pick.trackId->isEmpty())
        for (const SessionTrackCandidate &c : candidates)
            if (c.id == *pick.trackId)
                return c.id;
    return std::nullopt;
}

// A yes-or-no test for one track. Unlike sessionMatchScore() it adds nothing up: after the uriId,
// the first clue the pick holds decides alone.
bool TrackLanguage::trackMatchesSession(QStringView id, QStringView language, const SessionTrackPick &pick,
                                        QStringView title) {
    if (pick.isOff)
        return id == u"no";
    // A pick without identity matches nothing, so an empty choice marks no track as chosen.
    if (!pick.hasIdentity())
        return false;
    if (pick.uriId && !pick.uriId->isEmpty() && *pick.uriId == id)
        return true;
    if (isMetaTrackId(id))
        return false;
    // With a language in the pick, its title is not compared. The title counts only without a
    // language, and trackId only when both are blank.
    if (const auto lang = nonBlank(pick.trackLanguage.value_or(QString())))
        return matches(language, title, *lang);
    if (const auto t = nonBlank(pick.trackTitle.value_or(QString())))
        return title.trimmed().toString().toLower() == t->toLower();
    if (pick.trackId)
        return id == *pick.trackId;
    return false;
}

} // namespace kivo
