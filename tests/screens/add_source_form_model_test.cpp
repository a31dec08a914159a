/*
 * Drives the add and edit source form without a screen: values are set on an AddSourceFormModel,
 * its save task is run, and the call that reached a recording library is compared with the
 * expected one. form() joins each model to the fixture's shared library, its file picker and a
 * closer that appends to closes, so the outcome is read from the last call, from closes and from
 * the form's error. A failure is queued in the library before the save it should end. Library and
 * closes outlive the single form, so their entries add up over a test unless cleared.
 */
#include "screens/sources/add_source_form_model.h"

#include "core/errors.h"
#include "l10n/texts.h"
#include "recording_source_library.h"
#include "screens/sources/local_file_picker.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Gives work already started 20 ms to get on. It is used where there is no task to await, as after
// chooseColor() or save(), and where a test has to see that nothing happens.
void settleEvents() {
    spinFor(std::chrono::milliseconds(20));
}

// Answers each pick with the next queued file (nothing: cancelled).
class QueuedFilePicker : public LocalFilePicker {
public:
    // Used up from the front, one per pick; a queued nullopt is a cancelled pick.
    std::vector<std::optional<PickedFile>> answers;
    // The extensions of each pick, in call order, so a test can check which file types were asked
    // for.
    std::vector<QStringList> asked;
    QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions) override {
        asked.push_back(extensions);
        std::optional<PickedFile> answer;
        // With an empty queue the answer stays nullopt, so an extra pick looks like a cancelled
        // one instead of reading past the end.
        if (!answers.empty()) {
            answer = answers.front();
            answers.erase(answers.begin());
        }
        co_return answer;
    }
};

class AddSourceForm : public ::testing::Test {
protected:
    // The tests compare titles, labels and errors with English texts, so the language is fixed
    // before a form is made.
    void SetUp() override { texts.setLanguageCode(QStringLiteral("en")); }

    // The defaults give an empty form for a new source on android, the host on which file
    // locations are offered. The caller owns the model and may destroy it early, even during a
    // save.
    std::unique_ptr<AddSourceFormModel> form(std::optional<IptvSource> editing = std::nullopt,
                                             std::optional<KivoSourceAddRequest> prefill = std::nullopt,
                                             KivoHostKind host = KivoHostKind::android) {
        AddSourceFormModel::Config config;
        config.library = library;
        config.files = files;
        config.editing = std::move(editing);
        config.prefill = std::move(prefill);
        config.host = host;
        // The model gets a plain pointer to texts, which is a fixture member and so outlives the
        // forms made inside a test body.
        auto model = std::make_unique<AddSourceFormModel>(std::move(config), &texts);
        // Records true for a close after a save and false for leaving without one.
        model->setCloser([this](bool saved) { closes.push_back(saved); });
        return model;
    }
    // Needs at least one recorded call; on an empty list back() is undefined.
    const SourceFormCall &lastCall() const { return library->calls.back(); }

    static IptvSource stored(IptvSourceType type, const QString &id = QStringLiteral("src-1")) {
        IptvSource s(id, QStringLiteral("Stored"), type, DateTime::fromUsSinceEpoch(0, true));
        return s;
    }
    // The id is worked into name and address: "g1" gives "Guide g1" and a file g1.xml, so two
    // guides differ in all three.
    static IptvSource guideSource(const QString &id) {
        IptvSource s(id, QStringLiteral("Guide ") + id, IptvSourceType::xmltv,
                     DateTime::fromUsSinceEpoch(0, true));
        s.epgUrl = QStringLiteral("http://g.example/") + id + QStringLiteral(".xml");
        return s;
    }

    Texts texts;
    // Shared with the models, so its recorded calls can still be read when a form is gone.
    std::shared_ptr<RecordingSourceLibrary> library = std::make_shared<RecordingSourceLibrary>();
    std::shared_ptr<QueuedFilePicker> files = std::make_shared<QueuedFilePicker>();
    // One entry per close, in order; empty means that no form has closed since the last clear.
    std::vector<bool> closes;
};

} // namespace

