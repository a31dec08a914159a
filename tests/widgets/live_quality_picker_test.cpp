/*
 * Tests how one live channel is chosen from several quality variants, using a fixture library that
 * holds a small family of channels. Where a question is expected, the test starts the call as a
 * task, fetches the model from the modal host, answers it and then runs the task for the result.
 * An answer can be kept for the family or just for the current run, and the tests look at both to
 * see where it went. Other cases check that no question appears and a variant is settled at once.
 */
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "widgets/live_quality_picker.h"

#include "models/playback_preferences.h"
#include "providers/library_fixture.h"
#include "services/iptv/channel_quality.h"
#include "widgets/app_modal.h"

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kS1 = QStringLiteral("s1");

class LiveQualityPickerTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        library = &makeLibrary();
        library->sources().setList(makeSharedList<IptvSource>({source(kS1)}));
        // With UHD ruled out, FHD is the best variant the display can show, and that is what the
        // automatic choices below expect.
        library->live().displaySupportsUhd = [] { return false; };
        library->catalog = makeSharedList<MediaItem>();
        // The catalog above is empty, so the channels stand in the database alone; they must be
        // written before a test asks for the variants.
        runTask(library->live().replaceLiveSourceInDb(family(), kS1));
    }

    // The id is derived from the stream id, so each call of family() describes the same channels
    // and a test can pass a fresh copy.
    static MediaItem channel(const QString &title, const QString &streamId, std::int64_t catchupDays = 0) {
        MediaItem m = item(QStringLiteral("id-") + streamId, kS1, MediaKind::live, MediaOrigin::iptvM3u);
        m.title = title;
        m.streamId = streamId;
        m.catchupDays = catchupDays;
        return m;
    }
    // Tests pick these by position: 0 SD, 1 UHD, 2 FHD, 3 the channel on its own. The first three
    // differ just in the quality word and form one family; FHD alone has catch-up days.
    static std::vector<MediaItem> family() {
        return {channel(QStringLiteral("Alpha SD"), QStringLiteral("st-sd")),
                channel(QStringLiteral("Alpha UHD"), QStringLiteral("st-uhd")),
                channel(QStringLiteral("Alpha FHD"), QStringLiteral("st-fhd"), 2),
                channel(QStringLiteral("Lonely"), QStringLiteral("st-lone"))};
    }
    UiContext context() {
        UiContext c;
        c.owner = &owner;
        c.library = library;
        c.modals = &modals;
        return c;
    }
    // The modal may come up after the call has returned, so this waits for it. Null means that
    // none appeared or that the top one holds another kind of model.
    LiveQualityChoices *open() {
        if (!runUntil([&] { return modals.rowCount() > 0; }))
            return nullptr;
        const QModelIndex top = modals.index(modals.rowCount() - 1);
        return qobject_cast<LiveQualityChoices *>(
            modals.data(top, AppModalHost::ModelRole).value<QObject *>());
    }
    static QString streamOf(const MediaItem &m) { return m.streamId.value_or(QString()); }

    LibraryProvider *library = nullptr;
    AppModalHost modals;
    QObject owner;
};

TEST_F(LiveQualityPickerTest, AskModeAsksOncePerFamilyAndSavesTheChoice) {
    library->liveSettings().setLiveQualityMode(LiveQualityMode::ask);
    auto first = promptLiveQualityIfNeeded(context(), family()[0]);
    LiveQualityChoices *prompt = open();
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->sheet());
    EXPECT_EQ(prompt->heading(), u"Choose quality");
    ASSERT_EQ(prompt->rowCount(), 3);
    // The id is copied before choose, since the model belongs to a modal that the answer closes.
    const QString second = prompt->rows()[1].variant.id;
    EXPECT_EQ(prompt->data(prompt->index(1), LiveQualityChoices::DetailRole).toString(),
              ChannelQuality::detailLine(prompt->rows()[1].variant,
                                         library->sources().streamUrls().sourceLabelFor(prompt->rows()[1].variant)));
    prompt->choose(1);
    EXPECT_EQ(runTask(std::move(first)).id, second);
    // Asked with the FHD channel although the prompt was opened for SD: the preference is found
    // through any member of the family.
    EXPECT_TRUE(library->live().hasPreferredLiveQuality(family()[2]));

    // Another member of the family plays the saved variant without a question.
    auto again = promptLiveQualityIfNeeded(context(), family()[2]);
    EXPECT_EQ(runTask(std::move(again)).id, second);
    EXPECT_EQ(modals.rowCount(), 0);
}

TEST_F(LiveQualityPickerTest, DismissedPromptPlaysTheFirstVariantAndAsksAgainNextTime) {
    library->liveSettings().setLiveQualityMode(LiveQualityMode::ask);
    auto first = promptLiveQualityIfNeeded(context(), family()[0]);
    LiveQualityChoices *prompt = open();
    ASSERT_TRUE(prompt);
    const QString head = prompt->rows()[0].variant.id;
    modals.dismiss(modals.topModalId());
    // Without an answer playback still gets a channel, the first one listed, but nothing is saved;
    // so the next call asks again.
    EXPECT_EQ(runTask(std::move(first)).id, head);
    EXPECT_FALSE(library->live().hasPreferredLiveQuality(family()[0]));

    auto again = promptLiveQualityIfNeeded(context(), family()[0]);
    ASSERT_TRUE(open());
    // The modal is already up, so open() returns the same model at once. Cancelling through it
    // ends like a dismissal.
    open()->cancel();
    EXPECT_EQ(runTask(std::move(again)).id, head);
}

