#include "services/database/epg_program_db.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/storage/app_documents.h"

#include "database_fixture.h"
#include "support/gone_object.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::GoneObject;
using kivo::test::runTask;

namespace {

class DatabaseOpenLifetimeTest : public kivo::test::DatabaseTest {
protected:
    // Starts the open of a database and destroys the database while the data
    // folder is still being prepared. Once the preparation is done, nothing
    // of the gone object has changed and its open stays suspended.
    template <typename Db> void expectTheGoneObjectUntouched() {
        GoneObject<Db> db(QStringLiteral("default"));
        QCoro::Task<std::shared_ptr<DbConnection>> opening = db->database();
        ASSERT_FALSE(opening.isReady()) << "the open waits for the data folder";
        db.destroy();

        // The lookup shares the preparation the open waits for, and it ends
        // after the open has been resumed.
        runTask(AppDocuments::profileFilePath(QStringLiteral("marker"), QStringLiteral("default")));

        EXPECT_TRUE(db.untouched());
        EXPECT_FALSE(opening.isReady());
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
