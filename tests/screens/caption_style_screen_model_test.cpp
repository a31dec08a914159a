/*
 * Drives the caption style screen's model without a window, over a real provider and preference
 * store kept in a temporary folder. An edit made on the model goes through the provider and comes
 * back out through the apply callback, where the fixture records each look that would reach
 * playback. The tests wait on that record, then compare the model's rows, texts and chips with the
 * provider's settings. Font imports get their files from a scripted picker, and the preview layout
 * is checked as a plain calculation with no fixture. The fixture takes objects down in the reverse
 * of the order in which they point to each other.
 */
#include "screens/captions/caption_style_screen_model.h"

#include "platform/path_provider.h"
#include "providers/caption_style_provider.h"
#include "screens/sources/local_file_picker.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <deque>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Both paths are fonts of the machine that runs the tests, so the font test skips itself when
// either one is absent.
const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
// A TTC is a collection with several families in one file, which is why an import of it has to
// settle on one of them.
const QString kNotoCjk = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");

// Puts all four application folders below one root, so preferences and imported fonts land in the
// test's temporary folder and can be listed there.
class CaptionFolders : public PathProvider {
public:
    explicit CaptionFolders(QString root) : m_root(std::move(root)) {}
    QString temporaryPath() override { return m_root + QStringLiteral("/tmp"); }
    QString applicationDocumentsPath() override { return m_root + QStringLiteral("/docs"); }
    QString applicationCachePath() override { return m_root + QStringLiteral("/cache"); }
    QString applicationSupportPath() override { return m_root + QStringLiteral("/support"); }

private:
    QString m_root;
};

// The picker's answers, in order; none: the user cancelled.
class QueuedPicker : public LocalFilePicker {
public:
    std::deque<std::optional<QString>> answers;
    // Kept from the latest call, so a test can check which file types the model asked the picker
    // to offer.
    QStringList lastExtensions;
    QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions) override {
        lastExtensions = extensions;
        // Stays empty both when the queue has run dry and when the queued answer is itself
        // nullopt, so either case ends as a cancelled pick.
        std::optional<QString> next;
        if (!answers.empty()) {
            next = answers.front();
            answers.pop_front();
        }
        if (!next)
            co_return std::nullopt;
        // The path is passed on without a check that the file exists, which lets a test hand the
        // model a missing file.
        co_return PickedFile{*next, QFileInfo(*next).fileName()};
    }
};

class CaptionStyleScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        PathProvider::install(std::make_unique<CaptionFolders>(dir.path()));
        // The path matches the support folder of the installed provider: both come from dir, so
        // preferences and caption fonts sit side by side under support.
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    }
    void TearDown() override {
        // The screen was given a raw pointer to the provider, and the provider one to prefs, so
        // they go in that order. The flush comes after both, while the temporary folder is still
        // there to write into.
        screen.reset();
        provider.reset();
        runTask(prefs->flush());
        PathProvider::install(nullptr);
    }

    // The screen over a provider of the stored look.
    CaptionStyleScreenModel &open(std::optional<CaptionStyleSettings> stored = std::nullopt) {
        // Saved under the same "default" name the provider is built with, and before the provider
        // exists, so its load can find the look. With no argument nothing is written, and the
        // provider loads from prefs as they are.
        if (stored)
            runTask(LibraryStore(QStringLiteral("default"), prefs.get()).saveCaptionStyle(*stored));
        CaptionStyleProvider::Options o;
        o.prefs = prefs.get();
        provider = std::make_unique<CaptionStyleProvider>(QStringLiteral("default"), std::move(o));
        // The load finishes later than the constructor, so the screen is attached only once
        // loading is over.
        EXPECT_TRUE(runUntil([&] { return !provider->loading(); }, 10s));
        screen = std::make_unique<CaptionStyleScreenModel>();
        screen->setCaptionStyleObject(provider.get());
        // Plays the part of the playback session. Each look is appended, so act() can count
        // arrivals, while the fonts folder keeps just the latest value.
        screen->setApplyStyle([this](CaptionStyleSettings s, std::optional<QString> fonts) -> QCoro::Task<> {
            applied.push_back(s);
            appliedFonts = fonts;
            co_return;
        });
        screen->setFilePicker(picker);
        return *screen;
    }
    // Runs one invokable and waits until its look reached the session.
    void act(const std::function<void()> &action) {
        // The record is not cleared between edits, so the count must be taken before the action
        // runs. An action that hands nothing on makes the wait run out after ten seconds and fail,
        // so no-op calls must not go through here.
        const size_t before = applied.size();
        action();
        ASSERT_TRUE(runUntil([&] { return applied.size() > before; }, 10s));
    }
    // Copies a font into the "in" folder under a chosen name, whole by default or cut to its first
    // truncateTo bytes. The extension comes from name alone, so a TrueType file can be given one
    // that is not its own.
    QString copyOf(const QString &source, const QString &name, qint64 truncateTo = -1) {
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        const QString path = dir.filePath(QStringLiteral("in/") + name);
        QFile::remove(path);
        QFile in(source);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        if (truncateTo >= 0)
            bytes.truncate(truncateTo);
        // The stream is closed when it goes out of scope on return, so the caller gets the path of
        // a fully written file.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // Asks the model for its rows on each call, so the result shows the state after the latest
    // edit. An unknown key gives an empty map, whose values read as 0 or an empty string.
    QVariantMap slider(const QString &key) const {
        for (const QVariant &row : screen->sliders())
            if (row.toMap().value("key").toString() == key)
                return row.toMap();
        return {};
    }
    QStringList chipLabels() const {
        QStringList out;
        for (const QVariant &chip : screen->fontChips())
            out << chip.toMap().value("label").toString();
        return out;
    }
    // Index of the first selected chip, or -1 when none is. The built-in chips come first,
    // starting with "System default" at 0.
    int selectedChip() const {
        const QVariantList chips = screen->fontChips();
        for (int i = 0; i < chips.size(); ++i)
            if (chips[i].toMap().value("selected").toBool())
                return i;
        return -1;
    }

    // Declared first so that it is destroyed last, after the store that writes into it.
    TempDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<CaptionStyleProvider> provider;
    std::unique_ptr<CaptionStyleScreenModel> screen;
    // Shared with the model, so a test can queue new answers while the screen is already open.
    std::shared_ptr<QueuedPicker> picker = std::make_shared<QueuedPicker>();
    std::vector<CaptionStyleSettings> applied;
    std::optional<QString> appliedFonts;
};

} // namespace

