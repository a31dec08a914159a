/*
 * One table checks two separate answers about a media item: whether it is only a tracker's
 * placeholder, and which service's name to show for it. Both depend on the item's id prefix and
 * tags, but only the first also depends on whether the item can be played.
 */
#include "services/trackers/tracker_list_shell.h"

#include "models/media_item.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(TrackerListShellTest, ShellsAndTheirServices) {
    const auto make = [](const char *id, QStringList tags, const char *playUrl = "") {
        MediaItem m(QString::fromLatin1(id), QStringLiteral("T"), QString::fromLatin1(playUrl),
                    MediaKind::vod, MediaOrigin::url);
        m.tags = std::move(tags);
        return m;
    };
    MediaItem plexServer = make("plex-watchlist:1", {});
    plexServer.origin = MediaOrigin::plex;
    plexServer.serverItemId = QStringLiteral("77");
    plexServer.sourceId = QStringLiteral("px");
    // Without the server item id the Plex item can no longer be played, so the same watchlist id
    // now marks a placeholder.
    MediaItem plexNoServerId = plexServer;
    plexNoServerId.serverItemId.reset();

    // The label does not follow the placeholder flag: "trakt:1" with a play address is no
    // placeholder but is still labelled "Trakt". "Watchlist" is the fallback when no service
    // applies.
    const struct {
        const char *name;
        MediaItem item;
        bool shell;
        const char *label;
    } cases[] = {
        {"simkl watching id", make("simkl:1", {}), true, "SIMKL"},
        {"simkl plan id", make("simkl-plan:1", {}), true, "SIMKL"},
        {"trakt tag wins over simkl watching", make("simkl:1", {"simkl-watching", "trakt-watchlist"}), true,
         "Trakt"},
        {"letterboxd", make("x", {"letterboxd-watchlist"}), true, "Letterboxd"},
        {"serializd", make("serializd:5", {}), true, "Serializd"},
        {"betaseries plan", make("x", {"betaseries-plan"}), true, "BetaSeries"},
        {"plex watchlist shell", plexNoServerId, true, "Plex"},
        {"plex server item", plexServer, false, "Watchlist"},
        {"has a play address", make("trakt:1", {}, "http://h.test/a.mp4"), false, "Trakt"},
        {"plain item", make("abc", {"favourite"}), false, "Watchlist"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isTrackerListShell(c.item), c.shell) << c.name;
        EXPECT_EQ(trackerShellSourceLabel(c.item), QString::fromLatin1(c.label)) << c.name;
    }
}