// Each row fills a fresh form of one kind and names the call expected from its save, with
// arguments as strings and the guide values apart. In those strings "none" stands for a value left
// out, while an empty string is a value that was sent empty.
TEST_F(AddSourceForm, AddingCallsTheLibraryOfEachKindWithTheFormValues) {
    library->mediaServers = true;
    // The Xtream row attaches this guide, so it has to be in the library: the save of an edited
    // source whose guide is missing sends no id.
    library->list = {guideSource(QStringLiteral("g1"))};
    // What a form sends when its guide choice is left alone: no address, no attached source, guide
    // on. The media server rows expect this.
    const SourceGuideValues provider{std::nullopt, std::nullopt, true};
    const struct Case {
        AddSourceKind kind;
        std::function<void(AddSourceFormModel &)> fill;
        SourceFormCall expected;
    } cases[] = {
        {AddSourceKind::m3u,
         [](AddSourceFormModel &f) {
             f.setName(QStringLiteral("Mine"));
             // The outer spaces are expected in the call as typed; the form does not trim a
             // playlist address on this path.
             f.setPlaylist(QStringLiteral(" http://h/p.m3u "));
             f.setEpgChoice(LiveEpgInput::urlOrFile, std::nullopt);
             f.setEpg(QStringLiteral("http://h/e.xml"));
         },
         {QStringLiteral("addM3uSource"),
          {QStringLiteral("Mine"), QStringLiteral(" http://h/p.m3u "), QStringLiteral("false")},
          {QStringLiteral("http://h/e.xml"), std::nullopt, true}}},
        {AddSourceKind::xtream,
         [](AddSourceFormModel &f) {
             f.setServer(QStringLiteral("http://panel:8080"));
             f.setUsername(QStringLiteral("u"));
             // The spaces may belong to the password, so they have to arrive unchanged.
             f.setPassword(QStringLiteral(" p "));
             f.setVodEnabled(false);
             // With an attached guide the id is sent and the address stays unset; the M3U row
             // above shows the reverse.
             f.setEpgChoice(LiveEpgInput::attached, QStringLiteral("g1"));
         },
         {QStringLiteral("addXtreamSource"),
          {QString(), QStringLiteral("http://panel:8080"), QStringLiteral("none"), QStringLiteral("u"),
           QStringLiteral(" p "), QStringLiteral("false")},
          {std::nullopt, QStringLiteral("g1"), true}}},
        {AddSourceKind::stalker,
         [](AddSourceFormModel &f) {
             f.setServer(QStringLiteral("http://portal/c/"));
             // A Stalker portal has no user name of its own here; the MAC address travels in that
             // field.
             f.setUsername(QStringLiteral("00:1a:79:00:00:01"));
             // Off is sent as a false flag with neither address nor id, which differs from the
             // untouched choice, where the flag is true.
             f.setEpgChoice(LiveEpgInput::off, std::nullopt);
         },
         {QStringLiteral("addStalkerSource"),
          {QString(), QStringLiteral("http://portal/c/"), QStringLiteral("00:1a:79:00:00:01"),
           QStringLiteral("none")},
          {std::nullopt, std::nullopt, false}}},
        {AddSourceKind::xmltv,
         [](AddSourceFormModel &f) { f.setEpg(QStringLiteral("/tmp/guide.xml")); },
         {QStringLiteral("addXmltvSource"), {QString(), QStringLiteral("/tmp/guide.xml")}}},
        {AddSourceKind::custom,
         [](AddSourceFormModel &f) {
             f.setCatalog(QStringLiteral("https://c.example/catalog.json"));
             // A catalogue's access token is entered through the password setter.
             f.setPassword(QStringLiteral("tok"));
         },
         {QStringLiteral("addCustomCatalogSource"),
          {QString(), QStringLiteral("https://c.example/catalog.json"), QStringLiteral("'tok'")}}},
        {AddSourceKind::jellyfin,
         [](AddSourceFormModel &f) {
             f.setServer(QStringLiteral("http://jf:8096"));
             f.setUsername(QStringLiteral("me"));
             f.setPassword(QStringLiteral("pw"));
         },
         {QStringLiteral("addMediaServerSource"),
          {QStringLiteral("jellyfin"), QString(), QStringLiteral("http://jf:8096"), QStringLiteral("me"),
           QStringLiteral("pw")},
          provider}},
        {AddSourceKind::emby,
         [](AddSourceFormModel &f) { f.setServer(QStringLiteral("http://emby")); },
         {QStringLiteral("addMediaServerSource"),
          {QStringLiteral("emby"), QString(), QStringLiteral("http://emby"), QString(), QString()},
          provider}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(kAddSourceKindNames.stdName(c.kind).data());
        // Cleared for each row, so the check below sees exactly the one close of this save.
        closes.clear();
        auto f = form();
        f->chooseKind(c.kind);
        c.fill(*f);
        runTask(f->saveTask());
        // Stops here if nothing was recorded, because lastCall() needs an entry.
        ASSERT_FALSE(library->calls.empty());
        EXPECT_EQ(lastCall().op, c.expected.op);
        EXPECT_EQ(lastCall().args, c.expected.args);
        EXPECT_EQ(lastCall().guide, c.expected.guide);
        EXPECT_EQ(closes, std::vector<bool>{true});
        EXPECT_FALSE(f->saving());
    }
    // The calls were not cleared between rows, so seven rows must leave seven calls; a save that
    // called the library twice would show here.
    EXPECT_EQ(library->calls.size(), std::size(cases));
}

// Opens stored sources of several types, checks what the form shows and then saves without
// changes, so the recorded details show which fields an untouched edit sends. The first form is
// used again further down for the colour row.
TEST_F(AddSourceForm, EditingPrefillsTheSourceAndSavesItsDetails) {
    library->list = {guideSource(QStringLiteral("g1"))};

    IptvSource xtream = stored(IptvSourceType::xtream);
    xtream.serverUrl = QStringLiteral("http://panel");
    xtream.alternateServerUrl = QStringLiteral("http://alt");
    xtream.username = QStringLiteral("user");
    xtream.password = QStringLiteral("secret");
    xtream.vodEnabled = false;
    xtream.epgSourceId = QStringLiteral("gone"); // deleted meanwhile: saved as the provider's guide
    xtream.color = QStringLiteral("#43A047");
    auto f = form(xtream);
    EXPECT_TRUE(f->editing());
    EXPECT_EQ(f->kind(), AddSourceKind::xtream);
    EXPECT_EQ(f->title(), QStringLiteral("Edit source"));
    EXPECT_EQ(f->name(), QStringLiteral("Stored"));
    EXPECT_EQ(f->server(), QStringLiteral("http://panel"));
    EXPECT_EQ(f->alternateServer(), QStringLiteral("http://alt"));
    EXPECT_EQ(f->username(), QStringLiteral("user"));
    EXPECT_EQ(f->password(), QString()); // never shown; blank keeps it
    EXPECT_EQ(f->sourceColor(), xtream.color);
    // The form still shows the stored choice; the missing guide is dealt with only in the fields
    // that the save sends.
    EXPECT_EQ(f->liveEpgInput(), LiveEpgInput::attached);
    EXPECT_FALSE(f->vodEnabled());
    runTask(f->saveTask());
    SourceDetailsUpdate expected;
    expected.serverUrl = QStringLiteral("http://panel");
    expected.username = QStringLiteral("user");
    // Sent empty although a password is stored, because the form did not show it and nothing was
    // typed.
    expected.password = QString();
    expected.alternateServerUrl = QStringLiteral("http://alt");
    expected.vodEnabled = false;
    expected.epgUrl = QString();
    // The stored id "gone" is replaced by an empty one, as the library lists just g1; with the
    // guide still on, the provider's own guide is used.
    expected.epgSourceId = QString();
    expected.epgEnabled = true;
    EXPECT_EQ(lastCall().op, QStringLiteral("updateSourceDetails"));
    EXPECT_EQ(lastCall().args, (QStringList{QStringLiteral("Stored"), QStringLiteral("src-1")}));
    EXPECT_EQ(lastCall().details, expected);

    // Sources and details come from lambdas called in place, so a row sets just the fields it is
    // about. The details are compared as a whole, so a field left unset in a row must not be set
    // by the save either.
    const struct Case {
        IptvSource source;
        std::function<void(AddSourceFormModel &)> check;
        SourceDetailsUpdate details;
    } cases[] = {
        {[] {
             IptvSource s = stored(IptvSourceType::m3u);
             // A path instead of a web address makes the form open this field in file mode.
             s.playlistUrl = QStringLiteral("/home/u/list.m3u");
             s.epgUrl = QStringLiteral("http://h/e.xml");
             return s;
         }(),
         [](AddSourceFormModel &f) {
             EXPECT_EQ(f.mode(SourceLocationField::playlist), LocationInputMode::file);
             EXPECT_EQ(f.liveEpgInput(), LiveEpgInput::urlOrFile);
         },
         [] {
             SourceDetailsUpdate d;
             d.playlistUrl = QStringLiteral("/home/u/list.m3u");
             d.epgUrl = QStringLiteral("http://h/e.xml");
             d.epgSourceId = QString();
             d.epgEnabled = true;
             return d;
         }()},
        {[] {
             IptvSource s = stored(IptvSourceType::stalker);
             s.serverUrl = QStringLiteral("http://portal/c/");
             s.username = QStringLiteral("00:1A:79:00:00:01");
             // Turning the guide off must not lose its address: the form shows off, yet the save
             // sends the stored address together with the false flag.
             s.epgEnabled = false;
             s.epgUrl = QStringLiteral("http://kept");
             return s;
         }(),
         [](AddSourceFormModel &f) { EXPECT_EQ(f.liveEpgInput(), LiveEpgInput::off); },
         [] {
             SourceDetailsUpdate d;
             d.serverUrl = QStringLiteral("http://portal/c/");
             d.username = QStringLiteral("00:1A:79:00:00:01");
             d.epgUrl = QStringLiteral("http://kept");
             d.epgSourceId = QString();
             d.epgEnabled = false;
             return d;
         }()},
        {[] {
             IptvSource s = stored(IptvSourceType::custom);
             s.playlistUrl = QStringLiteral("https://c.example/catalog.json");
             // The stored token opens the token row and changes its subtitle, but the form does
             // not hand it back: the expected details contain the address alone.
             s.password = QStringLiteral("token");
             return s;
         }(),
         [](AddSourceFormModel &f) {
             EXPECT_TRUE(f.catalogTokenExpanded());
             EXPECT_EQ(f.catalogTokenSubtitle(), QStringLiteral("API key set"));
         },
         [] {
             SourceDetailsUpdate d;
             d.playlistUrl = QStringLiteral("https://c.example/catalog.json");
             return d;
         }()},
        {[] {
             IptvSource s = stored(IptvSourceType::xmltv);
             // For a guide source this address is the source itself, so the separate guide fields
             // are hidden and no guide id or switch is sent.
             s.epgUrl = QStringLiteral("http://g/e.xml.gz");
             return s;
         }(),
         [](AddSourceFormModel &f) { EXPECT_FALSE(f.showsGuideFields()); },
         [] {
             SourceDetailsUpdate d;
             d.epgUrl = QStringLiteral("http://g/e.xml.gz");
             return d;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(kIptvSourceTypeNames.stdName(c.source.type).data());
        auto edit = form(c.source);
        c.check(*edit);
        runTask(edit->saveTask());
        EXPECT_EQ(lastCall().op, QStringLiteral("updateSourceDetails"));
        EXPECT_EQ(lastCall().details, c.details);
    }

    // A catalogue without a stored token starts collapsed with the plain subtitle.
    IptvSource open = stored(IptvSourceType::custom);
    open.playlistUrl = QStringLiteral("https://c.example/catalog.json");
    auto plain = form(open);
    EXPECT_FALSE(plain->catalogTokenExpanded());
    EXPECT_EQ(plain->catalogTokenSubtitle(), QStringLiteral("Optional · Authorization: Bearer …"));

    // The colour row saves at once; the back arrow closes an edit with false.
    f->chooseColor(QStringLiteral("#1E88E5"));
    // chooseColor() gives no task to wait for, so its save needs the event loop to run.
    settleEvents();
    EXPECT_EQ(lastCall().op, QStringLiteral("setSourceColor"));
    EXPECT_EQ(lastCall().args, (QStringList{QStringLiteral("src-1"), QStringLiteral("'#1E88E5'")}));
    // The saves above have each added a true; without this the single false below could not be
    // checked.
    closes.clear();
    auto again = form(xtream);
    again->back();
    EXPECT_EQ(closes, std::vector<bool>{false});
}

// Each row lets a save fail with one mismatch, first in a new form and then in an edit of the same
// kind. A null text means that the exception's own message is shown, an empty label means that no
// switch is offered. Continuing as M3U is offered in the one soft row; the same Xtream mismatch
// without the soft flag offers the switch alone.
TEST_F(AddSourceForm, MismatchesShowTheirTextAndActions) {
    using E = SourceContentExpectation;
    using C = SourceContentKind;
    const struct Case {
        AddSourceKind kind;
        E expected;
        C detected;
        bool soft;
        const char *text;
        const char *switchLabel;
        bool continues;
    } cases[] = {
        {AddSourceKind::m3u, E::m3uPlaylist, C::jsonCatalog, false,
         "This URL looks like a JSON catalog, not an M3U playlist.", "Add as JSON catalog", false},
        {AddSourceKind::custom, E::jsonCatalog, C::iptvM3u, false,
         "This URL looks like an M3U playlist, not a JSON catalog.", "Add as M3U playlist", false},
        {AddSourceKind::m3u, E::m3uPlaylist, C::hlsPlaylist, false,
         "This looks like a single HLS stream. Use Add URL instead of an M3U source.", "", false},
        {AddSourceKind::m3u, E::m3uPlaylist, C::xtreamCodes, false,
         "This looks like an Xtream Codes URL. Add it as Xtream for categories, VOD, and EPG.",
         "Add as Xtream", false},
        {AddSourceKind::m3u, E::m3uPlaylist, C::xtreamCodes, true,
         "This looks like an Xtream Codes URL. Add it as Xtream for categories, VOD, and EPG.",
         "Add as Xtream", true},
        {AddSourceKind::m3u, E::m3uPlaylist, C::xmlEpg, false, nullptr, "Add as EPG / XMLTV", false},
        {AddSourceKind::custom, E::jsonCatalog, C::xmlEpg, false, nullptr, "Add as EPG / XMLTV", false},
        {AddSourceKind::m3u, E::m3uPlaylist, C::html, false, nullptr, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.detected).toStdString());
        const SourceKindMismatchException mismatch(c.expected, c.detected, c.soft);
        // One queued failure ends one save, which is why it is queued again for the edit below.
        library->failures = {std::make_exception_ptr(mismatch)};
        auto f = form();
        f->chooseKind(c.kind);
        runTask(f->saveTask());
        const QString text = c.text ? QString::fromUtf8(c.text) : mismatch.message();
        EXPECT_EQ(f->error(), text);
        EXPECT_EQ(f->mismatchSwitchLabel(), QString::fromUtf8(c.switchLabel));
        EXPECT_EQ(f->offersContinueAsM3u(), c.continues);
        // A failed save leaves the form open. No save in this loop succeeds, so the list stays
        // empty over all rows.
        EXPECT_TRUE(closes.empty());

        // While editing only the continue button stays.
        library->failures = {std::make_exception_ptr(mismatch)};
        // The edited source gets the type that belongs to the row's kind, so the same mismatch is
        // met with a source that already exists.
        auto edit =
            form(stored(c.kind == AddSourceKind::custom ? IptvSourceType::custom : IptvSourceType::m3u));
        runTask(edit->saveTask());
        EXPECT_EQ(edit->error(), text);
        EXPECT_EQ(edit->mismatchSwitchLabel(), QString());
        EXPECT_EQ(edit->offersContinueAsM3u(), c.continues);
    }

    // Other failures show their text without the exception label; the form keeps its values.
    library->failures = {
        std::make_exception_ptr(std::runtime_error("Exception: Xtream credentials rejected"))};
    auto f = form();
    f->chooseKind(AddSourceKind::xtream);
    f->setServer(QStringLiteral("http://panel"));
    runTask(f->saveTask());
    EXPECT_EQ(f->error(), QStringLiteral("Xtream credentials rejected"));
    // Address and kind have to survive the failure, or the repeated save below would start from an
    // empty form.
    EXPECT_EQ(f->server(), QStringLiteral("http://panel"));
    EXPECT_EQ(f->kind(), AddSourceKind::xtream);
    EXPECT_FALSE(f->saving());
    runTask(f->saveTask()); // the save can be repeated
    // No failure is queued for the second save, so it succeeds and removes the error left by the
    // first.
    EXPECT_EQ(f->error(), std::nullopt);
    EXPECT_EQ(closes, std::vector<bool>{true});
}

// Runs a save into a mismatch and then takes one of the offered ways out. Switching to a catalogue
// or a guide carries the address over and saves at once; switching to Xtream just fills the
// fields; continuing as M3U repeats the save with a changed argument.
TEST_F(AddSourceForm, MismatchActionsSwitchTheKind) {
    using E = SourceContentExpectation;
    using C = SourceContentKind;

    // An M3U address serving a catalogue is saved again as a catalogue.
    library->failures = {
        std::make_exception_ptr(SourceKindMismatchException(E::m3uPlaylist, C::jsonCatalog))};
    auto json = form();
    json->chooseKind(AddSourceKind::m3u);
    // The spaces are there on purpose: the address is expected trimmed once it has moved to the
    // catalogue field.
    json->setPlaylist(QStringLiteral(" https://c.example/all.json "));
    runTask(json->saveTask());
    runTask(json->applyMismatchSuggestionTask());
    EXPECT_EQ(json->kind(), AddSourceKind::custom);
    EXPECT_EQ(lastCall().op, QStringLiteral("addCustomCatalogSource"));
    EXPECT_EQ(lastCall().args.at(1), QStringLiteral("https://c.example/all.json"));
    // One close for two saves, since the first ended in the mismatch.
    EXPECT_EQ(closes, std::vector<bool>{true});

    // A catalogue address serving a guide is saved again as a guide.
    library->failures = {std::make_exception_ptr(SourceKindMismatchException(E::jsonCatalog, C::xmlEpg))};
    auto guide = form();
    guide->chooseKind(AddSourceKind::custom);
    guide->setCatalog(QStringLiteral("https://g.example/epg.xml"));
    runTask(guide->saveTask());
    runTask(guide->applyMismatchSuggestionTask());
    EXPECT_EQ(lastCall().op, QStringLiteral("addXmltvSource"));
    EXPECT_EQ(lastCall().args.at(1), QStringLiteral("https://g.example/epg.xml"));

    // Xtream API JSON: the panel's fields are filled, nothing is saved.
    library->failures = {
        std::make_exception_ptr(SourceKindMismatchException(E::m3uPlaylist, C::xtreamCodes))};
    auto panel = form();
    panel->chooseKind(AddSourceKind::m3u);
    panel->setName(QStringLiteral("Kept"));
    // The address is taken apart for the Xtream fields: scheme, host and port 8080 become the
    // server, u1 the user name and p1 the password, while the player_api.php path is dropped.
    panel->setPlaylist(QStringLiteral("http://panel.example:8080/player_api.php?username=u1&password=p1"));
    runTask(panel->saveTask());
    // Counted after the failed save, which was recorded too, so the comparison covers the
    // suggestion alone.
    const std::size_t before = library->calls.size();
    runTask(panel->applyMismatchSuggestionTask());
    EXPECT_EQ(library->calls.size(), before);
    EXPECT_EQ(panel->kind(), AddSourceKind::xtream);
    EXPECT_EQ(panel->server(), QStringLiteral("http://panel.example:8080"));
    EXPECT_EQ(panel->username(), QStringLiteral("u1"));
    EXPECT_EQ(panel->password(), QStringLiteral("p1"));
    // The name was typed before the switch and must not be lost with the change of kind.
    EXPECT_EQ(panel->name(), QStringLiteral("Kept"));
    EXPECT_EQ(panel->error(), std::nullopt);

    // An Xtream playlist export: continue as M3U saves again with the export accepted.
    library->failures = {
        std::make_exception_ptr(SourceKindMismatchException(E::m3uPlaylist, C::xtreamCodes, true))};
    auto exportList = form();
    exportList->chooseKind(AddSourceKind::m3u);
    exportList->setPlaylist(QStringLiteral("http://panel.example/get.php?username=u&password=p&type=m3u"));
    runTask(exportList->saveTask());
    // Without the offer the next step would prove nothing, so the test stops here.
    ASSERT_TRUE(exportList->offersContinueAsM3u());
    runTask(exportList->continueAsM3uTask());
    EXPECT_EQ(lastCall().op, QStringLiteral("addM3uSource"));
    // An ordinary M3U save sends "false" in this place; "true" tells the library to accept the
    // Xtream export.
    EXPECT_EQ(lastCall().args.at(2), QStringLiteral("true"));
}

// Add links reach the form in two ways: as a prefill when it is made, or pasted into an address
// field later. Both have to fill the fields of the link's kind.
TEST_F(AddSourceForm, AddLinksPrefillTheForm) {
    // The parse result is dereferenced without a check, so the text given here has to be a valid
    // add link.
    const auto link = [](const char *text) { return *parseKivoSourceAddLinkText(QString::fromUtf8(text)); };

    auto m3u =
        form(std::nullopt, link("kivo://add?type=m3u&url=http://h/p.m3u&epg=http://h/e.xml&name=Mine"));
    EXPECT_EQ(m3u->kind(), AddSourceKind::m3u);
    EXPECT_EQ(m3u->name(), QStringLiteral("Mine"));
    EXPECT_EQ(m3u->playlist(), QStringLiteral("http://h/p.m3u"));
    EXPECT_EQ(m3u->epg(), QStringLiteral("http://h/e.xml"));
    // The guide address in the link also sets the guide choice; otherwise the address would be
    // filled in but not selected.
    EXPECT_EQ(m3u->liveEpgInput(), LiveEpgInput::urlOrFile);
    EXPECT_EQ(m3u->title(), QStringLiteral("Add M3U playlist"));

    auto stalker =
        form(std::nullopt, link("kivo://add?type=stalker&url=http://p/c/&mac=00:1A:79:00:00:01&sn=S1"));
    EXPECT_EQ(stalker->kind(), AddSourceKind::stalker);
    EXPECT_EQ(stalker->server(), QStringLiteral("http://p/c/"));
    // The link's mac goes into the user name field and its sn into the password field, where the
    // form keeps these values for Stalker.
    EXPECT_EQ(stalker->username(), QStringLiteral("00:1A:79:00:00:01"));
    EXPECT_EQ(stalker->password(), QStringLiteral("S1"));

    // An edited source wins over the link.
    auto edit = form(stored(IptvSourceType::xmltv), link("kivo://add?type=m3u&url=http://h/p.m3u"));
    EXPECT_EQ(edit->kind(), AddSourceKind::xmltv);

    // A link pasted into the catalogue address switches to its kind; a typed name stays.
    auto pasted = form();
    pasted->chooseKind(AddSourceKind::custom);
    // Typed before the paste, so the link's name "Other" must not replace it.
    pasted->setName(QStringLiteral("My panel"));
    pasted->setCatalog(
        QStringLiteral("kivo://add?type=xtream&url=http://x:80&user=u&pass=p&alt=http://y&name=Other"));
    // The setter alone makes the switch; no save has been run.
    EXPECT_EQ(pasted->kind(), AddSourceKind::xtream);
    EXPECT_EQ(pasted->server(), QStringLiteral("http://x:80"));
    EXPECT_EQ(pasted->username(), QStringLiteral("u"));
    EXPECT_EQ(pasted->password(), QStringLiteral("p"));
    EXPECT_EQ(pasted->alternateServer(), QStringLiteral("http://y"));
    EXPECT_EQ(pasted->name(), QStringLiteral("My panel"));

    // In file mode the catalogue text is never read as a link, not even at save.
    auto fileMode = form();
    fileMode->chooseKind(AddSourceKind::custom);
    // The mode has to change before the text is set, because in URL mode the setter would read the
    // text as a link at once.
    fileMode->switchLocationMode(SourceLocationField::catalog, LocationInputMode::file);
    fileMode->setCatalog(QStringLiteral("kivo://add?type=m3u&url=http://h/p.m3u"));
    EXPECT_EQ(fileMode->kind(), AddSourceKind::custom);
    runTask(fileMode->saveTask());
    EXPECT_EQ(lastCall().op, QStringLiteral("addCustomCatalogSource"));
}

// Each location field has a URL mode and a file mode, and a pick moves it to the second. The test
// follows one form through both modes, a cancelled pick and a real one, then checks the names
// derived from files.
TEST_F(AddSourceForm, LocationModesAndFilePickers) {
    auto f = form();
    f->chooseKind(AddSourceKind::m3u);
    EXPECT_TRUE(f->fileLocationsOffered());
    f->setPlaylist(QStringLiteral("http://h/typed.m3u"));
    // The typed address is set aside, not deleted: the field is empty in file mode and shows the
    // address again after the switch back.
    f->switchLocationMode(SourceLocationField::playlist, LocationInputMode::file);
    EXPECT_EQ(f->playlist(), QString()); // "No file selected"
    f->switchLocationMode(SourceLocationField::playlist, LocationInputMode::url);
    EXPECT_EQ(f->playlist(), QStringLiteral("http://h/typed.m3u"));

    // A picked file switches to file mode, names a nameless source and clears a mismatch.
    library->failures = {std::make_exception_ptr(
        SourceKindMismatchException(SourceContentExpectation::m3uPlaylist, SourceContentKind::xmlEpg))};
    // This save is meant to fail, so that the form has a mismatch and an error for the pick to
    // clear.
    runTask(f->saveTask());
    ASSERT_TRUE(f->mismatch());
    // Two picks are prepared: the first is cancelled, the second returns a file.
    files->answers = {std::nullopt,
                      PickedFile{QStringLiteral("/media/Channels.M3U8"), QStringLiteral("Channels.M3U8")}};
    runTask(f->pickFileTask(SourceLocationField::playlist)); // cancelled: nothing changes
    EXPECT_TRUE(f->mismatch());
    EXPECT_EQ(f->mode(SourceLocationField::playlist), LocationInputMode::url);
    runTask(f->pickFileTask(SourceLocationField::playlist));
    EXPECT_EQ(files->asked.back(), (QStringList{QStringLiteral("m3u"), QStringLiteral("m3u8")}));
    EXPECT_EQ(f->mode(SourceLocationField::playlist), LocationInputMode::file);
    EXPECT_EQ(f->playlist(), QStringLiteral("/media/Channels.M3U8"));
    // "Channels.M3U8" gives "Channels": the ending is removed although it is written in capitals.
    EXPECT_EQ(f->name(), QStringLiteral("Channels"));
    EXPECT_FALSE(f->mismatch());
    EXPECT_EQ(f->error(), std::nullopt);

    // Guide files can have a double ending: "Guide.XML.GZ" loses both parts, while "tv.gz" and
    // "tv.xml" lose their one.
    const struct {
        SourceLocationField field;
        const char *file;
        const char *name;
    } names[] = {
        {SourceLocationField::epg, "Guide.XML.GZ", "Guide"},
        {SourceLocationField::epg, "tv.gz", "tv"},
        {SourceLocationField::epg, "tv.xml", "tv"},
        {SourceLocationField::catalog, "films.json", "films"},
        {SourceLocationField::playlist, "list.m3u", "list"},
    };
    for (const auto &n : names) {
        // A new form for each row, because a pick names a source that has no name yet; in a shared
        // form the first name, "Guide", would stay.
        auto g = form();
        files->answers = {
            PickedFile{QStringLiteral("/x/") + QString::fromUtf8(n.file), QString::fromUtf8(n.file)}};
        runTask(g->pickFileTask(n.field));
        EXPECT_EQ(g->name(), QString::fromUtf8(n.name)) << n.file;
    }

    // Hosts other than android offer no file locations.
    EXPECT_FALSE(form(std::nullopt, std::nullopt, KivoHostKind::tizen)->fileLocationsOffered());
}

// Goes through the two steps of the form, choosing a type and filling in its fields, and checks
// the texts, the way back and the guide choice.
TEST_F(AddSourceForm, StepsTitlesAndGuideChoice) {
    auto f = form();
    EXPECT_EQ(f->title(), QStringLiteral("Add source"));
    QStringList kinds;
    // The sections are flattened into one list, so the check below fixes the order over all of
    // them as well as the choice of kinds.
    for (const QVariant &section : f->typeSections())
        for (const QVariant &option : section.toMap().value(QStringLiteral("options")).toList())
            kinds << option.toMap().value(QStringLiteral("kind")).toString();
    // Media servers are offered only when the library can add them; Plex needs its sign-in.
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("xtream"), QStringLiteral("stalker"), QStringLiteral("m3u"),
                                  QStringLiteral("custom"), QStringLiteral("xmltv")}));

    const struct {
        AddSourceKind kind;
        const char *title;
        const char *save;
    } titles[] = {
        {AddSourceKind::m3u, "Add M3U playlist", "Save & sync in background"},
        {AddSourceKind::xtream, "Add Xtream source", "Save & sync in background"},
        {AddSourceKind::stalker, "Add Stalker source", "Save & sync in background"},
        {AddSourceKind::xmltv, "Add EPG / XMLTV", "Save & sync in background"},
        {AddSourceKind::custom, "Add JSON catalog", "Save & sync"},
        {AddSourceKind::jellyfin, "Add Jellyfin", "Save & sync"},
        {AddSourceKind::emby, "Add Emby", "Save & sync"},
    };
    // One form runs through all rows. Jellyfin and Emby can be chosen directly even though the
    // type list above left them out.
    for (const auto &t : titles) {
        f->chooseKind(t.kind);
        EXPECT_EQ(f->title(), QString::fromUtf8(t.title));
        EXPECT_EQ(f->saveLabel(), QString::fromUtf8(t.save));
    }

    // Back keeps the typed values; turning the guide off without an id keeps the attached id.
    f->chooseKind(AddSourceKind::xtream);
    f->setServer(QStringLiteral("http://kept"));
    // From the fields the way back leads to the type step and not out of the form, so nothing is
    // added to closes.
    f->back();
    EXPECT_EQ(f->kind(), std::nullopt);
    EXPECT_TRUE(closes.empty());
    f->chooseKind(AddSourceKind::xtream);
    EXPECT_EQ(f->server(), QStringLiteral("http://kept"));
    f->setEpgChoice(LiveEpgInput::attached, QStringLiteral("g9"));
    // The missing id means "leave it as it is", so that turning the guide on again could return to
    // the same source.
    f->setEpgChoice(LiveEpgInput::off, std::nullopt);
    EXPECT_EQ(f->attachedEpgSourceId(), QStringLiteral("g9"));
    EXPECT_EQ(f->epgSaveFields().epgSourceId, QStringLiteral("g9"));
    // The id is saved together with the off flag, so the choice is kept in the stored source and
    // not just in the open form.
    EXPECT_FALSE(f->epgSaveFields().epgEnabled);

    // The guide sources leave out the edited one.
    library->list = {guideSource(QStringLiteral("g1")), guideSource(QStringLiteral("g2"))};
    // A separate object with the same id as the second listed guide, so it has to be recognised by
    // its id: two guides minus itself leave one.
    IptvSource self = guideSource(QStringLiteral("g2"));
    EXPECT_EQ(form(self)->guideSources().size(), 1);
    EXPECT_EQ(form()->guideSources().size(), 2);
}

