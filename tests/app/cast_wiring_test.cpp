#include "app/kivo_app.h"
#include "providers/library_fixture.h"
#include "services/cast/airplay/airplay_discovery.h"
#include "services/cast/cast_hls_proxy.h"
#include "services/cast/cast_service.h"
#include "services/cast/dlna/dlna_discovery.h"

#include <gtest/gtest.h>

using namespace kivo;

class CastWiringAppTest : public test::LibraryFixture {};

// The program's cast service holds the LAN transports, idle until a cast
// starts them, and its stream proxy fetches with the library's IPTV client.
TEST_F(CastWiringAppTest, TheAppRootsCastServiceHoldsTheTransports) {
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    CastService &cast = app->library()->castService();
    EXPECT_TRUE(cast.hasStreamClientSource());
    EXPECT_FALSE(cast.dlnaDiscovery().isRunning());
    EXPECT_FALSE(cast.airPlayDiscovery().isRunning());
    EXPECT_FALSE(cast.hlsProxy().isRunning());
    EXPECT_TRUE(cast.dlnaDiscovery().renderers().isEmpty());
    app->dispose();
    app.reset();
    settle();
}
