/*
 * Checks how loose language tags and track titles become short language codes, and how those codes
 * are used to match, rank and label tracks. Much of the rest builds on normalize, so a change in
 * its results can move the other tables too. The device locale comes from a replaceable source
 * held by TrackLanguage as a whole, which a guard sets and clears around the cases that need it.
 * The final test looks for an earlier track choice in a list whose ids have changed.
 */
#include "services/playback/track_language.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {
// Keeps a missing value apart from an empty string in failure messages.
std::string show(const std::optional<QString> &s) {
    return s ? s->toStdString() : "<none>";
}
} // namespace

TEST(TrackLanguage, NormalizeTable) {
    // A null code means that no language is expected. A region or script after the first part is
    // dropped, and fre/eng takes the first language. An unknown three-letter tag passes through,
    // as xyz does, while klingon gives nothing. A marker spoils the whole tag: English gives en,
    // but English (SDH) gives no code.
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
    // This check differs from normalize in both directions that matter to a caller: xyz is a code
    // there but no catalog tag here, and MULTI is accepted although it names no single language.
    for (const char16_t *tag :
         {u"MULTI", u"multilang", u"MSUB", u"VOSTFR", u"pl", u"Deutsch", u"he", u"sl", u"[ENG]", u"fi-FI"})
        EXPECT_TRUE(TrackLanguage::isCatalogLanguageTag(QStringView(tag)))
            << QString::fromUtf16(tag).toStdString();
    // Two-letter codes outside the tables, non-language tokens, blanks.
    for (const char16_t *tag : {u"HD", u"xx", u"dc", u"", u"  ", u"sdh", u"xyz", u"klingon"})
        EXPECT_FALSE(TrackLanguage::isCatalogLanguageTag(QStringView(tag)))
            << QString::fromUtf16(tag).toStdString();
}

namespace {

// The device reports these locales while the guard lives.
struct DeviceLocaleGuard {
    explicit DeviceLocaleGuard(DeviceLocales locales) {
        // The locales are captured by value because the source is called after the constructor has
        // returned.
        TrackLanguage::setDeviceLocalesSource([locales] { return locales; });
    }
    // An empty function removes the injected source and does not bring back an earlier one, so two
    // guards must not overlap.
    ~DeviceLocaleGuard() { TrackLanguage::setDeviceLocalesSource({}); }
};

// Turns a null pointer into a null string, so the tables can tell a missing field from an empty
// one.
QString q(const char16_t *s) {
    return s ? QString::fromUtf16(s) : QString();
}

} // namespace

TEST(TrackLanguage, MatchesReadsTheLanguageBeforeTheTitle) {
    struct Case {
        const char16_t *language;
        const char16_t *title;
        const char16_t *wanted;
        bool expected;
    };
    // For the wanted code en, "Tenet" holds the two letters inside a word and fails, while "(en)"
    // is bounded by brackets and passes. The longer alias "english" may sit inside a word, as in
    // "Frenglish".
    const Case cases[] = {
        {u"de", u"English", u"en", false},        // a readable code wins over the title
        {u"eng", u"", u"en", true},
        {u"ENG", u"", u"English", true},           // the wanted side is normalised too
        {nullptr, u"English [SDH]", u"en", true},  // alias key "english"
        {nullptr, u"Frenglish", u"en", true},      // long tokens may be contained
        {nullptr, u"Tenet", u"en", false},         // short tokens stand as words
        {nullptr, u"Audio (en)", u"en", true},
        {nullptr, u"VOSTFR", u"fr", true},
        {u"und", u"Fran\u00e7ais", u"fr", true},   // an undetermined language falls to the title
        {nullptr, nullptr, u"en", false},
        {u"en", u"", u"off", false},               // the wanted side does not normalise
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrackLanguage::matches(q(c.language), q(c.title), q(c.wanted)), c.expected)
            << q(c.language).toStdString() << " / " << q(c.title).toStdString() << " vs "
            << q(c.wanted).toStdString();
}