TEST_F(AddSourceForm, OneSaveAtATimeAndAFormGoneDuringASaveIsLeftAlone) {
    // Keeps a library call open until release(), which gives the test time to act in the middle of
    // a save.
    library->hold = true;
    auto f = form();
    f->chooseKind(AddSourceKind::xmltv);
    // Started but not awaited; waiting for it here would hang, since the release comes further
    // down.
    auto first = f->saveTask();
    settleEvents();
    EXPECT_TRUE(f->saving());
    EXPECT_EQ(f->saveLabel(), QStringLiteral("Adding…"));
    // Four attempts to interfere: another save, back, close and a change of kind. All have to be
    // ignored during the save, as the single call, the unchanged kind and the empty closes show.
    f->save();
    f->back();
    f->close();
    f->chooseKind(AddSourceKind::m3u);
    settleEvents();
    EXPECT_EQ(library->calls.size(), 1u);
    EXPECT_EQ(f->kind(), AddSourceKind::xmltv);
    EXPECT_TRUE(closes.empty());
    library->release();
    // The first save still ends normally and closes the form once.
    runTask(std::move(first));
    EXPECT_EQ(closes, std::vector<bool>{true});

    // The form goes away while its save runs: the end changes nothing.
    library->failures = {std::make_exception_ptr(UserFacingError(QStringLiteral("late")))};
    auto gone = form();
    gone->chooseKind(AddSourceKind::xmltv);
    auto pending = gone->saveTask();
    settleEvents();
    // Destroys the model while its save waits in the library. The test still owns the task, so the
    // rest of the save runs without a form.
    gone.reset();
    library->release();
    runTask(std::move(pending));
    // The one true is from the first form; the late failure of the second has added nothing.
    EXPECT_EQ(closes, std::vector<bool>{true});
}

