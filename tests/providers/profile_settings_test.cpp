#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/settings/library_settings.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <functional>
#include <map>
#include <set>

using namespace kivo;
using namespace kivo::test;

namespace {

// Counts the change signals of every property of one settings object.
class PropertySignals {
public:
    explicit PropertySignals(QObject *settings) {
        const QMetaObject *meta = settings->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            EXPECT_TRUE(property.hasNotifySignal()) << property.name();
            const QByteArray signal = "2" + property.notifySignal().methodSignature();
            m_spies.emplace(property.name(), std::make_unique<QSignalSpy>(settings, signal.constData()));
        }
    }
    // The properties whose signal fired.
    std::set<std::string> fired() const {
        std::set<std::string> out;
        for (const auto &[name, spy] : m_spies)
            if (spy->count() > 0)
                out.insert(name);
        return out;
    }
    // No signal fired more than once.
    bool firedAtMostOnce() const {
        for (const auto &[name, spy] : m_spies)
            if (spy->count() > 1)
                return false;
        return true;
    }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> m_spies;
};

// One settings domain: stored values written before the library starts, what
// the library then holds, one switch changed through its saver, and what the
// preference file holds afterwards.
struct SettingsCase {
    const char *name;
    std::function<QObject *(LibraryProvider &)> object;
    std::function<void(LibraryStore)> seed;
    std::function<bool(LibraryProvider &)> holdsSeed;
    std::function<QCoro::Task<>(LibraryProvider &)> change;
    std::set<std::string> notified;
    std::function<bool(LibraryProvider &)> holdsChange;
    std::function<bool(LibraryStore)> storedChange;
};

class ProfileSettingsTest : public LibraryFixture, public ::testing::WithParamInterface<SettingsCase> {
protected:
    // A library that has read its profile's stores, deferred phases included.
    LibraryProvider &bootedLibrary(LibraryProviderOptions o) {
        LibraryProvider &library = makeLibraryWith(std::move(o));
        runTask(library.lifecycle().bootstrap());
        advance(48);
        EXPECT_TRUE(runUntil([&] { return library.lifecycle().deferredBootstrapDone(); }));
        return library;
    }
    // The profile's store on a preference store that reads the file afresh.
    LibraryStore reopenedStore() {
        reopened = std::make_unique<PreferenceStore>(prefs->filePath());
        runTask(reopened->load());
        return LibraryStore(kProfileId, reopened.get(), &secure, &clock);
    }
    std::unique_ptr<PreferenceStore> reopened;
};

TEST_P(ProfileSettingsTest, LoadsStoredValuesSignalsOnlyTheChangedFieldAndKeepsItAcrossAStart) {
    const SettingsCase &c = GetParam();
    c.seed(storeFor());
    LibraryProvider &library = bootedLibrary(options());
    ASSERT_TRUE(c.holdsSeed(library));

    PropertySignals watched(c.object(library));
    Spy holderChanged(&library, &LibraryProvider::changed);
    QCoro::Task<> saving = c.change(library);
    settle();
    advance(64);
    runTask(std::move(saving));
    ASSERT_TRUE(runUntil([&] { return c.storedChange(reopenedStore()); }));
    EXPECT_TRUE(c.holdsChange(library));
    EXPECT_EQ(watched.fired(), c.notified);
    EXPECT_TRUE(watched.firedAtMostOnce());
    EXPECT_EQ(holderChanged.count(), 0);

    // A later start of the profile on the file the first one wrote reads the
    // changed value.
    LibraryProviderOptions o = options();
    o.prefs = reopened.get();
    LibraryProvider &next = bootedLibrary(o);
    EXPECT_TRUE(c.holdsChange(next));
}

// The same value saved again signals nothing.
TEST_P(ProfileSettingsTest, SavingTheHeldValueAgainSignalsNothing) {
    const SettingsCase &c = GetParam();
    c.seed(storeFor());
    LibraryProvider &library = bootedLibrary(options());
    QCoro::Task<> first = c.change(library);
    settle();
    advance(64);
    runTask(std::move(first));
    PropertySignals watched(c.object(library));
    QCoro::Task<> again = c.change(library);
    settle();
    advance(64);
    runTask(std::move(again));
    EXPECT_TRUE(c.holdsChange(library));
    EXPECT_TRUE(watched.fired().empty());
}

INSTANTIATE_TEST_SUITE_P(Domains, ProfileSettingsTest,
                         ::testing::Values(SettingsCase{
                             "Display",
                             [](LibraryProvider &l) { return &l.displaySettings(); },
                             [](LibraryStore s) {
                                 DisplaySettings d;
                                 d.moviesCoverOrientation = MoviesCoverOrientation::horizontal;
                                 d.showMusicTab = true;
                                 d.layoutMode = LayoutModePreference::tv;
                                 runTask(s.saveDisplaySettings(d));
                             },
                             [](LibraryProvider &l) {
                                 const ProfileDisplaySettings &d = l.displaySettings();
                                 return d.moviesCoverOrientation() == MoviesCoverOrientation::horizontal &&
                                        d.showMusicTab() && d.layoutMode() == LayoutModePreference::tv &&
                                        !d.moviesCoverGridPortrait();
                             },
                             [](LibraryProvider &l) {
                                 return l.settings().saveDisplaySettings(
                                     l.displaySettings().value().copyWith({.showMusicTab = false}));
                             },
                             {"showMusicTab"},
                             [](LibraryProvider &l) { return !l.displaySettings().showMusicTab(); },
                             [](LibraryStore s) {
                                 const DisplaySettings d = runTask(s.loadDisplaySettings());
                                 return !d.showMusicTab &&
                                        d.moviesCoverOrientation == MoviesCoverOrientation::horizontal;
                             }}),
                         [](const ::testing::TestParamInfo<SettingsCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
