#include "services/playback/track_language.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {
std::string show(const std::optional<QString> &s) {
    return s ? s->toStdString() : "<none>";
}
} // namespace

TEST(TrackLanguage, NormalizeTable) {
    const std::pair<const char16_t *, const char *> cases[] = {
        {u"ENG", "en"},
        {u"English", "en"},
        {u"[eng]", "en"}, // compact form
        {u"Fran\u00e7ais", "fr"},
        {u"VOSTFR", "fr"},
        {u"pt-BR", "pt"}, // compact key "ptbr"
        {u"en_US", "en"},
        {u"en-US", "en"},
        {u"zh-Hant", "zh"},
        {u"fre/eng", "fr"},
        {u"  QU\u00c9B\u00c9COIS ", "fr"},
        {u"T\u00fcrk\u00e7e", "tr"},
        {u"iw", "he"},
        {u"xyz", "xyz"},
        {u"und", nullptr},
        {u"SDH", nullptr},
        {u"auto", nullptr},
        {u"", nullptr},
        {u"   ", nullptr},
        {u"--", nullptr},
        {u"English (SDH)", nullptr},
        {u"eng sdh", nullptr},
        {u"klingon", nullptr},
        {u"und-US", nullptr}, // first subtag is a non-language token
    };
    for (const auto &[tag, code] : cases) {
        const std::optional<QString> got = TrackLanguage::normalize(QStringView(tag));
        const std::optional<QString> want =
            code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt;
        EXPECT_EQ(got, want) << QString::fromUtf16(tag).toStdString() << " gave " << show(got);
    }
    EXPECT_FALSE(TrackLanguage::normalize(std::optional<QString>()).has_value());
}

TEST(TrackLanguage, CatalogLanguageTags) {
    for (const char16_t *tag :
         {u"MULTI", u"multilang", u"MSUB", u"VOSTFR", u"pl", u"Deutsch", u"he", u"sl", u"[ENG]", u"fi-FI"})
        EXPECT_TRUE(TrackLanguage::isCatalogLanguageTag(QStringView(tag)))
            << QString::fromUtf16(tag).toStdString();
    // Two-letter codes outside the tables, non-language tokens, blanks.
    for (const char16_t *tag : {u"HD", u"xx", u"dc", u"", u"  ", u"sdh", u"xyz", u"klingon"})
        EXPECT_FALSE(TrackLanguage::isCatalogLanguageTag(QStringView(tag)))
            << QString::fromUtf16(tag).toStdString();
}
