import QtQuick
import Kivo

// A 22-pixel rail icon of the bundled set for a rail icon name; the
// "_rounded" and plain "bookmark" names are the selected, filled look.
AppIcon {
    id: icon
    property string railName
    readonly property var names: ({
        "home": "home", "home_rounded": "home",
        "live_tv": "live_tv", "live_tv_rounded": "live_tv",
        "movie": "movie", "movie_rounded": "movie",
        "radio": "radio", "radio_rounded": "radio",
        "video_collection": "video_library", "video_collection_rounded": "video_library",
        "settings": "settings", "settings_rounded": "settings",
        "search": "search", "bookmark_outline": "bookmark", "bookmark": "bookmark",
        "playlist_add": "playlist_add", "history": "history",
        "qr_code": "qr_code_2", "play_arrow": "play_arrow"
    })
    name: names[railName] || "home"
    filled: railName.endsWith("_rounded") || railName === "bookmark" || railName === "play_arrow"
    size: 22
}
