import QtQuick

// A 22-pixel glyph for a rail icon name.
Text {
    property string name
    readonly property var glyphs: ({
        "home": "\u2302", "home_rounded": "\u2302",
        "live_tv": "\u25A3", "live_tv_rounded": "\u25A3",
        "movie": "\u25B6", "movie_rounded": "\u25B6",
        "radio": "\u266B", "radio_rounded": "\u266B",
        "video_collection": "\u25A4", "video_collection_rounded": "\u25A4",
        "settings": "\u2699", "settings_rounded": "\u2699",
        "search": "\u2315", "bookmark_outline": "\u2610", "bookmark": "\u25A0",
        "playlist_add": "\u271A", "history": "\u21BA"
    })
    text: glyphs[name] || "\u25CF"
    font.pixelSize: 22
    width: 22
    horizontalAlignment: Text.AlignHCenter
}