TEST(TrackLanguage, ScoresRankByWantedOrderAndDefaultBreaksTies) {
    const QStringList wanted{QStringLiteral("fr"), QStringLiteral("en")};
    // The first wanted language scores 1000 and the next place ten less. The default flag adds 1,
    // so eng gives 1000 - 10 + 1 = 991. That bonus settles ties but cannot lift a track over a
    // better place. Without a match the bonus is all that remains.
    EXPECT_EQ(TrackLanguage::score(u"fre", wanted, u""), 1000);
    EXPECT_EQ(TrackLanguage::score(u"eng", wanted, u"", true), 991);
    EXPECT_EQ(TrackLanguage::score(u"ja", wanted, u"", true), 1);
    EXPECT_EQ(TrackLanguage::score(u"ja", wanted, u""), 0);
    EXPECT_EQ(TrackLanguage::score(u"ja", {}, u"", true), 1);
    // The language is empty, so the title is read, and English stands at index 1 of the wanted
    // list.
    EXPECT_EQ(TrackLanguage::matchIndex(u"", wanted, u"English"), 1);
    // A match needs a fitting language, a list of spoken codes that is not empty and the id of a
    // real track. The two calls below take away the id and the list in turn.
    EXPECT_TRUE(TrackLanguage::demuxerAudioMatchesSpoken(u"eng", {QStringLiteral("en")}, u"", u"1"));
    EXPECT_FALSE(TrackLanguage::demuxerAudioMatchesSpoken(u"eng", {QStringLiteral("en")}, u"", u"AUTO"));
    EXPECT_FALSE(TrackLanguage::demuxerAudioMatchesSpoken(u"eng", {}, u"", u"1"));
    // Ids that name no actual track, blanks included.
    for (const char16_t *id : {u"", u" ", u"auto", u"No"})
        EXPECT_TRUE(TrackLanguage::isMetaTrackId(QStringView(id))) << q(id).toStdString();
    EXPECT_FALSE(TrackLanguage::isMetaTrackId(u"3"));
}

