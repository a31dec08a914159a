#include "l10n/text_lookup.h"

#include "l10n/table_data.h"

namespace kivo {

namespace {

struct CodePair {
    const char16_t *deprecated;
    const char16_t *preferred;
};

// Deprecated language subtags of the language subtag registry and their replacements.
constexpr CodePair kDeprecatedCodes[] = {
    {u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"}, {u"aam", u"aas"},
    {u"adp", u"dz"}, {u"aue", u"ktz"}, {u"ayx", u"nun"}, {u"bgm", u"bcg"}, {u"bjd", u"drl"}, {u"ccq", u"rki"},
    {u"cjr", u"mom"}, {u"cka", u"cmr"}, {u"cmk", u"xch"}, {u"coy", u"pij"}, {u"cqu", u"quh"}, {u"drh", u"khk"},
    {u"drw", u"prs"}, {u"gav", u"dev"}, {u"gfx", u"vaj"}, {u"ggn", u"gvr"}, {u"gti", u"nyc"}, {u"guv", u"duz"},
    {u"hrr", u"jal"}, {u"ibi", u"opa"}, {u"ilw", u"gal"}, {u"jeg", u"oyb"}, {u"kgc", u"tdf"}, {u"kgh", u"kml"},
    {u"koj", u"kwv"}, {u"krm", u"bmf"}, {u"ktr", u"dtp"}, {u"kvs", u"gdj"}, {u"kwq", u"yam"}, {u"kxe", u"tvd"},
    {u"kzj", u"dtp"}, {u"kzt", u"dtp"}, {u"lii", u"raq"}, {u"lmm", u"rmx"}, {u"meg", u"cir"}, {u"mst", u"mry"},
    {u"mwj", u"vaj"}, {u"myt", u"mry"}, {u"nad", u"xny"}, {u"ncp", u"kdz"}, {u"nnx", u"ngv"}, {u"nts", u"pij"},
    {u"oun", u"vaj"}, {u"pcr", u"adx"}, {u"pmc", u"huw"}, {u"pmu", u"phr"}, {u"ppa", u"bfy"}, {u"ppr", u"lcq"},
    {u"pry", u"prt"}, {u"puz", u"pub"}, {u"sca", u"hle"}, {u"skk", u"oyb"}, {u"tdu", u"dtp"}, {u"thc", u"tpo"},
    {u"thx", u"oyb"}, {u"tie", u"ras"}, {u"tkk", u"twm"}, {u"tlw", u"weo"}, {u"tmp", u"tyj"}, {u"tne", u"kak"},
    {u"tnf", u"prs"}, {u"tsf", u"taj"}, {u"uok", u"ema"}, {u"xba", u"cax"}, {u"xia", u"acn"}, {u"xkh", u"waw"},
    {u"xsj", u"suj"}, {u"ybd", u"rki"}, {u"yma", u"lrr"}, {u"ymt", u"mtm"}, {u"yos", u"zom"}, {u"yuu", u"yug"},
};
static_assert(std::size(kDeprecatedCodes) == 78);

QString replaceDeprecated(QString code) {
    for (const CodePair &pair : kDeprecatedCodes) {
        if (code == QStringView(pair.deprecated))
            return QString::fromUtf16(pair.preferred);
    }
    return code;
}

// Order of comparison in the lookup.
const char16_t *const kLookupOrder[] = {u"ar", u"de", u"en", u"es", u"fr", u"hi", u"id", u"it", u"ja", u"ko",
                                        u"nl", u"pl", u"pt", u"ru", u"sv", u"tr", u"uk", u"vi", u"zh"};

AppLocalizations tableOf(QStringView code) {
    const l10n_detail::TableData *data = l10n_detail::builtInTable(code);
    return l10n_detail::TableAccess::make(data ? data : &l10n_detail::englishTable());
}

std::optional<AppLocalizations> lookupCanonical(const QString &canonical) {
    for (const char16_t *code : kLookupOrder) {
        if (canonical == QStringView(code))
            return tableOf(code);
    }
    return std::nullopt;
}

[[noreturn]] void throwUnsupported(const QString &localeText) {
    throw UnsupportedLocaleError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") + localeText +
        QStringLiteral("\". This is likely an issue with the text table generator. Please report it with a "
                       "reproducible sample and the text tables that were used."));
}

} // namespace

const QStringList &supportedLanguageCodes() {
    static const QStringList codes = {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("hi"), QStringLiteral("id"),
                                      QStringLiteral("it"), QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ru"),
                                      QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("uk"), QStringLiteral("vi"), QStringLiteral("zh")};
    return codes;
}

QString canonicalLanguageCode(QStringView localeName) {
    qsizetype end = 0;
    while (end < localeName.size() && localeName[end] != u'_' && localeName[end] != u'-')
        ++end;
    return replaceDeprecated(localeName.left(end).trimmed().toString().toLower());
}

QString canonicalLanguageCode(const QLocale &locale) {
    if (locale.language() == QLocale::C)
        return QStringLiteral("und");
    return replaceDeprecated(QLocale::languageToCode(locale.language()).toLower());
}

bool isSupportedLocale(QStringView localeName) {
    return supportedLanguageCodes().contains(canonicalLanguageCode(localeName));
}

bool isSupportedLocale(const QLocale &locale) {
    return supportedLanguageCodes().contains(canonicalLanguageCode(locale));
}

AppLocalizations lookupAppLocalizations(QStringView localeName) {
    if (auto table = lookupCanonical(canonicalLanguageCode(localeName)))
        return *table;
    throwUnsupported(localeName.toString());
}

AppLocalizations lookupAppLocalizations(const QLocale &locale) {
    if (auto table = lookupCanonical(canonicalLanguageCode(locale)))
        return *table;
    throwUnsupported(locale.name());
}

QString resolveUiLanguageCode(const std::optional<QString> &overrideLocale, const QStringList &preferredLocales) {
    const QStringList candidates = overrideLocale ? QStringList{*overrideLocale} : preferredLocales;
    for (const QString &locale : candidates) {
        const QString code = canonicalLanguageCode(locale);
        if (supportedLanguageCodes().contains(code))
            return code;
    }
    return supportedLanguageCodes().first();
}

AppLocalizations appLocalizationsForLanguageCode(QStringView code) {
    const QString wanted = canonicalLanguageCode(code);
    for (const QString &supported : supportedLanguageCodes()) {
        if (supported == wanted)
            return lookupAppLocalizations(supported);
    }
    return lookupAppLocalizations(u"en");
}

bool hasBuiltInTable(QStringView languageCode) {
    return l10n_detail::builtInTable(languageCode) != nullptr;
}

} // namespace kivo
