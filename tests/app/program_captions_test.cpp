/*
 * Drives the running program through its window as a user would and reads its state back as JSON,
 * to check that caption edits reach the video engine. A generated stream with a subtitle track is
 * served as a playlist's only channel, played, and restyled from the caption screen. The steps
 * build on each other: the font and size chosen midway are expected again after the resizes and
 * the return to the player.
 */
#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <cmath>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Without an answer, or with a level of the JSON missing, the result is an empty object, so
// polling callers simply try again.
QJsonObject captionsOfEngine(DrivenProgram &p) {
    const auto s = p.stateOf("captionStyleScreen");
    return s ? s->value("playback").toObject().value("engine").toObject().value("captions").toObject()
             : QJsonObject();
}

// A 120-second stream with one English SRT track, served with a playlist of one channel.
bool makeCaptionedChannel(GeneratedMedia &media) {
    // The one cue lasts ten minutes, longer than the stream, so a caption is due at every moment
    // of playback.
    media.writeText(QStringLiteral("en.srt"), "1\n00:00:00,000 --> 00:10:00,000\nHello there\n");
    // The inputs are numbered in order: 0 is the test picture, 1 the tone and 2 the subtitle file,
    // which is what the three -map options pick from. Both generated sources are endless; -t 120
    // after the last input limits the output.
    if (!media.make(QStringLiteral("live/captioned"),
                    {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                     "sine=frequency=440", "-i", media.dir.path() + "/en.srt", "-t", "120", "-map", "0:v", "-map",
                     "1:a", "-map", "2:s", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt",
                     "-metadata:s:s:0", "language=eng", "-f", "matroska"}))
        return false;
    media.serve();
    const QByteArray playlist =
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"cc\" group-title=\"Loopback\",Loopback Captions\n" +
        media.server.url("/live/captioned").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    return true;
}

// Only the expected keys are compared, and they must all hold in the same answer. It keeps polling
// because an edit takes a moment to reach the engine.
bool captionsAre(DrivenProgram &p, const QJsonObject &expected) {
    return pollUntil([&] {
        const QJsonObject now = captionsOfEngine(p);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // A key that is missing or not a string reads as empty, which matches none of the
            // values this test expects.
            const QString shown = now.value(it.key()).toString();
            const QString wanted = it.value().toString();
            bool numbers = false, number = false;
            const double a = shown.toDouble(&numbers), b = wanted.toDouble(&number);
            // Two numbers match within 0.01, so "55.000000" equals "55". Anything else, such as a
            // font name or "#FFFFEB3B", is compared as text without regard to case.
            if (numbers && number ? std::abs(a - b) > 0.01 : shown.compare(wanted, Qt::CaseInsensitive) != 0)
                return false;
        }
        return true;
    });
}

bool chipSelected(DrivenProgram &p, const QString &name) {
    return p.waitForItem(name, [&](const QJsonObject &i) {
        // The full name is compared, so asking for chip 1 cannot be answered by a chip 10.
        return i.value("name").toString() == name && i.value("selected").toBool();
    });
}

} // namespace

