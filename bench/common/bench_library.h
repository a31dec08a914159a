#pragma once

#include "models/home_shelf_snapshot.h"
#include "providers/library_provider.h"
#include "services/images/kivo_image_cache.h"
#include "services/storage/app_documents.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace kivo::bench {

// The "default" profile's library on a temporary folder: documents,
// preferences, an in-memory secure store and an image cache of its own.
struct BenchLibrary {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    KivoImageCache images;
    std::unique_ptr<LibraryProvider> library;

    // `clock`: the system clock when null; `scheduler`: the catalogue sync queue, if any.
    explicit BenchLibrary(Clock *clock = nullptr, const SyncSchedulerState *scheduler = nullptr) {
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("preferences.json")));
        LibraryProviderOptions options;
        options.prefs = prefs.get();
        options.secure = &secure;
        options.imageCache = &images;
        options.watchUiStalls = false;
        options.clock = clock;
        options.syncScheduler = scheduler;
        library = std::make_unique<LibraryProvider>(std::nullopt, QStringLiteral("default"), options);
    }
};

} // namespace kivo::bench