// Every fine-tune edit turns the preset to Custom, and each edit ends with
// the provider's look handed to the playback session.
TEST_F(CaptionStyleScreenTest, FineTuneEditsTurnThePresetToCustom) {
    const std::vector<std::pair<const char *, std::function<void(CaptionStyleScreenModel &)>>> edits{
        {"size", [](CaptionStyleScreenModel &m) { m.setSlider("size", 40); }},
        {"outline", [](CaptionStyleScreenModel &m) { m.setSlider("outline", 3.25); }},
        {"bottomMargin", [](CaptionStyleScreenModel &m) { m.setSlider("bottomMargin", 50); }},
        {"boxOpacity", [](CaptionStyleScreenModel &m) { m.setSlider("boxOpacity", 0.5); }},
        {"box", [](CaptionStyleScreenModel &m) { m.setBackgroundEnabled(true); }},
        {"colour", [](CaptionStyleScreenModel &m) { m.chooseColor(1); }},
        {"font", [](CaptionStyleScreenModel &m) { m.chooseFont(3); }},
    };
    // Each round goes back to Standard first, so the Custom seen at the end can only come from the
    // edit under test. Without that step a round could pass on the Custom left by the round
    // before.
    for (const auto &[name, edit] : edits) {
        SCOPED_TRACE(name);
        CaptionStyleScreenModel &m = open();
        act([&] { m.choosePreset(int(CaptionPreset::standard)); });
        EXPECT_EQ(m.presetIndex(), int(CaptionPreset::standard));
        EXPECT_EQ(m.presetDescription(), "Clean white captions with a light outline");
        act([&] { edit(m); });
        EXPECT_EQ(m.presetIndex(), int(CaptionPreset::custom));
        EXPECT_EQ(m.presetDescription(), "Your own size, font, colors, and outline");
        // Comparing the JSON covers the whole serialised look at once, not just the field that was
        // edited.
        EXPECT_EQ(applied.back().toJson(), provider->settings().toJson());
        EXPECT_FALSE(m.outlineHint());
    }
    // The font edit is the last entry of the table, so the provider still holds its result: chip 3
    // is Arial.
    EXPECT_EQ(provider->settings().fontFamily, QStringLiteral("Arial"));
    CaptionStyleScreenModel &m = open();
    act([&] { m.setSlider("outline", 3.25); });
    // The label has one decimal, so 3.25 reads 3.3. The opacity label below is a whole percentage,
    // so 0.456 reads 46%.
    EXPECT_EQ(slider("outline").value("label").toString(), "3.3");
    act([&] { m.setSlider("boxOpacity", 0.456); });
    EXPECT_EQ(slider("boxOpacity").value("label").toString(), "46%");
}

