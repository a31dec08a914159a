#pragma once

#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "screens/tv/live_tv_view_model.h"

#include "l10n/texts.h"
#include "providers/library_fixture.h"
#include "services/iptv/iptv_locale_hints.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"

#include <memory>

namespace kivo::test {

inline const QString kS1 = QStringLiteral("s1");
inline const QString kS2 = QStringLiteral("s2");
inline constexpr int kChannels = 10'000;
inline constexpr int kGroups = 50;

inline QString groupOf(int i) { return QStringLiteral("Group %1").arg(i % kGroups, 2, 10, QLatin1Char('0')); }

// 10 000 channels: the first 8 000 of source s1, the rest of s2, spread
// round-robin over 50 groups (200 channels each, 160 of s1 and 40 of s2).
inline std::vector<MediaItem> seededChannels(const QString &sourceId, bool grouped = true) {
    std::vector<MediaItem> out;
    const int from = sourceId == kS1 ? 0 : 8000;
    const int to = sourceId == kS1 ? 8000 : kChannels;
    for (int i = from; i < to; ++i) {
        MediaItem m(QStringLiteral("ch%1").arg(i), QStringLiteral("Channel %1").arg(i, 5, 10, QLatin1Char('0')),
                    QStringLiteral("http://iptv.example.invalid/live/%1.ts").arg(i), MediaKind::live,
                    MediaOrigin::iptvM3u);
        m.sourceId = sourceId;
        if (grouped)
            m.group = groupOf(i);
        m.streamId = QString::number(100000 + i);
        out.push_back(std::move(m));
    }
    return out;
}

// A library seeded with live channels, the modal host, snack bars and item
// actions of the app, and the live TV screen's model over them.
class LiveTvFixture : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        runTask(prefs->load());
        texts.setLanguageCode(QStringLiteral("en"));
        // A fixed content locale, so the For-you samples do not follow the machine.
        localeEnv = std::make_unique<ScopedLocaleEnvironment>(
            ContentLocale{QStringLiteral("de"), QStringLiteral("DE")}, 3600);
    }
    void TearDown() override {
        model.reset();
        actions.reset();
        LibraryFixture::TearDown();
        localeEnv.reset();
    }

    // A library in database mode over the seeded channels and their
    // categories (one per group and source), or the channels without groups.
    LibraryProvider &seededLibrary(LibraryProviderOptions o, bool grouped = true) {
        lib = &makeLibraryWith(std::move(o));
        lib->live().displaySupportsUhd = [] { return false; };
        lib->catalog = makeSharedList<MediaItem>();
        lib->sources().setList(makeSharedList<IptvSource>({source(kS1), source(kS2)}));
        lib->sources().setSourcesKnown(true);
        // The background syncs the screen asks for are recorded, not run.
        lib->sources().syncSourceHook = [this](QString id, SourceSyncOptions options) -> QCoro::Task<> {
            backgroundSyncs << id + QLatin1Char('|') + options.reason;
            co_return;
        };
        std::vector<IptvCategory> categories;
        for (const QString &s : {kS1, kS2})
            for (int g = 0; g < (grouped ? kGroups : 0); ++g)
                categories.push_back(IptvCategory{s + QStringLiteral(":") + groupOf(g), groupOf(g),
                                                  IptvCategoryKind::live, std::nullopt, s, false});
        lib->categories = makeSharedList(std::move(categories));
        runTask(lib->live().replaceLiveSourceInDb(seededChannels(kS1, grouped), kS1));
        runTask(lib->live().replaceLiveSourceInDb(seededChannels(kS2, grouped), kS2));
        return *lib;
    }
    LibraryProvider &seededLibrary(bool grouped = true) { return seededLibrary(options(), grouped); }

    // The app's item actions over the fixture's modal host and snack bars,
    // with a navigator that records its pushes.
    void makeActions() {
        UiContext base;
        base.library = lib;
        base.modals = &modals;
        base.messenger = &messenger;
        base.navigator.push = [this](const QString &location, const std::optional<MediaItem> &item) {
            pushes.append({location, item});
        };
        base.navigator.go = base.navigator.push;
        base.navigator.location = [] { return QStringLiteral("/tv"); };
        actions = std::make_unique<ItemActions>(base, &texts);
    }
    void makeModel() {
        makeActions();
        model = std::make_unique<LiveTvViewModel>();
        model->setTexts(&texts);
        model->setActions(actions.get());
        model->setLibrary(lib);
    }
    // Waits until the list is current for its inputs and no run is left.
    bool listReady() {
        return runUntil([&] { return model->listCurrent() && !model->filterRunning(); }, std::chrono::seconds(20));
    }
    void openAll() {
        model->selectChip(LiveTvViewModel::kChipAll);
        ASSERT_TRUE(listReady());
    }
    QString categoryChipFor(int group) const { return groupOf(group); }
    static QStringList idsOf(const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
    static bool distinct(const QStringList &ids) { return QSet<QString>(ids.cbegin(), ids.cend()).size() == ids.size(); }
    // The filter is kept per profile.
    QString filterKey() { return storeFor().keyPrefix() + LiveTvViewModel::kSourceFilterKey; }
    QString storedFilter() { return prefs->getString(filterKey()).value_or(QString()); }

    std::unique_ptr<ScopedLocaleEnvironment> localeEnv;
    Texts texts;
    AppModalHost modals;
    AppScaffoldMessenger messenger{clock};
    LibraryProvider *lib = nullptr;
    std::unique_ptr<ItemActions> actions;
    std::unique_ptr<LiveTvViewModel> model;
    QList<QPair<QString, std::optional<MediaItem>>> pushes;
    QStringList backgroundSyncs;
};

} // namespace kivo::test
