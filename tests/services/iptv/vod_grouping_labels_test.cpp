/*
 * Checks the short texts that describe a film or series: the caption label, the line that decorate
 * fills in, the variant and download labels, and the availability of languages and qualities over
 * a whole family. Items start from a bare film, so what a label shows comes from the title or from
 * a field the test sets. Parts without content are left out and the others are joined by one
 * shared separator. Preferred languages are passed in as arguments where they matter, and no
 * locale is set up.
 */
#include "services/iptv/vod_grouping.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Items made with the default id share one address as well. Tests that put several into one family
// therefore pass their own ids.
MediaItem labelFilm(const QString &title, const QString &id = QStringLiteral("f")) {
    MediaItem item(id, title, QStringLiteral("http://h/%1.mkv").arg(id), MediaKind::vod,
                   MediaOrigin::iptvM3u);
    item.sourceId = QStringLiteral("s");
    return item;
}

// Subtitle tracks of these languages: inferred as they are, markers included.
MediaItem withTracks(const QStringList &languages) {
    MediaItem item = labelFilm(QStringLiteral("Film"));
    for (const QString &language : languages) {
        ExternalSubtitle track;
        track.url = QStringLiteral("http://h/%1.srt").arg(language);
        track.language = language;
        item.subtitles.append(track);
    }
    return item;
}

std::string showLabel(const std::optional<QString> &s) {
    return s ? s->toStdString() : "<none>";
}

const QString kLabelDot = QStringLiteral(" \u00b7 ");

} // namespace

TEST(VodLabels, CaptionLabels) {
    MediaItem declared = labelFilm(QStringLiteral("Film"));
    declared.subtitleLanguages = {QStringLiteral("en"), QStringLiteral("fr")};
    // Gets five languages in the end, one more than the label shows, so IT is cut from the
    // expected text.
    MediaItem five = declared;
    five.subtitleLanguages << QStringLiteral("de") << QStringLiteral("es") << QStringLiteral("it");
    // Real languages beat markers, so en with hardsub reads Subs EN and the marker shows only when
    // alone. The word "english" is not taken as a language code, which leaves Subbed. Title words
    // must stand alone: [RAW] means no captions, but "Rawhide" says nothing.
    const std::pair<MediaItem, std::optional<QString>> cases[] = {
        {declared, QStringLiteral("Subs EN/FR")},
        {five, QStringLiteral("Subs EN/FR/DE/ES")},
        {withTracks({QStringLiteral("en"), QStringLiteral("hardsub")}), QStringLiteral("Subs EN")},
        {withTracks({QStringLiteral("hardsub")}), QStringLiteral("Hardsub")},
        {withTracks({QStringLiteral("softsub")}), QStringLiteral("Softsub")},
        {withTracks({QStringLiteral("cc"), QStringLiteral("sdh")}), QStringLiteral("CC")},
        {withTracks({QStringLiteral("sub"), QStringLiteral("subbed")}), QStringLiteral("Subbed")},
        {withTracks({QStringLiteral("subbed"), QStringLiteral("english")}), QStringLiteral("Subbed")},
        {labelFilm(QStringLiteral("Film MULTI-SUB")), QStringLiteral("Multi-sub")},
        {labelFilm(QStringLiteral("Film [SUB]")), QStringLiteral("Subbed")},
        {labelFilm(QStringLiteral("Film NOSUB")), QStringLiteral("No captions")},
        {labelFilm(QStringLiteral("Film [RAW]")), QStringLiteral("No captions")},
        {labelFilm(QStringLiteral("Rawhide")), std::nullopt},
    };
    for (const auto &[item, expected] : cases)
        EXPECT_EQ(VodGrouping::captionLabel(item), expected)
            << item.title.toStdString() << " " << showLabel(expected);
}

