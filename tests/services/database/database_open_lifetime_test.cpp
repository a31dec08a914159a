#include "services/database/epg_program_db.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/storage/app_documents.h"

#include "database_fixture.h"
#include "support/run_task.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KIVO_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KIVO_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define KIVO_POISON(address, size) ((void)(address), (void)(size))
#define KIVO_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

using namespace kivo;
using kivo::test::runTask;

namespace {

class DatabaseOpenLifetimeTest : public kivo::test::DatabaseTest {
protected:
    // Builds the database in storage the test keeps, starts its open, and
    // destroys it while the data folder is still being prepared. Once the
    // preparation is done, no byte of the gone object has changed (an
    // AddressSanitizer build also reports any read of it) and its open stays
    // suspended.
    template <typename Db> void expectTheGoneObjectUntouched() {
        constexpr std::size_t size = sizeof(Db);
        constexpr std::align_val_t alignment{alignof(Db)};
        auto *storage = static_cast<std::byte *>(::operator new(size, alignment));
        Db *db = new (storage) Db(QStringLiteral("default"));
        QCoro::Task<std::shared_ptr<DbConnection>> opening = db->database();
        ASSERT_FALSE(opening.isReady()) << "the open waits for the data folder";
        db->~Db();
        std::memset(storage, 0, size);
        KIVO_POISON(storage, size);

        // The lookup shares the preparation the open waits for, and it ends
        // after the open has been resumed.
        runTask(AppDocuments::profileFilePath(QStringLiteral("marker"), QStringLiteral("default")));

        KIVO_UNPOISON(storage, size);
        EXPECT_TRUE(std::all_of(storage, storage + size, [](std::byte b) { return b == std::byte{0}; }));
        EXPECT_FALSE(opening.isReady());
        ::operator delete(storage, alignment);
    }
};

// A database destroyed while its first open still waits for the data folder
// (a library that goes right after it started, on a busy machine) is never
// touched again by that open.
TEST_F(DatabaseOpenLifetimeTest, AnOpenWaitingForTheDataFolderNeverTouchesTheDatabaseThatWent) {
    {
        SCOPED_TRACE("catalogue");
        expectTheGoneObjectUntouched<VodCatalogDb>();
    }
    {
        SCOPED_TRACE("channels");
        expectTheGoneObjectUntouched<LiveChannelDb>();
    }
    {
        SCOPED_TRACE("guide");
        expectTheGoneObjectUntouched<EpgProgramDb>();
    }
}

} // namespace