TEST_F(CaptionStyleScreenTest, PresetsHintsSlidersAndDots) {
    CaptionStyleSettings stored = CaptionStyleSettings::forPreset(CaptionPreset::custom);
    stored.fontSize = 60;
    stored.backgroundEnabled = true;
    stored.backgroundOpacity = 0.4;
    stored.textColor = 0xFF00FF00;
    CaptionStyleScreenModel &m = open(stored);

    // A size above the slider's range: the slider at its end, the label the value.
    EXPECT_EQ(slider("size").value("value").toDouble(), 56);
    EXPECT_EQ(slider("size").value("label").toString(), "60");
    // A colour none of the dots has: no dot selected.
    for (const QVariant &dot : m.colors())
        EXPECT_FALSE(dot.toMap().value("selected").toBool());

    // The box off: the opacity stays as it was stored.
    EXPECT_TRUE(m.backgroundEnabled());
    act([&] { m.setBackgroundEnabled(false); });
    EXPECT_FALSE(m.backgroundEnabled());
    EXPECT_DOUBLE_EQ(provider->settings().backgroundOpacity, 0.4);
    EXPECT_EQ(slider("boxOpacity").value("label").toString(), "40%");

    act([&] { m.chooseColor(2); });
    const QVariantList dots = m.colors();
    // Checks the other dots too, so a selection that adds to the old one instead of replacing it
    // would fail.
    for (int i = 0; i < dots.size(); ++i)
        EXPECT_EQ(dots[i].toMap().value("selected").toBool(), i == 2) << i;
    EXPECT_EQ(provider->settings().textColor, 0xFFB3E5FCu);

    // Outline shows the hint, another preset hides it.
    act([&] { m.choosePreset(int(CaptionPreset::outline)); });
    EXPECT_TRUE(m.outlineHint());
    act([&] { m.choosePreset(int(CaptionPreset::boxed)); });
    EXPECT_FALSE(m.outlineHint());
    EXPECT_EQ(m.presetDescription(), "Semi-transparent black box behind text");

    // Tapping Custom again gives the custom start values (the outline row).
    act([&] { m.setSlider("size", 22); });
    act([&] { m.choosePreset(int(CaptionPreset::custom)); });
    CaptionStyleSettings expected = CaptionStyleSettings::forPreset(CaptionPreset::custom);
    // The ASS choice is not part of what Custom resets, so the expected look takes it over from
    // the provider before the two are compared.
    expected.preferAss = provider->settings().preferAss;
    EXPECT_EQ(provider->settings().toJson(), expected.toJson());

    // Reset to Outline turns ASS styling on again, as one edit.
    act([&] { m.setPreferAss(false); });
    EXPECT_FALSE(m.preferAss());
    act([&] { m.resetToOutline(); });
    EXPECT_EQ(m.presetIndex(), int(CaptionPreset::outline));
    EXPECT_TRUE(m.preferAss());
    EXPECT_TRUE(applied.back().preferAss);

    act([&] { m.choosePreset(int(CaptionPreset::shadow)); });
    // The ASS part of the badge appears only while ASS styling is preferred; the same preset
    // without it ends after the name.
    EXPECT_EQ(m.badge(), QStringLiteral("Preview \u00b7 Shadow \u00b7 ASS preferred"));
    act([&] { m.setPreferAss(false); });
    EXPECT_EQ(m.badge(), QStringLiteral("Preview \u00b7 Shadow"));
}