TEST(TrackLanguage, PreferenceCodesWithAnInjectedDevice) {
    struct Case {
        QString device;
        QString setting;
        QStringList content;
        std::optional<QString> ui;
        QStringList expected;
    };
    const QString fr = QStringLiteral("fr"), en = QStringLiteral("en"), de = QStringLiteral("de");
    // With auto, content and ui languages come before the device language, and en closes the list.
    // Repeats are dropped: in the first row fr-CA, fr and the ui value all give one fr, and the
    // device adds en. A named language gives its own code alone. Off and an empty setting give an
    // empty list even when content and ui name French.
    const Case cases[] = {
        {QStringLiteral("en-US"), QStringLiteral("auto"), {QStringLiteral("fr-CA"), fr}, fr, {fr, en}},
        {QStringLiteral("de-DE"), QStringLiteral("auto"), {}, std::nullopt, {de, en}},
        {QStringLiteral("de-DE"), QStringLiteral(" AUTO "), {}, QStringLiteral("ja"), {QStringLiteral("ja"), de, en}},
        {QStringLiteral("iw-IL"), QStringLiteral("auto"), {}, std::nullopt, {QStringLiteral("he"), en}},
        {QStringLiteral("en-GB"), QStringLiteral("off"), {fr}, fr, {}},
        {QStringLiteral("en-GB"), QString(), {fr}, fr, {}},
        {QStringLiteral("en-GB"), QStringLiteral("VOSTFR"), {}, std::nullopt, {fr}},
        {QStringLiteral("en-GB"), QStringLiteral("klingon"), {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        // Lives for one turn of the loop, so the next case starts without this device.
        DeviceLocaleGuard device({{c.device}, c.device});
        EXPECT_EQ(TrackLanguage::preferenceCodes(c.setting, c.content, c.ui), c.expected)
            << c.device.toStdString() << " " << c.setting.toStdString();
    }
    DeviceLocaleGuard german({{QStringLiteral("de-AT")}, QStringLiteral("de_AT")});
    // The spoken list gets no English at the end, unlike the list from preferenceCodes for a
    // German device.
    EXPECT_EQ(TrackLanguage::spokenPreferenceCodes(u"auto"), QStringList{de});
    EXPECT_EQ(TrackLanguage::spokenPreferenceCodes(u"off"), QStringList());
}

TEST(TrackLanguage, DeviceLanguageTakesTheFirstLocaleThatGivesACode) {
    struct Case {
        DeviceLocales locales;
        const char *expected;
    };
    // The preferred locales are tried in order before the primary one, and en is the last resort.
    // In the first row und gives no code, so pt-BR decides and en_US is not used. The old codes in
    // and mo come out as id and ro.
    const Case cases[] = {
        {{{QStringLiteral("und"), QStringLiteral("pt-BR")}, QStringLiteral("en_US")}, "pt"},
        {{{QStringLiteral("in-ID")}, QString()}, "id"},
        {{{QStringLiteral("mo")}, QString()}, "ro"},
        {{{}, QStringLiteral("sv_SE")}, "sv"},
        {{{}, QString()}, "en"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrackLanguage::deviceLanguageCode(c.locales), QString::fromLatin1(c.expected))
            << c.locales.preferred.join(u',').toStdString() << " / " << c.locales.primary.toStdString();
}

TEST(TrackLanguage, PickerLabelsAndLanguageNames) {
    // The English texts let the table compare Off, Auto and Track 5 literally.
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    struct Case {
        const char16_t *id;
        const char16_t *language;
        const char16_t *title;
        const char16_t *expected;
    };
    // A title is followed by the language's own name, as in Commentary with eng. A title that
    // already names the language stands alone, as Korean does, and a bare code such as JPN gives
    // way to the name. Without a language, the title [EN] is itself read as one. A code with no
    // known name is shown in capitals. The id no gives Off whatever the language and title say.
    const Case cases[] = {
        {u"1", u"fre", u"", u"Fran\u00e7ais"},
        {u"2", u"eng", u"Commentary", u"Commentary \u00b7 English"},
        {u"3", u"kor", u"Korean", u"Korean"},
        {u"4", nullptr, u"[EN]", u"English"},
        {u"5", nullptr, nullptr, u"Track 5"},
        {u"6", u"[jpn]", u"JPN", u"\u65e5\u672c\u8a9e"},
        {u"7", u"xx", u"", u"XX"},
        {u"8", u"heb", u"  Director  ", u"Director \u00b7 \u05e2\u05d1\u05e8\u05d9\u05ea"},
        {u"9", nullptr, u"Signs & Songs", u"Signs & Songs"},
        {u"no", u"eng", u"English", u"Off"},
        {u"auto", nullptr, nullptr, u"Auto"},
        // Without an id there is no track number to show.
        {u"", nullptr, nullptr, u"Off"},
        {u" ", nullptr, u"", u"Off"},
        {u"", u"spa", u"", u"Espa\u00f1ol"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrackLanguage::pickerLabel(q(c.id), en, q(c.language), q(c.title)), q(c.expected))
            << q(c.id).toStdString();

    EXPECT_EQ(TrackLanguage::labelForL10n(en, u"he"), QString::fromUtf8("\u05e2\u05d1\u05e8\u05d9\u05ea"));
    EXPECT_EQ(TrackLanguage::labelForL10n(en, u"xx"), QStringLiteral("XX"));
    EXPECT_EQ(TrackLanguage::labelForL10n(en, u"off"), en.off());
    // As a setting, auto gets the text about the device language, not the short Auto that
    // pickerLabel gives for a track id.
    EXPECT_EQ(TrackLanguage::labelForL10n(en, u"auto"), en.deviceLanguageWhenAudioDiffers());

    const QList<LanguageChoice> &choices = TrackLanguage::languageChoices();
    // The list is checked by size and position, so adding or moving a language means changing
    // these numbers too. The size check also guards the lookups below.
    ASSERT_EQ(choices.size(), 20);
    EXPECT_EQ(choices.first().code, QStringLiteral("auto"));
    EXPECT_EQ(choices.last().code, QStringLiteral("fi"));
    EXPECT_EQ(choices[7].label, QString::fromUtf8("\u65e5\u672c\u8a9e"));
}

TEST(TrackLanguage, BareTitlesAndTokens) {
    // A bare title is a code, a marker such as sdh or nothing at all. Written-out names such as
    // English and castellano are not bare, even though normalize reads English as a code.
    for (const char16_t *bare : {u"", u"ENG", u"[eng]", u"sdh", u"VOSTFR", u"subita", u"latam", u"dublado", u"stfr"})
        EXPECT_TRUE(TrackLanguage::isBareLangCode(QStringView(bare))) << q(bare).toStdString();
    for (const char16_t *named : {u"English", u"Francais", u"castellano", u"Commentary", u"truefrench"})
        EXPECT_FALSE(TrackLanguage::isBareLangCode(QStringView(named))) << q(named).toStdString();
    // Nested brackets come off layer by layer and the rest is lower-cased: [(ENG)] becomes (ENG),
    // then eng.
    EXPECT_EQ(TrackLanguage::unwrapLangToken(u"[(ENG)]"), QStringLiteral("eng"));
    EXPECT_EQ(TrackLanguage::unwrapLangToken(u" pt-BR "), QStringLiteral("pt-br"));
    // A single letter is too short for a token, so its brackets stay.
    EXPECT_EQ(TrackLanguage::unwrapLangToken(u"[e]"), QStringLiteral("[e]"));
    // The hyphen ends a word, so ENG stands alone here. In "strength" the same letters are in the
    // middle of a word and do not count.
    EXPECT_TRUE(TrackLanguage::titleMentions(u"Stereo-ENG", u"eng"));
    EXPECT_FALSE(TrackLanguage::titleMentions(u"strength", u"eng"));
    // Taking the hyphen out of "Fran-cais" leaves the wanted word.
    EXPECT_TRUE(TrackLanguage::titleMentions(u"Full Fran-cais subs", u"francais")); // stripped
    EXPECT_FALSE(TrackLanguage::titleMentions(u"any", u" "));
}

TEST(TrackLanguage, SessionPicksFindTheirTrackAgain) {
    // The pick carries language and title beside the engine id, because the id alone may point to
    // another track later.
    const SessionTrackPick forcedFrench =
        TrackLanguage::sessionPickFromTrack(u"3", u"fre", u"Forced", false);
    EXPECT_EQ(forcedFrench.trackId, QStringLiteral("3"));
    EXPECT_FALSE(forcedFrench.uriId.has_value());
    // The id no is a real choice, subtitles or audio turned off, and is kept as such. The id auto
    // on the next line leaves nothing to look for, even though a language and a title are given.
    EXPECT_EQ(TrackLanguage::sessionPickFromTrack(u"no", u"", u"", false), SessionTrackPick::off());
    EXPECT_FALSE(TrackLanguage::sessionPickFromTrack(u"auto", u"eng", u"x", false).hasIdentity());
    // With true as the last argument the id is also kept as a URI, which can be found again in a
    // list with new numbers.
    const SessionTrackPick external =
        TrackLanguage::sessionPickFromTrack(u"http://h/s.srt", u"", u"", true);
    EXPECT_EQ(external.uriId, QStringLiteral("http://h/s.srt"));

    // The forced French track was 3 and is now 4, and no entry has the id 3.
    const QList<SessionTrackCandidate> renumbered = {
        {QStringLiteral("1"), QStringLiteral("eng"), QStringLiteral("Forced")},
        {QStringLiteral("2"), QStringLiteral("fre"), QStringLiteral("Full")},
        {QStringLiteral("4"), QStringLiteral("fre"), QStringLiteral("Forced")},
        {QStringLiteral("http://h/s.srt"), QString(), QStringLiteral("External")},
    };
    // Language and title both agree here, for 90. The next line has the title alone, with eng in
    // place of fre, for 40.
    EXPECT_EQ(TrackLanguage::sessionMatchScore(forcedFrench, renumbered[2]), 90);
    EXPECT_EQ(TrackLanguage::sessionMatchScore(forcedFrench, renumbered[0]), 40);
    // Track 4 agrees in both and beats track 2, which shares the language, and track 1, which
    // shares the title.
    EXPECT_EQ(TrackLanguage::bestSessionTrackId(forcedFrench, renumbered), QStringLiteral("4"));
    EXPECT_EQ(TrackLanguage::bestSessionTrackId(external, renumbered), QStringLiteral("http://h/s.srt"));
    EXPECT_EQ(TrackLanguage::bestSessionTrackId(SessionTrackPick::off(), renumbered), QStringLiteral("no"));

    // No French track: the same engine id if there is one, otherwise nothing.
    const QList<SessionTrackCandidate> noFrench = {
        {QStringLiteral("3"), QStringLiteral("ger"), QStringLiteral("Voll")},
        {QStringLiteral("5"), QStringLiteral("eng"), QStringLiteral("Full")},
    };
    // Track 3 is German here and shares neither language nor title with the pick; its id alone
    // brings it back.
    EXPECT_EQ(TrackLanguage::bestSessionTrackId(forcedFrench, noFrench), QStringLiteral("3"));
    // mid(1) leaves out track 3, so the id cannot help either.
    EXPECT_EQ(TrackLanguage::bestSessionTrackId(forcedFrench, noFrench.mid(1)), std::nullopt);

    // An off pick fits the id no and rejects a real track. An empty pick, two lines down, rejects
    // even a track with a known language.
    EXPECT_TRUE(TrackLanguage::trackMatchesSession(u"no", u"", SessionTrackPick::off(), u""));
    EXPECT_FALSE(TrackLanguage::trackMatchesSession(u"2", u"", SessionTrackPick::off(), u""));
    EXPECT_FALSE(TrackLanguage::trackMatchesSession(u"2", u"fre", SessionTrackPick::empty(), u""));
    EXPECT_TRUE(TrackLanguage::trackMatchesSession(u"http://h/s.srt", u"", external, u""));
    // auto is not a real track, so an equal language and title are not enough.
    EXPECT_FALSE(TrackLanguage::trackMatchesSession(u"auto", u"fre", forcedFrench, u"Forced"));
    // fra and fre are two codes for French and normalise to the same one. That is enough here,
    // although id and title both differ.
    EXPECT_TRUE(TrackLanguage::trackMatchesSession(u"9", u"fra", forcedFrench, u"Other"));
    SessionTrackPick titled;
    // With nothing but a title in the pick, titles are compared without outer blanks or letter
    // case.
    titled.trackTitle = QStringLiteral(" Forced ");
    EXPECT_TRUE(TrackLanguage::trackMatchesSession(u"9", u"", titled, u"FORCED"));
    SessionTrackPick byId;
    // With nothing but an id in the pick, the ids have to be equal.
    byId.trackId = QStringLiteral("7");
    EXPECT_TRUE(TrackLanguage::trackMatchesSession(u"7", u"", byId, u""));
    EXPECT_FALSE(TrackLanguage::trackMatchesSession(u"8", u"", byId, u""));
}
