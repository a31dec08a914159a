/*
 * Runs library providers against temporary files, an in-memory secure store and a manual clock.
 * SetUp points the process-wide documents folder and log at the temporary folder, and TearDown
 * undoes this after the libraries are gone. A test takes options(), changes what it needs and
 * passes them to makeLibraryWith, which keeps the library until teardown. Stores from storeFor
 * share the libraries' preferences and secrets, so they show what a library has written.
 */
#pragma once

#include "core/clock.h"
#include "models/home_shelf_snapshot.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_state.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/images/kivo_image_cache.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "sync_worker/sync_client.h"

#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace kivo::test {

inline const QString kProfileId = QStringLiteral("0f8c2b1e-4a5d-4c3b-9e2f-1a2b3c4d5e6f");

// Records the emissions of one signal with their arguments.
class Spy {
public:
    // The signal's class is deduced apart from the object's, so a signal declared in a base class
    // can be given too.
    template <typename Obj, typename Sender, typename... Args>
    Spy(Obj *sender, void (Sender::*signal)(Args...)) {
        // With the member object as context, the connection ends when the spy is destroyed.
        // Arguments are taken as decayed copies, so reference parameters do not dangle in the
        // record.
        QObject::connect(sender, signal, &m_context, [this](std::decay_t<Args>... args) {
            m_calls.push_back(QVariantList{QVariant::fromValue(args)...});
        });
    }
    int count() const { return int(m_calls.size()); }
    const QVariantList &at(int i) const { return m_calls.at(std::size_t(i)); }

private:
    QObject m_context;
    std::vector<QVariantList> m_calls;
};

// A library on a temporary data folder, preference file and in-memory
// secure store, with a manual clock and a journal that keeps its lines.
class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.filePath(QStringLiteral("docs"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &redactor;
        // The empty sink keeps log lines off the console; linesContaining reads them from the log
        // itself.
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
    }
    void TearDown() override {
        // Libraries go first: they hold plain pointers to the clock, stores and image cache, and
        // their disposal may still start writes. Those must land before the flush, and the log
        // must be uninstalled before its owner is destroyed.
        libraries.clear();
        settle(); // writes started by dispose finish in this test
        runTask(prefs->flush());
        KivoLog::installInstance(nullptr);
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }

    // Each call builds a fresh set that the caller may edit. The pointers lead to fixture members,
    // so a library made from it must not outlive the fixture.
    LibraryProviderOptions options() {
        LibraryProviderOptions o;
        o.clock = &clock;
        o.prefs = prefs.get();
        o.secure = &secure;
        o.watchUiStalls = false;
        o.imageCache = &imageCache;
        // Guide jobs run the worker's engine in this process; tests that need
        // the real worker process set their own.
        o.guideSyncClient = [] {
            SyncClientOptions options;
            options.inProcess = true;
            options.engine.pacer = WorkPacer::headless();
            return std::make_shared<SyncClient>(options);
        };
        return o;
    }
    LibraryProvider &makeLibrary(const QString &profileId = kProfileId,
                                 std::optional<HomeShelfSnapshot> snapshot = std::nullopt) {
        return makeLibraryWith(options(), profileId, std::move(snapshot));
    }
    LibraryProvider &makeLibraryWith(LibraryProviderOptions o, const QString &profileId = kProfileId,
                                     std::optional<HomeShelfSnapshot> snapshot = std::nullopt) {
        // Held by unique_ptr, so the returned reference stays valid when the vector grows.
        libraries.push_back(std::make_unique<LibraryProvider>(std::move(snapshot), profileId, std::move(o)));
        return *libraries.back();
    }
    LibraryStore storeFor(const QString &profileId = kProfileId) {
        return LibraryStore(profileId, prefs.get(), &secure, &clock);
    }

    // Moves the clock and lets resumed coroutines run.
    void advance(std::int64_t ms) {
        clock.advanceMs(ms);
        settle();
    }
    // Spins for 30 ms of real time without moving the manual clock. It is a fixed wait and checks
    // no condition, so work that takes longer needs runUntil or a similar wait.
    static void settle() { spinFor(std::chrono::milliseconds(30)); }

    // The sources whose guide reload is pending, each with the reason the
    // next run uses.
    static QList<QPair<QString, QString>> pendingGuideReloads(const LibraryProvider &lib) {
        // Sorted so that tests can compare against a fixed order. The reason is a single field of
        // the guide's state, so all ids in one result carry the same one.
        QStringList ids(lib.epgLoadingSourceIds.cbegin(), lib.epgLoadingSourceIds.cend());
        ids.sort();
        QList<QPair<QString, QString>> out;
        for (const QString &id : ids)
            out.append({id, lib.guide().state().epgReloadReason});
        return out;
    }

    // Counts lines, not occurrences, and sees just those the log still keeps as recent.
    int linesContaining(const QString &text) const {
        int n = 0;
        for (const QString &line : log->recentLines())
            if (line.contains(text))
                ++n;
        return n;
    }

    static MediaItem item(const QString &id, std::optional<QString> sourceId = std::nullopt,
                          MediaKind kind = MediaKind::vod, MediaOrigin origin = MediaOrigin::iptvXtream) {
        MediaItem m;
        m.id = id;
        m.title = id;
        m.playUrl = QStringLiteral("http://example.invalid/") + id;
        m.kind = kind;
        m.origin = origin;
        m.sourceId = std::move(sourceId);
        return m;
    }
    static QList<MediaItem> items(const QString &prefix, int n,
                                  std::optional<QString> sourceId = std::nullopt,
                                  MediaKind kind = MediaKind::vod) {
        QList<MediaItem> out;
        for (int i = 0; i < n; ++i)
            out.append(item(prefix + QString::number(i), sourceId, kind));
        return out;
    }
    static IptvSource source(const QString &id, bool enabled = true) {
        IptvSource s;
        s.id = id;
        s.name = id;
        s.enabled = enabled;
        s.playlistUrl = QStringLiteral("http://example.invalid/") + id + QStringLiteral(".m3u");
        return s;
    }

    // Declared before the image cache because that member's initializer asks it for a path.
    TempDir dir;
    ManualClock clock;
    LogRedactor redactor;
    MemorySecureStore secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<KivoLog> log;
    KivoImageCache imageCache{dir.filePath(QStringLiteral("image_cache"))};
    std::vector<std::unique_ptr<LibraryProvider>> libraries;
};

} // namespace kivo::test
