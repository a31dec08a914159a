/*
 * Holds only compile-time strings, which callers such as captionLookProperties wrap in
 * QLatin1String. Most are complete names, but the track entries are pieces: libmpv addresses a
 * track's field as prefix, index, slash and field, for example "track-list/0/type".
 */
#pragma once

// The libmpv property names the program uses, in one table: nothing outside
// services/playback names a libmpv property.
namespace kivo::mpv_names {

inline constexpr const char kPause[] = "pause";
inline constexpr const char kHlsBitrate[] = "hls-bitrate";
inline constexpr const char kVid[] = "vid";
// The options/ prefix reads the option as it was given, so this can still be "auto" while "vid"
// reports the track in use.
inline constexpr const char kOptionsVid[] = "options/vid";
inline constexpr const char kHwdec[] = "hwdec";
inline constexpr const char kVideoParamsW[] = "video-params/w";
inline constexpr const char kVideoParamsH[] = "video-params/h";
inline constexpr const char kTrackListCount[] = "track-list/count";
inline constexpr const char kTrackListPrefix[] = "track-list/";
inline constexpr const char kTrackType[] = "type";
inline constexpr const char kTrackId[] = "id";
inline constexpr const char kTrackDemuxH[] = "demux-h";
// Same text as kHlsBitrate but a different thing: a field of one track-list entry, not the global
// option.
inline constexpr const char kTrackHlsBitrate[] = "hls-bitrate";
inline constexpr const char kTrackDemuxBitrate[] = "demux-bitrate";
inline constexpr const char kSubAssOverride[] = "sub-ass-override";
inline constexpr const char kSubFontsDir[] = "sub-fonts-dir";
inline constexpr const char kVideoAspectOverride[] = "video-aspect-override";
// The caption look a diagnostics reader shows.
inline constexpr const char *kCaptionLook[] = {"sub-ass-override", "sub-font",        "sub-font-size",
                                               "sub-color",        "sub-border-size", "sub-margin-y",
                                               "sub-back-color"};

} // namespace kivo::mpv_names