// Follows Plex from the type list through a refused sign-in to the manual step with address and
// token, where a failing save must not repeat the token on screen.
TEST_F(AddSourceForm, PlexIsOfferedOnlyWithSignInAndItsErrorsHideTheTypedToken) {
    library->mediaServers = true;
    auto f = form();
    const QVariantList options = f->typeSections().front().toMap()[QStringLiteral("options")].toList();
    // With media servers turned on, the first option offered is Jellyfin; Plex does not come
    // before it without sign-in.
    EXPECT_EQ(options.front().toMap()[QStringLiteral("kind")].toString(), QStringLiteral("jellyfin"));

    // A library without Plex sign-in refuses it and the landing step shows why.
    f->chooseKind(AddSourceKind::plex);
    runTask(f->startPlexSignInTask());
    EXPECT_EQ(f->plexStep(), AddSourceFormModel::PlexStep::landing);
    EXPECT_FALSE(f->saving());
    EXPECT_EQ(f->error(), QStringLiteral("Plex sign-in unavailable"));

    // The manual save: no user name, and the token never shows in the error.
    f->usePlexServerUrlToken();
    f->setServer(QStringLiteral("http://192.168.1.10:32400"));
    f->setPassword(QStringLiteral("typed-token-98765"));
    // The error text repeats the typed token, as a server's answer might, so the form has
    // something to remove.
    library->failures.push_back(std::make_exception_ptr(
        UserFacingError(QStringLiteral("Plex refused typed-token-98765 (401)"))));
    runTask(f->saveTask());
    // The call itself must carry the real token; hiding it concerns the shown error alone. The
    // user name is empty, as this step asks for none.
    EXPECT_EQ(lastCall().args, (QStringList{QStringLiteral("plex"), QString(), QStringLiteral("http://192.168.1.10:32400"),
                                            QString(), QStringLiteral("typed-token-98765")}));
    ASSERT_TRUE(f->error());
    EXPECT_FALSE(f->error()->contains(QStringLiteral("typed-token-98765"))) << f->error()->toStdString();
    // Together with the check above this shows that the token alone is taken out and the rest of
    // the message still tells what went wrong.
    EXPECT_TRUE(f->error()->startsWith(QStringLiteral("Plex refused"))) << f->error()->toStdString();
    // The form stays on the manual step after the failure, so the address or token can be
    // corrected there.
    EXPECT_EQ(f->plexStep(), AddSourceFormModel::PlexStep::manual);
    EXPECT_TRUE(closes.empty());
}