// From the player's settings panel to the caption style screen: a preset, a
// slider, a colour and a font chip each reach libmpv at once in the mapping
// of the caption look; the screen lays out in two columns on landscape
// windows and in one on a narrow portrait one. Grabs stay in the build tree
// (test-artefacts/captions).
TEST(Program, EditsTheCaptionLookOfARunningVideo) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(makeCaptionedChannel(media)) << media.error.toStdString();
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    // A machine where no display can be started skips the test instead of failing it.
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/captions");
    // Old grabs go first, so the pictures left in the folder come from this run.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    QJsonObject row;
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u")) && p.click("tvTab:1") &&
                p.waitForItem(
                    "tvChannelRow:",
                    [](const QJsonObject &r) { return textsOf(r).contains("Loopback Captions"); }, &row))
        << p.dump();
    ASSERT_TRUE(p.input().click(row));
    // The default look (outline) on the English track.
    ASSERT_TRUE(captionsAre(p, {{"sub-font", "Trebuchet MS"}, {"sub-border-size", "2.4"}}))
        << p.dump();

    // The settings panel's caption row opens the screen.
    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    // The pointer is moved over the picture first, as the player's buttons show under the pointer.
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(surface.value("screenX").toInt() + 40),
                               QString::number(surface.value("screenY").toInt() + 40)}));
    ASSERT_TRUE(p.click("playerSettingsButton")) << p.dump();
    QJsonObject value;
    ASSERT_TRUE(p.waitForItem("playerSettingsValue:captionStyle", named("playerSettingsValue:captionStyle"), &value))
        << p.dump();
    EXPECT_EQ(value.value("text").toString(), u"Outline");
    ASSERT_TRUE(p.click("playerSettingsRow:captionStyle")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/captions")) << p.dump();
    // The chip selected on arrival has to agree with the value the settings panel has just shown.
    ASSERT_TRUE(chipSelected(p, "captionPresetChip:1")) << p.dump();
    ASSERT_TRUE(p.waitForItem("captionOutlineHint", named("captionOutlineHint"))) << p.dump();

    // Standard: its size, outline, margin and the default font.
    ASSERT_TRUE(p.click("captionPresetChip:0")) << p.dump();
    ASSERT_TRUE(captionsAre(p, {{"sub-font", "sans-serif"},
                                {"sub-font-size", "55"},
                                {"sub-border-size", "1.5"},
                                {"sub-margin-y", "28"}}))
        << p.dump();
    // The size slider's far end: 56, Custom.
    QJsonObject sizeSlider;
    ASSERT_TRUE(p.waitForItemInView("captionSlider:size", named("captionSlider:size"), &sizeSlider)) << p.dump();
    const QRect r = rectOf(sizeSlider);
    // screenX is the item's centre, so half the width leads back to its left edge. With a centre
    // of 500 and a width of 300 the edge is 350, and the click lands at 648, two pixels inside the
    // right end.
    const int sx = sizeSlider.value("screenX").toInt() - sizeSlider.value("width").toInt() / 2;
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(sx + r.width() - 2),
                               QString::number(sizeSlider.value("screenY").toInt()), "click", "1"}));
    // The screen and the engine use different scales: the label read below says 56 while libmpv
    // holds 96.
    ASSERT_TRUE(captionsAre(p, {{"sub-font-size", "96"}})) << p.dump();
    // Moving one slider is enough to leave the Standard preset for the Custom chip.
    ASSERT_TRUE(chipSelected(p, "captionPresetChip:4")) << p.dump();
    QJsonObject label;
    ASSERT_TRUE(p.waitForItem("captionSliderLabel:size", named("captionSliderLabel:size"), &label));
    EXPECT_EQ(label.value("text").toString(), u"56");
    // Yellow, then Courier New.
    ASSERT_TRUE(p.click("captionColorDot:1")) << p.dump();
    // The colour is written as alpha, red, green, blue: FF is fully opaque and FFEB3B is the
    // yellow.
    ASSERT_TRUE(captionsAre(p, {{"sub-color", "#FFFFEB3B"}})) << p.dump();
    ASSERT_TRUE(p.click("captionFontChip:8")) << p.dump();
    ASSERT_TRUE(captionsAre(p, {{"sub-font", "Courier New"}})) << p.dump();
    ASSERT_TRUE(chipSelected(p, "captionFontChip:8")) << p.dump();

    // Two columns of 5 to 6 at both sizes, nothing over the other.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject left, right, preview, chips;
        // The width test keeps the layout from before the resize from passing. At 1920 it asks for
        // more than 768, while the left column of a 1280 window, at 5 parts of 11, is at most
        // about 582.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("captionLeftColumn", named("captionLeftColumn"), &left) &&
                   left.value("width").toDouble() > size.width() * 0.4;
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem("captionRightColumn", named("captionRightColumn"), &right)) << p.dump();
        EXPECT_NEAR(left.value("width").toDouble() / right.value("width").toDouble(), 5.0 / 6.0, 0.01);
        // QRect::right() is the last column inside the rectangle (left 0 and width 100 give 99),
        // so columns that merely touch pass.
        EXPECT_LE(rectOf(left).right(), rectOf(right).left());
        ASSERT_TRUE(p.waitForItem("captionPreview", named("captionPreview"), &preview)) << p.dump();
        EXPECT_EQ(preview.value("height").toDouble(), 168);
        ASSERT_TRUE(p.waitForItem("captionPresetChip:4", named("captionPresetChip:4"), &chips)) << p.dump();
        EXPECT_GE(rectOf(chips).top(), rectOf(preview).bottom());
        EXPECT_LE(rectOf(chips).right(), rectOf(left).right());
        const QImage image(p.grab());
        // A grab that did not load has no size, so this also catches an unreadable picture.
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("captions-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    // A narrow portrait window: one column.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 600, 1000));
    ASSERT_TRUE(p.waitForItem("captionSingleColumn", named("captionSingleColumn"))) << p.dump();
    QImage portrait(p.grab());
    // Saving an image that failed to load returns false, so this covers the grab as well.
    ASSERT_TRUE(portrait.save(QDir(artefacts).filePath(QStringLiteral("captions-600x1000.png"))));

    // Back to the player, which still plays in the edited look.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click("captionStyleBack")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    // Font and size were set in separate steps, so finding both shows that neither the later edits
    // nor leaving the screen undid them.
    EXPECT_TRUE(captionsAre(p, {{"sub-font", "Courier New"}, {"sub-font-size", "96"}})) << p.dump();
    EXPECT_TRUE(p.running()) << "the program ended";
}
