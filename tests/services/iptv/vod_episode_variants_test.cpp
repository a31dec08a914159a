/*
 * Checks how the variants of one episode are told apart and brought together. An edition tag is
 * read from the label or subtitle, then that tag or the cleaned label is joined with the
 * normalised languages into a kind key. A stored key is later scored against a list, to find the
 * variant that fits it again. The last test merges variants that play the same stream. The tests
 * share no state, so they can run in any order.
 */
#include "services/iptv/vod_grouping.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

EpisodePlayVariant episodeVariant(const char *id, const char *label, QStringList audio = {},
                                  QStringList subs = {}, const char *url = nullptr) {
    EpisodePlayVariant v;
    v.id = QString::fromLatin1(id);
    v.label = QString::fromLatin1(label);
    v.playUrl = url ? QString::fromLatin1(url) : QStringLiteral("http://h/%1.mkv").arg(v.id);
    v.audioLanguages = std::move(audio);
    v.subtitleLanguages = std::move(subs);
    return v;
}

// Keeps order and duplicates, so one comparison checks both which variants survive and where they
// stand.
QStringList variantIds(const std::vector<EpisodePlayVariant> &variants) {
    QStringList out;
    for (const EpisodePlayVariant &v : variants)
        out << v.id;
    return out;
}

} // namespace

TEST(EpisodeVariantKinds, EditionTagsInOrder) {
    // A null tag means that no edition is expected. Tags match whole words: "VFX" and "Volume"
    // merely begin with vf and vo. Where two tags occur, as in "TrueFrench VF", just one is
    // reported.
    const std::pair<const char *, const char *> cases[] = {
        {"VOSTFR 1080p", "vostfr"},
        {"Episode VOST-FR", "vostfr"},
        {"vost", "vost"},
        {"TrueFrench VF", "truefrench"},
        {"[VF]", "vf"},
        {"VO", "vo"},
        {"VFQ HD", "vfq"},
        {"Multi 720p", "multi"},
        {"OmU", "omu"},
        {"Subbed", "subbed"},
        {"VFX Special", nullptr},
        {"Volume 2", nullptr},
    };
    for (const auto &[label, tag] : cases) {
        const std::optional<QString> found = VodGrouping::episodeEditionTag(episodeVariant("x", label));
        // The null check must come first: fromLatin1 on null would give a null string inside a
        // filled optional, which is not equal to nullopt.
        EXPECT_EQ(found, tag ? std::optional<QString>(QString::fromLatin1(tag)) : std::nullopt) << label;
    }
    // The subtitle counts too.
    EpisodePlayVariant withSubtitle = episodeVariant("x", "Episode 1");
    // "Episode 1" holds no tag, so this result can come from the subtitle alone.
    withSubtitle.subtitle = QStringLiteral("Dubbed");
    EXPECT_EQ(VodGrouping::episodeEditionTag(withSubtitle), QStringLiteral("dubbed"));
}

TEST(EpisodeVariantKinds, KindKeysAndTheirParts) {
    // fr and fr-FR shrink to the same base code, so the s= part lists fr once.
    EXPECT_EQ(
        VodGrouping::episodeVariantKindKey(episodeVariant("a", "VOSTFR 1080p", {"ja"}, {"fr", "fr-FR"})),
        u"ed=vostfr|a=ja|s=fr");
    // With no edition tag the label fills the first part: "Version 2 1080p" loses its trailing
    // quality word and its blanks, which leaves version2.
    EXPECT_EQ(VodGrouping::episodeVariantKindKey(episodeVariant("b", "Version 2 1080p")),
              u"lb=version2|a=|s=");
    // Nothing is left of a label that is just a quality word, yet lb= is still written and the key
    // keeps its three parts.
    EXPECT_EQ(VodGrouping::episodeVariantKindKey(episodeVariant("c", "HD")), u"lb=|a=|s=");
    EXPECT_EQ(
        VodGrouping::episodeVariantKindKey(episodeVariant("d", "Director's Cut", {"EN_us", "de", " en "})),
        u"lb=directorscut|a=de,en|s=");

    // Codes are trimmed, lowered, cut to the base, deduplicated and sorted, so the order in which
    // languages are listed cannot change a key. The empty entry and the lone "-" have no base code
    // and drop out.
    EXPECT_EQ(VodGrouping::normalizedLangSet({"fr-FR", " EN_us", "en", "", "-", "de"}),
              (QStringList{"de", "en", "fr"}));
    EXPECT_EQ(VodGrouping::normalizeEditionLabel(QStringLiteral(" Extended x265 ")), u"extended");
    // One trailing word only; "hdr10?" wants the digit 1.
    EXPECT_EQ(VodGrouping::normalizeEditionLabel(QStringLiteral("Special HDR10 HD")), u"specialhdr10");
    EXPECT_EQ(VodGrouping::normalizeEditionLabel(QStringLiteral("Special HDR")), u"specialhdr");

    EXPECT_EQ(VodGrouping::editionFromKindKey(QStringLiteral("ed=vostfr|a=ja|s=fr")),
              QStringLiteral("vostfr"));
    // The ed= part is found wherever it stands and its value is trimmed.
    EXPECT_EQ(VodGrouping::editionFromKindKey(QStringLiteral("a=|ed= vf |s=")), QStringLiteral("vf"));
    EXPECT_EQ(VodGrouping::editionFromKindKey(QStringLiteral("ed=|a=|s=")), std::nullopt);
    // "lb=med=x" contains the text ed=, but a part has to begin with it. A plain substring search
    // would report x here.
    EXPECT_EQ(VodGrouping::editionFromKindKey(QStringLiteral("lb=med=x|a=")), std::nullopt);
}

