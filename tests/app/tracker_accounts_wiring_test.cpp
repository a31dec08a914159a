/*
 * Builds a KivoApp on the fixture's stores, installs the screens and asks the resulting library
 * for its clients and picker, so a connection that was never made shows up as an empty result.
 */
#include "app/kivo_app.h"
#include "providers/library/network/library_network.h"
#include "providers/library/trackers/library_letterboxd_import.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_fixture.h"
#include "screens/app_screens.h"
#include "services/serializd/serializd_client.h"
#include "services/simkl/simkl_client.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

class TrackerAccountsWiringTest : public test::LibraryFixture {};

// The program's library gets the account sign-in clients from its own
// builders and the Letterboxd import its file picker.
TEST_F(TrackerAccountsWiringTest, TheProgramsLibraryCanSignInAndPickAnExport) {
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    installAppScreens(*app);
    LibraryProvider &library = *app->library();
    EXPECT_TRUE(library.network().newSimklClient());
    EXPECT_TRUE(library.network().newSerializdClient());
    EXPECT_TRUE(library.trackers().letterboxdImport().picker);
    // The app holds pointers to the fixture's stores and clock, so it has to be gone while they
    // still exist.
    app->dispose();
    app.reset();
    settle();
}

} // namespace