TEST(VodLabels, DecorateFillsFilmsAndSeriesOnly) {
    MediaItem item = labelFilm(QStringLiteral("FR | Film 2019 VOSTFR"));
    item.group = QStringLiteral("Cinema");
    item.thumbnailUrl = QStringLiteral("http://h/t.jpg");
    item.tags = {QStringLiteral("tmdb:42")};
    const MediaItem d = VodGrouping::decorate(item);
    // The order is audio, captions, year, group. The audio part is the bare code here, without the
    // word Audio that the variant label puts before it.
    EXPECT_EQ(d.subtitle, QStringLiteral("FR") + kLabelDot + QStringLiteral("Subs FR") + kLabelDot +
                              QStringLiteral("2019") + kLabelDot + QStringLiteral("Cinema"));
    EXPECT_EQ(d.year, 2019);
    EXPECT_EQ(d.tmdbId, 42);
    // A missing poster is filled from the thumbnail. The series below shows the same in the other
    // direction.
    EXPECT_EQ(d.posterUrl, QStringLiteral("http://h/t.jpg"));
    EXPECT_EQ(d.thumbnailUrl, QStringLiteral("http://h/t.jpg"));
    EXPECT_EQ(d.audioLanguages, QStringList{"fr"});
    EXPECT_EQ(d.subtitleLanguages, QStringList{"fr"});
    EXPECT_FALSE(item.year); // the input is left alone

    // Declared languages: unknown audio codes dropped, subtitle languages kept as given.
    MediaItem series = labelFilm(QStringLiteral("Show"));
    series.kind = MediaKind::series;
    series.audioLanguages = {QStringLiteral("EN"), QStringLiteral("zzzz")};
    series.subtitleLanguages = {QStringLiteral("fr-FR")};
    series.posterUrl = QStringLiteral("http://h/p.jpg");
    const MediaItem ds = VodGrouping::decorate(series);
    EXPECT_EQ(ds.audioLanguages, QStringList{"en"});
    EXPECT_EQ(ds.subtitleLanguages, QStringList{"fr-FR"});
    EXPECT_EQ(ds.thumbnailUrl, QStringLiteral("http://h/p.jpg"));
    // The list keeps fr-FR as it was given, but the label shortens it to FR.
    EXPECT_EQ(ds.subtitle, QStringLiteral("EN") + kLabelDot + QStringLiteral("Subs FR"));

    // Markers are no subtitle languages; a labelFilm with nothing known gets an empty line.
    MediaItem marked = labelFilm(QStringLiteral("Film HARDSUB"));
    EXPECT_TRUE(VodGrouping::decorate(marked).subtitleLanguages.isEmpty());
    // The line is set but empty here, unlike the kinds in the loop below, whose subtitle stays
    // unset.
    EXPECT_EQ(VodGrouping::decorate(labelFilm(QStringLiteral("Film"))).subtitle, QString());
    EXPECT_TRUE(VodGrouping::decorate(labelFilm(QStringLiteral("Film"))).subtitle.has_value());

    for (MediaKind kind : {MediaKind::live, MediaKind::catchup, MediaKind::local, MediaKind::network}) {
        // The copy still has the year in its title, the tag and the thumbnail, so the kind alone
        // is what keeps decorate from filling the fields.
        MediaItem other = item;
        other.kind = kind;
        const MediaItem same = VodGrouping::decorate(other);
        EXPECT_FALSE(same.subtitle);
        EXPECT_FALSE(same.year);
        EXPECT_FALSE(same.posterUrl);
    }
}

TEST(VodLabels, VariantAndDownloadLabels) {
    MediaItem rich = labelFilm(QStringLiteral("Film"));
    rich.audioLanguages = {QStringLiteral("fr")};
    rich.subtitleLanguages = {QStringLiteral("en")};
    rich.resolution = QStringLiteral(" 1080p ");
    rich.hdr = QStringLiteral("hdr10");
    MediaItem six = labelFilm(QStringLiteral("Film"));
    // The blanks around fr must not reach the label, and the cut after four languages drops it and
    // ja.
    six.audioLanguages = {"en", " fr ", "de", "es", "it", "ja"};
    MediaItem multi = labelFilm(QStringLiteral("Film"));
    multi.audioLanguages = {QStringLiteral("multi")};
    MediaItem grouped = labelFilm(QStringLiteral("Film"));
    grouped.group = QStringLiteral(" Action ");
    const std::tuple<MediaItem, std::optional<QString>, QString> cases[] = {
        {labelFilm(QStringLiteral("Film")), std::nullopt, QStringLiteral("Version")},
        {labelFilm(QStringLiteral("Film")), QStringLiteral("  "), QStringLiteral("Version")},
        {grouped, std::nullopt, QStringLiteral("Action")},
        {grouped, QStringLiteral("Box"), QStringLiteral("Box")},
        {rich, QStringLiteral(" Box "),
         QStringList{"Audio FR", "Subs EN", "1080P", "HDR10", "Box"}.join(kLabelDot)},
        {six, std::nullopt, QStringLiteral("Audio EN/FR/DE/ES")},
        {multi, std::nullopt, QStringLiteral("Multi audio")},
    };
    for (const auto &[item, source, expected] : cases)
        EXPECT_EQ(VodGrouping::variantLabel(item, source), expected);

    MediaItem uhd = labelFilm(QStringLiteral("Film 4K"));
    uhd.audioLanguages = {QStringLiteral("en"), QStringLiteral("fr")};
    // Here the source comes first, not last as in the variant label. The 4K is read from the
    // title, as no resolution is set, and the preferred fr moves ahead of the en declared before
    // it.
    EXPECT_EQ(VodGrouping::editionDownloadLabel(uhd, {QStringLiteral("fr")}, QStringLiteral(" Box ")),
              QStringList({"Box", "4K", "Audio FR/EN"}).join(kLabelDot));
    // Without preferences the declared order of the languages stays.
    EXPECT_EQ(VodGrouping::editionDownloadLabel(uhd, {}, std::nullopt),
              QStringList({"4K", "Audio EN/FR"}).join(kLabelDot));
    // Nothing to say: the variant label.
    EXPECT_EQ(VodGrouping::editionDownloadLabel(grouped, {}, std::nullopt), QStringLiteral("Action"));
    EXPECT_EQ(VodGrouping::editionDownloadLabel(labelFilm(QStringLiteral("Film")), {}, std::nullopt),
              QStringLiteral("Version"));
}