TEST(EpisodeVariantKinds, ScoresAndMatching) {
    const QString stored = QStringLiteral("ed=vostfr|a=ja|s=fr");
    const EpisodePlayVariant same = episodeVariant("same", "VOSTFR", {"ja"}, {"fr"});
    const EpisodePlayVariant edition = episodeVariant("edition", "VOST-FR");
    const EpisodePlayVariant other = episodeVariant("other", "VF");
    EXPECT_EQ(VodGrouping::episodeVariantKindScore(same, stored), 1000);
    // The edition variant has no languages, so its key differs from the stored one and only the
    // shared vostfr counts.
    EXPECT_EQ(VodGrouping::episodeVariantKindScore(edition, stored), 800);
    EXPECT_EQ(VodGrouping::episodeVariantKindScore(other, stored), 0);
    EXPECT_EQ(VodGrouping::episodeVariantKindScore(same, QString()), 0);
    // A label key only ever matches exactly.
    const QString labelKey = QStringLiteral("lb=version2|a=|s=");
    EXPECT_EQ(VodGrouping::episodeVariantKindScore(episodeVariant("v", "Version 2 720p"), labelKey), 1000);
    // The added audio turns a= into a=en, and without an edition there is no partial score to fall
    // back on.
    EXPECT_EQ(VodGrouping::episodeVariantKindScore(episodeVariant("v", "Version 2", {"en"}), labelKey), 0);

    const auto match = [](const std::vector<EpisodePlayVariant> &list, const QString &key) {
        const std::optional<EpisodePlayVariant> found = VodGrouping::matchEpisodeVariantKind(list, key);
        return found ? found->id : QStringLiteral("<none>");
    };
    const EpisodePlayVariant edition2 = episodeVariant("edition2", "vostfr 720p");
    // The exact match wins from third place. In the next check two variants tie at 800 and the
    // earlier one is taken.
    EXPECT_EQ(match({other, edition, same, edition2}, stored), u"same");
    EXPECT_EQ(match({other, edition, edition2}, stored), u"edition");
    // A score of 0 is no match, so a list without a fitting variant gives nothing instead of its
    // first entry.
    EXPECT_EQ(match({other}, stored), u"<none>");
    EXPECT_EQ(match({}, stored), u"<none>");
    EXPECT_EQ(match({same}, QString()), u"<none>");
}

TEST(EpisodeVariantKinds, CollapseByStream) {
    const EpisodePlayVariant blank = episodeVariant("blank", "A", {}, {}, " ");
    // A lone variant is returned even with a blank address, while in a longer list the blank ones
    // are dropped.
    EXPECT_EQ(variantIds(VodGrouping::collapseEpisodeVariantsByStream({blank})), QStringList{"blank"});
    EXPECT_TRUE(
        VodGrouping::collapseEpisodeVariantsByStream({blank, episodeVariant("b2", "B", {}, {}, "")}).empty());

    // The better quality's id, label and address at the first one's place.
    EpisodePlayVariant sd = episodeVariant("sd", "720p", {"fr"}, {"en"}, "http://h/e1.mkv");
    EpisodePlayVariant hd = episodeVariant("hd", "1080p", {"FR", "de"}, {}, " http://h/e1.mkv ");
    sd.audioCodec = QStringLiteral("aac");
    sd.httpHeaders = {{"Referer", "sd"}, {"Cookie", "c"}};
    hd.httpHeaders = {{"Referer", "hd"}};
    const EpisodePlayVariant middle = episodeVariant("m", "Other");
    const std::vector<EpisodePlayVariant> collapsed =
        VodGrouping::collapseEpisodeVariantsByStream({sd, middle, hd});
    // The two addresses are equal once trimmed, so hd replaces sd at index 0 and the unrelated
    // variant stays second.
    ASSERT_EQ(variantIds(collapsed), (QStringList{"hd", "m"}));
    const EpisodePlayVariant &merged = collapsed[0];
    EXPECT_EQ(merged.label, u"1080p");
    EXPECT_EQ(merged.playUrl, u" http://h/e1.mkv ");
    EXPECT_EQ(merged.audioCodec, QStringLiteral("aac"));
    // The fr of sd is not added beside FR, since the comparison ignores case.
    EXPECT_EQ(merged.audioLanguages, (QStringList{"FR", "de"}));
    EXPECT_EQ(merged.subtitleLanguages, QStringList{"en"});
    // Both sides set Referer and the better quality keeps its own, while Cookie exists only on sd
    // and is carried over.
    EXPECT_EQ(merged.httpHeaders, (StringMap{{"Referer", "hd"}, {"Cookie", "c"}}));

    // Equal quality keeps the first; other torrent files stay apart.
    EXPECT_EQ(variantIds(VodGrouping::collapseEpisodeVariantsByStream(
                  {episodeVariant("one", "A", {}, {}, "http://h/x"),
                   episodeVariant("two", "B", {}, {}, "http://h/x")})),
              QStringList{"one"});
    EpisodePlayVariant t1 = episodeVariant("t1", "A", {}, {}, "magnet:?xt=1");
    EpisodePlayVariant t2 = episodeVariant("t2", "A", {}, {}, "magnet:?xt=1");
    // One magnet link can hold several files, so the file name has to be part of what identifies a
    // stream.
    t1.torrentFile = QStringLiteral("e01.mkv");
    t2.torrentFile = QStringLiteral("e02.mkv");
    EXPECT_EQ(variantIds(VodGrouping::collapseEpisodeVariantsByStream({t1, t2})), (QStringList{"t1", "t2"}));
}
