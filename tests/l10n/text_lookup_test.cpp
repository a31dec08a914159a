/*
 * Checks the path from a locale name to a text table. canonicalLanguageCode reduces a name to a
 * language code, isSupportedLocale compares that code with the fixed list, and
 * lookupAppLocalizations returns the table or raises UnsupportedLocaleError. resolveUiLanguageCode
 * and appLocalizationsForLanguageCode fall back to English where the strict lookup raises. A
 * supported language may still lack a built-in table, so some expectations depend on
 * hasBuiltInTable.
 */
#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

using namespace kivo;

// Script and region are dropped with either separator, so "zh_Hant_TW" and "zh-Hans-CN" both give
// "zh". Case is folded, and retired codes map to their present ones, such as "iw" to "he". An
// empty name stays empty and does not turn into English.
TEST(TextLookup, CanonicalLanguageCodes) {
    const struct {
        const char *locale;
        const char *code;
    } cases[] = {
        {"en", "en"},       {"en_US", "en"},      {"pt_BR", "pt"},     {"pt-PT", "pt"}, {"zh_TW", "zh"},
        {"zh_Hant_TW", "zh"}, {"zh-Hans-CN", "zh"}, {"in_ID", "id"},     {"in", "id"},   {"iw_IL", "he"},
        {"ji", "yi"},       {"jw", "jv"},         {"mo_MD", "ro"},     {"drw", "prs"}, {"tnf", "prs"},
        {"yuu", "yug"},     {"DE_de", "de"},      {"fi_FI", "fi"},     {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canonicalLanguageCode(QString::fromUtf8(c.locale)), QString::fromUtf8(c.code)) << c.locale;
    EXPECT_EQ(canonicalLanguageCode(QLocale(QLocale::Indonesian, QLocale::Indonesia)), u"id");
    EXPECT_EQ(canonicalLanguageCode(QLocale(QLocale::Portuguese, QLocale::Brazil)), u"pt");
}

// The comparison is sensitive to order: English comes first, then the other codes alphabetically.
// A new language has to be added at its place in this list too.
TEST(TextLookup, SupportedLocalesInOrder) {
    EXPECT_EQ(supportedLanguageCodes(),
              QStringList({"en", "ar", "de", "es", "fr", "hi", "id", "it", "ja", "ko", "nl", "pl", "pt", "ru", "sv",
                           "tr", "uk", "vi", "zh"}));
    const struct {
        const char *locale;
        bool supported;
    } cases[] = {
        {"in_ID", true}, {"iw_IL", false}, {"pt_BR", true}, {"zh_TW", true}, {"fi_FI", false},
        {"he", false},   {"ja_JP", true},  {"", false},     {"eng", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSupportedLocale(QString::fromUtf8(c.locale)), c.supported) << c.locale;
    // The C locale names no language, so it must not pass as English.
    EXPECT_FALSE(isSupportedLocale(QLocale::c()));
    EXPECT_TRUE(isSupportedLocale(QLocale(QLocale::Vietnamese)));
}

TEST(TextLookup, LookupUsesTheLanguageCodeOnly) {
    for (const char *locale : {"en", "en_GB", "de_AT", "pt_BR", "pt_PT", "zh_TW", "zh_Hant_TW", "in_ID", "ko"}) {
        const AppLocalizations table = lookupAppLocalizations(QString::fromUtf8(locale));
        // The expected code comes from the function under test in CanonicalLanguageCodes, so this
        // loop proves only that the lookup follows it.
        const QString code = canonicalLanguageCode(QString::fromUtf8(locale));
        // A language without its own table yet answers in English.
        EXPECT_EQ(table.languageCode(), hasBuiltInTable(code) ? code : u"en"_qs) << locale;
    }
    EXPECT_TRUE(hasBuiltInTable(u"en"));
    EXPECT_FALSE(hasBuiltInTable(u"xx"));
}

// The message quotes the locale as the caller gave it, "iw_IL", and not the canonical "he".
TEST(TextLookup, UnsupportedLocaleRaisesTheGeneratorMessage) {
    const QString expected = QStringLiteral(
        "AppLocalizations.delegate failed to load unsupported locale \"iw_IL\". This is likely an issue with the "
        "text table generator. Please report it with a reproducible sample and the text tables that were used.");
    // A plain try block is used because both message() and what() have to be read from the caught
    // error.
    try {
        lookupAppLocalizations(u"iw_IL");
        FAIL() << "no error";
    } catch (const UnsupportedLocaleError &e) {
        EXPECT_EQ(e.message(), expected);
        EXPECT_EQ(QString::fromStdString(e.what()), expected);
    }
    EXPECT_THROW(lookupAppLocalizations(QLocale(QLocale::Finnish, QLocale::Finland)), UnsupportedLocaleError);
    try {
        lookupAppLocalizations(QLocale(QLocale::Finnish, QLocale::Finland));
    } catch (const UnsupportedLocaleError &e) {
        // The closing quote and full stop in the pattern make sure that nothing follows "fi_FI"
        // inside the quotes.
        EXPECT_TRUE(e.message().contains(u"locale \"fi_FI\"."));
    }
}

// Without an override the first supported entry of the preferred list wins: fi_FI is skipped and
// sv_FI gives "sv" before en_US is reached. An override ends the search even when it is
// unsupported, so "fi" gives "en" and not the preferred French.
TEST(TextLookup, ScreenLanguageResolution) {
    const struct {
        std::optional<QString> override;
        QStringList preferred;
        const char *code;
    } cases[] = {
        {std::nullopt, {"in_ID"}, "id"},
        {std::nullopt, {"iw_IL"}, "en"},
        {std::nullopt, {"pt_BR"}, "pt"},
        {std::nullopt, {"zh_TW"}, "zh"},
        {std::nullopt, {"fi_FI"}, "en"},
        {std::nullopt, {}, "en"},
        {std::nullopt, {"fi_FI", "sv_FI", "en_US"}, "sv"},
        {QStringLiteral("de"), {"fr_FR"}, "de"},
        {QStringLiteral("fi"), {"fr_FR"}, "en"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolveUiLanguageCode(c.override, c.preferred), QString::fromUtf8(c.code)) << c.preferred.join(',').toStdString();
}

// Unlike lookupAppLocalizations, this call must answer an empty, unsupported or unknown code with
// English and never throw.
TEST(TextLookup, ContextFreeLookupNeverFails) {
    for (const char *code : {"", "fi", "iw", "xx_YY", "en"})
        EXPECT_EQ(appLocalizationsForLanguageCode(QString::fromUtf8(code)).languageCode(), u"en") << code;
    const AppLocalizations pt = appLocalizationsForLanguageCode(u"PT-br");
    EXPECT_EQ(pt.languageCode(), hasBuiltInTable(u"pt") ? u"pt"_qs : u"en"_qs);
    EXPECT_EQ(appLocalizationsForLanguageCode(u"en").navHome(), u"Home");
}
