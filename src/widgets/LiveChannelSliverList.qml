import QtQuick
import Kivo

// The channel list as one part of a longer scrolling page: the same column or
// grid choice with no padding of its own. The page's other content goes in
// `header`, its bottom clearance in `footer`.
LiveChannelList {
    padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
}