TEST(VodLabels, LocaleAvailabilityInPreferenceOrder) {
    // Three fields are lists of one type, so their order matters: audio, then preferences, then
    // subtitles.
    struct Case {
        QStringList audio;
        QStringList prefs;
        QStringList subs;
        QString expected;
    };
    // Preferences are cut to the base code, so de-AT puts DE first, then FR, and EN follows as the
    // one not preferred. "EN" and " en " count once, while xyz, the marker and the empty entry
    // drop out. multi gives way to a real language beside it. The last row shows five subtitle
    // languages, so the limit of four in the caption label does not apply here.
    const Case cases[] = {
        {{"fr", "en", "de"}, {"en"}, {}, QStringLiteral("Audio EN/FR/DE")},
        {{"fr", "en", "de"}, {"de-AT", "fr"}, {}, QStringLiteral("Audio DE/FR/EN")},
        {{"multi"}, {}, {}, QStringLiteral("Multi audio")},
        {{}, {}, {}, QString()},
        {{"EN", " en ", "xyz", "hardsub", ""}, {}, {}, QStringLiteral("Audio EN")},
        {{"multi", "it"}, {}, {"msub"}, QStringLiteral("Audio IT") + kLabelDot + QStringLiteral("Multi-sub")},
        {{}, {"fr"}, {"en", "cc", "fr", "es", "de", "pt"}, QStringLiteral("Subs FR/EN/ES/DE/PT")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VodGrouping::localeAvailabilityLabel(c.audio, c.prefs, c.subs), c.expected)
            << c.audio.join(u',').toStdString() << " | " << c.subs.join(u',').toStdString();
}

TEST(VodLabels, AvailabilityOfAFamily) {
    // Null audio leaves the languages undeclared, so such an edition can add only its quality to
    // the label.
    const auto edition = [](const char *id, const char *title, const char *audio) {
        MediaItem item = labelFilm(QString::fromLatin1(title), QString::fromLatin1(id));
        if (audio)
            item.audioLanguages = {QString::fromLatin1(audio)};
        return item;
    };
    const QStringList en{QStringLiteral("en")};
    struct Case {
        const char *name;
        std::vector<MediaItem> editions;
        QString expected;
    };
    // "Up to" appears when the editions have more than one quality key, and the best key supplies
    // the name. 4K and UHD are one key, so the label is plain 4K. An unknown tier counts as a
    // second key, which gives "Up to 720p", but unknown tiers alone add nothing.
    const Case cases[] = {
        {"two editions in two languages and qualities",
         {edition("a", "Film 1080p", "fr"), edition("b", "Film 2160p", "en")},
         QStringLiteral("Audio EN/FR") + kLabelDot + QStringLiteral("Up to 4K")},
        {"all 4K",
         {edition("a", "Film 4K", nullptr), edition("b", "Film UHD", "de")},
         QStringLiteral("Audio DE") + kLabelDot + QStringLiteral("4K")},
        {"4K and 4K HDR: the plain one is the best",
         {edition("a", "Film 4K HDR", "en"), edition("b", "Film 4K", "fr")},
         QStringLiteral("Audio EN/FR") + kLabelDot + QStringLiteral("Up to 4K")},
        {"only HDR", {edition("a", "Film HDR", nullptr)}, QStringLiteral("HDR")},
        {"unknown tiers only",
         {edition("a", "Film", "en"), edition("b", "Film Cut", "en")},
         QStringLiteral("Audio EN")},
        {"an unknown tier beside a known one",
         {edition("a", "Film", nullptr), edition("b", "Film 720p", nullptr)},
         QStringLiteral("Up to 720p")},
        {"nothing known", {edition("a", "Film", nullptr)}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The English preference is used twice, for ranking the layout and for ordering the label.
        // That is why EN precedes FR although the French edition was listed first.
        EXPECT_EQ(VodGrouping::familyLayout(c.editions, en).availabilityLabel(en), c.expected);
    }
    // An empty layout gives an empty text, the same as a family whose editions reveal nothing.
    EXPECT_EQ(VodFamilyLayout::empty().availabilityLabel(en), QString());
}