TEST_F(LiveQualityPickerTest, NoQuestionForALoneChannelInAutoModeOrForAGoneScreen) {
    struct Case {
        const char *name;
        LiveQualityMode mode;
        int channel;
        bool ownerGone;
        QString expected;
    };
    const std::vector<Case> cases{
        {"single variant", LiveQualityMode::ask, 3, false, QStringLiteral("st-lone")},
        {"auto mode plays the best the display shows", LiveQualityMode::automatic, 0, false,
         QStringLiteral("st-fhd")},
        {"screen gone while listing", LiveQualityMode::ask, 0, true, QStringLiteral("st-fhd")},
    };
    for (const Case &c : cases) {
        library->liveSettings().setLiveQualityMode(c.mode);
        // A copy for each case, so that taking the owner away does not reach the next one.
        UiContext ctx = context();
        // With no owner the question is dropped even in ask mode, and the result is FHD, as in
        // automatic mode.
        if (c.ownerGone)
            ctx.owner = nullptr;
        const MediaItem picked = runTask(promptLiveQualityIfNeeded(ctx, family()[std::size_t(c.channel)]));
        EXPECT_EQ(streamOf(picked), c.expected) << c.name;
        EXPECT_EQ(modals.rowCount(), 0) << c.name;
    }
}

TEST_F(LiveQualityPickerTest, SheetAppliesToThisRunUnlessRemembered) {
    // Nothing to choose: no sheet.
    EXPECT_FALSE(runTask(showLiveQualityPicker(family()[3], context())).has_value());
    EXPECT_EQ(modals.rowCount(), 0);

    auto picking = showLiveQualityPicker(family()[0], context());
    LiveQualityChoices *sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->sheet());
    EXPECT_FALSE(sheet->remember());
    EXPECT_TRUE(sheet->heading().startsWith(u"Choose quality · "));
    // The row in use is searched for rather than assumed, so the test does not depend on how the
    // variants are sorted.
    int inUse = -1;
    for (int i = 0; i < sheet->rowCount(); ++i)
        if (sheet->data(sheet->index(i), LiveQualityChoices::InUseRole).toBool())
            inUse = i;
    ASSERT_GE(inUse, 0);
    EXPECT_EQ(streamOf(sheet->rows()[std::size_t(inUse)].variant), u"st-fhd");
    EXPECT_TRUE(sheet->data(sheet->index(inUse), LiveQualityChoices::CatchupRole).toBool());
    // Takes a row other than the one in use, 1 if that is row 0 and 0 otherwise, so the choice
    // makes a visible difference.
    const int sd = inUse == 0 ? 1 : 0;
    const QString chosen = sheet->rows()[std::size_t(sd)].variant.id;
    sheet->choose(sd);
    EXPECT_EQ(runTask(std::move(picking))->id, chosen);
    // The run's choice only: nothing saved for the family.
    EXPECT_FALSE(library->live().hasPreferredLiveQuality(family()[0]));
    // Resolving the channel again gives the chosen variant, so the pick holds for the run even
    // though it is not saved.
    EXPECT_EQ(runTask(library->live().resolveLiveChannelAsync(family()[0])).id, chosen);
    // Clears the run's choices, as if the app had started anew. The channel then falls back to
    // FHD, which shows that the pick was held nowhere else.
    library->live().state().sessionLiveQualities = {};
    EXPECT_EQ(streamOf(runTask(library->live().resolveLiveChannelAsync(family()[0]))), u"st-fhd");

    auto remembering = showLiveQualityPicker(family()[0], context());
    sheet = open();
    ASSERT_TRUE(sheet);
    // Must be set before choose, which ends the sheet and decides where the choice is kept.
    sheet->setRemember(true);
    const QString saved = sheet->rows()[0].variant.id;
    sheet->choose(0);
    EXPECT_EQ(runTask(std::move(remembering))->id, saved);
    EXPECT_TRUE(library->live().hasPreferredLiveQuality(family()[0]));
    // With the run's choices gone again, the saved preference is what remains to give the same
    // variant.
    library->live().state().sessionLiveQualities = {};
    EXPECT_EQ(runTask(library->live().resolveLiveChannelAsync(family()[0])).id, saved);

    auto dismissed = showLiveQualityPicker(family()[0], context());
    ASSERT_TRUE(open());
    modals.dismiss(modals.topModalId());
    // Unlike the prompt, a dismissed sheet gives no channel at all, so the caller can leave things
    // as they are.
    EXPECT_FALSE(runTask(std::move(dismissed)).has_value());
}

} // namespace