TEST(CaptionPreview, HeightAndScaleFollowTheScreenAndTheSpace) {
    struct Case {
        double screenW, screenH, availW, availH;
        double height, scale;
    };
    // An availH of -1 means no limit on the height. The scale is the height divided by 180, held
    // between 0.55 and 1: 168 gives 0.933, 200 would give 1.11 and stops at 1, and 67.5 would give
    // 0.375 and is raised to 0.55.
    const Case cases[] = {
        {1280, 720, 560, -1, 168, 168 / 180.0},   // landscape: 720 x 0.42 clamped to 168
        {1920, 1080, 860, -1, 168, 168 / 180.0},
        {800, 240, 600, -1, 112, 112 / 180.0},    // low window: at least 112
        {400, 800, 368, -1, 200, 1.0},            // portrait: 200, capped by 9/16 of the width below
        {400, 800, 300, -1, 168.75, 168.75 / 180},
        {400, 800, 120, -1, 67.5, 0.55},          // scale at least 0.55
        {1280, 720, 560, 90, 90, 0.55},           // the space's height
    };
    for (const Case &c : cases) {
        const CaptionPreviewLayout l = captionPreviewLayout(c.screenW, c.screenH, c.availW, c.availH);
        EXPECT_DOUBLE_EQ(l.height, c.height) << c.screenW << "x" << c.screenH << " in " << c.availW;
        EXPECT_DOUBLE_EQ(l.scale, c.scale) << c.screenW << "x" << c.screenH << " in " << c.availW;
    }
    // The badge text is 11 times the scale but at least 10. A scale of 168 / 180 gives about 10.27
    // and is kept, while 0.55 would give 6.05 and becomes 10.
    EXPECT_DOUBLE_EQ(CaptionStyleScreenModel::previewLayout(1280, 720, 560, -1).value("badgeSize").toDouble(),
                     11 * 168 / 180.0);
    EXPECT_DOUBLE_EQ(CaptionStyleScreenModel::previewLayout(400, 800, 120, -1).value("badgeSize").toDouble(), 10);
}

// The font chips: built-in, custom and a stored family that is neither, by
// name and by file, with the dialog's texts.
TEST_F(CaptionStyleScreenTest, FontPickerAddsImportsAndRemovesFonts) {
    if (!QFile::exists(kDejaVu) || !QFile::exists(kNotoCjk))
        GTEST_SKIP() << "needs the packages fonts-dejavu-core and fonts-noto-cjk";
    CaptionStyleSettings stored;
    stored.fontFamily = QStringLiteral("Fira Mono");
    CaptionStyleScreenModel &m = open(stored);
    QStringList labels = chipLabels();
    // Ten built-in chips, "System default" among them, and one more for the stored family that is
    // neither built-in nor custom.
    ASSERT_EQ(labels.size(), 11);
    EXPECT_EQ(labels.first(), "System default");
    EXPECT_EQ(labels.last(), "Fira Mono");
    EXPECT_EQ(selectedChip(), 10);

    // An empty name: the field's label as the error, nothing saved.
    m.openAddFont();
    runTask(m.addFontTask(QStringLiteral("   ")));
    EXPECT_TRUE(m.addDialogOpen());
    EXPECT_EQ(m.addDialogError(), "Font family name");
    // A built-in family in lower case selects the built-in chip.
    runTask(m.addFontTask(QStringLiteral("courier new")));
    EXPECT_FALSE(m.addDialogOpen());
    EXPECT_EQ(chipLabels().value(selectedChip()), "Courier New");
    EXPECT_TRUE(provider->customFonts().isEmpty());
    // The Fira Mono chip existed only because that family was in use, so choosing another one
    // takes the list back to the ten built-in chips.
    EXPECT_EQ(chipLabels().size(), 10);
    // A new name twice: one custom font, selected.
    for (int i = 0; i < 2; ++i) {
        m.openAddFont();
        // The second round differs only in case, so it has to find the font already added; the
        // chip keeps the spelling of the first.
        runTask(m.addFontTask(i == 0 ? QStringLiteral("Noto Serif") : QStringLiteral("noto serif")));
        EXPECT_FALSE(m.addDialogOpen());
    }
    EXPECT_EQ(provider->customFonts().size(), 1);
    EXPECT_EQ(chipLabels().value(selectedChip()), "Noto Serif");

    // Imports: the refused ones keep the dialog open with their text.
    m.openAddFont();
    // Answers are used up in this order, which must match the texts below: a refused extension on
    // valid font bytes, a path where no file was written, and a font cut to 200 bytes that yields
    // no family name. The final nullopt is the cancelled pick.
    picker->answers = {copyOf(kDejaVu, "DejaVuSans.woff"), dir.filePath("in/missing.ttf"),
                       copyOf(kDejaVu, "cut.ttf", 200), std::nullopt};
    const char *const texts[] = {"Unsupported font format. Use TTF or OTF.", "Font file not found.",
                                 "Could not read a font family name from that file."};
    for (const char *text : texts) {
        runTask(m.importFontTask());
        EXPECT_TRUE(m.addDialogOpen());
        EXPECT_EQ(m.addDialogError(), QString::fromUtf8(text));
    }
    EXPECT_EQ(picker->lastExtensions, (QStringList{"ttf", "otf", "ttc", "otc"}));
    // A cancelled pick changes nothing.
    runTask(m.importFontTask());
    EXPECT_TRUE(m.addDialogOpen());
    EXPECT_EQ(provider->customFonts().size(), 1);

    // A good file closes the dialog with its family selected; a TTC gives its first family.
    picker->answers = {copyOf(kDejaVu, "DejaVuSans.ttf")};
    // The import is awaited by runTask() instead of act(), so the growth of the record is checked
    // by hand.
    const size_t before = applied.size();
    runTask(m.importFontTask());
    EXPECT_FALSE(m.addDialogOpen());
    EXPECT_EQ(chipLabels().value(selectedChip()), "DejaVu Sans");
    EXPECT_GT(applied.size(), before);
    // An imported font is a file the session has to find, so the folder that holds it must be
    // handed on together with the look.
    EXPECT_EQ(appliedFonts, dir.filePath("support/caption_fonts"));
    m.openAddFont();
    picker->answers = {copyOf(kNotoCjk, "cjk.ttc")};
    runTask(m.importFontTask());
    EXPECT_FALSE(m.addDialogOpen());
    EXPECT_EQ(chipLabels().value(selectedChip()), "Noto Sans CJK JP");
    EXPECT_EQ(provider->customFonts().size(), 3);
    EXPECT_EQ(m.presetIndex(), int(CaptionPreset::custom));

    // Removing the font in use, after the confirmation, selects the default chip.
    const int cjk = int(provider->customFonts().size()) - 1;
    m.askRemoveFont(cjk);
    EXPECT_EQ(m.removeTitle(), "Remove Noto Sans CJK JP?");
    // Declining ends the question as well, so the removal has to be asked for again before it can
    // be confirmed.
    m.answerRemove(false);
    EXPECT_EQ(provider->customFonts().size(), 3);
    m.askRemoveFont(cjk);
    act([&] { m.answerRemove(true); });
    EXPECT_EQ(provider->customFonts().size(), 2);
    EXPECT_EQ(selectedChip(), 0);
    // Only the DejaVu file is left: the CJK copy went with its font, and Noto Serif was added by
    // name and never had one. The stored name comes from the family, with the space turned into an
    // underscore.
    EXPECT_EQ(QDir(dir.filePath("support/caption_fonts")).entryList(QDir::Files), QStringList{"DejaVu_Sans.ttf"});
}

// The remote's slider steps: whole steps of each slider, held inside its
// range; a step at the end changes nothing, and an unknown key is ignored.
TEST_F(CaptionStyleScreenTest, RemoteStepsMoveASliderInsideItsRange) {
    CaptionStyleSettings stored = CaptionStyleSettings::forPreset(CaptionPreset::custom);
    stored.fontSize = 30.4;
    stored.outlineWidth = 4.95;
    stored.bottomPadding = 9;
    stored.backgroundOpacity = 0.5;
    CaptionStyleScreenModel &m = open(stored);
    // The cases run in order on one model, so each starts where the last left that slider. Size
    // goes from 30.4 to the whole step 31, then three down to 28. Opacity moves in steps of 0.05,
    // so 0.5 becomes 0.6, and twenty steps down stop at the lower end, 0.2.
    const struct {
        const char *key;
        int steps;
        double expected;
    } cases[] = {
        {"size", 1, 31},          {"size", -3, 28},          {"outline", 1, 5},
        {"bottomMargin", -1, 8},  {"boxOpacity", 2, 0.6},    {"boxOpacity", -20, 0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        act([&] { m.stepSlider(QString::fromLatin1(c.key), c.steps); });
        EXPECT_NEAR(slider(QString::fromLatin1(c.key)).value("value").toDouble(), c.expected, 1e-9);
    }
    // The no-op steps queue no edit: the next real step is the only one handed on.
    const size_t edits = applied.size();
    // Called without act(), which would wait in vain for a look that is not handed on.
    m.stepSlider(QStringLiteral("outline"), 1); // already at its end
    m.stepSlider(QStringLiteral("colour"), 1);
    act([&] { m.stepSlider(QStringLiteral("size"), 1); });
    // One more than before proves that the two calls above queued nothing, even late. The size had
    // been left at 28, so it now reads 29.
    EXPECT_EQ(applied.size(), edits + 1);
    EXPECT_DOUBLE_EQ(provider->settings().outlineWidth, 5);
    EXPECT_DOUBLE_EQ(provider->settings().fontSize, 29);
}
