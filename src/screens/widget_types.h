/*
 * Makes C++ classes from the theme and widgets headers usable in QML without needing registration
 * macros in their own headers. The structs hold no data and are not meant to be instantiated: the
 * build reads their macros, where QML_FOREIGN names the real class and the others set its QML name
 * and how QML may obtain it. Plain named elements can be created in QML, singletons are shared per
 * engine, value types are copied, and uncreatable types only reach QML as objects that C++ made.
 * QML files depend on the registered names, which in several cases differ from the C++ class
 * names.
 */
#pragma once

// The shared components' view models, registered in the Kivo module.
#include "theme/app_theme.h"
#include "widgets/app_backdrop.h"
#include "widgets/app_button_state.h"
#include "widgets/app_icon.h"
#include "widgets/player/live_dvr_playhead_track.h"
#include "widgets/app_motion.h"
#include "widgets/audio_only_stage.h"
#include "widgets/buffering_easter_egg.h"
#include "widgets/cast_transport_extras.h"
#include "widgets/catalog_browse_sheet.h"
#include "widgets/catchup_record_dialogs.h"
#include "widgets/desktop_hover_tile.h"
#include "widgets/download_controls.h"
#include "widgets/epg_program_sheet.h"
#include "widgets/hover_scroll_row.h"
#include "widgets/iptv_category_picker.h"
#include "widgets/kicker_rules.h"
#include "widgets/kivo_text_field_state.h"
#include "widgets/list_wheel.h"
#include "widgets/live_list_widgets.h"
#include "widgets/live_quality_picker.h"
#include "widgets/media_item_actions.h"
#include "widgets/media_tile_state.h"
#include "widgets/message_dialog.h"
#include "widgets/parental_unlock.h"
#include "widgets/pin_entry_model.h"
#include "widgets/player/desktop_pip_chrome.h"
#include "widgets/player/player_overlays.h"
#include "widgets/player/video_aspect_layout.h"
#include "widgets/player_browse_panel.h"
#include "widgets/profile_avatar_item.h"
#include "widgets/profile_lock_gate.h"
#include "widgets/resolving_dialog.h"
#include "widgets/season_chip_slider.h"
#include "widgets/source_add_confirm.h"
#include "widgets/source_color_swatches.h"
#include "widgets/torrent_privacy_tip.h"
#include "widgets/tv_source_picker.h"
#include "widgets/vod_availability_line.h"

#include <QtQml/qqml.h>

namespace kivo {

// QML knows AppIconItem as AppIconGlyph. A change to the registered name still compiles as C++,
// but QML files that use the old name then fail to load.
struct AppIconGlyphForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppIconItem)
    QML_NAMED_ELEMENT(AppIconGlyph)
};

struct ListWheelForeign {
    // The QML macros leave their settings as class info, which moc records only for a type with a
    // meta-object, so the registration would be lost without this line.
    Q_GADGET
    QML_FOREIGN(kivo::ListWheel)
    QML_NAMED_ELEMENT(ListWheel)
};

// The registration needs the complete class, not a forward declaration, which is why the header of
// each wrapped class has to be included above.
struct VideoAspectLayoutForeign {
    Q_GADGET
    QML_FOREIGN(kivo::VideoAspectLayout)
    QML_NAMED_ELEMENT(VideoAspectLayout)
};

struct AudioOnlyStageModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AudioOnlyStageModel)
    QML_NAMED_ELEMENT(AudioOnlyStageModel)
};

// With no singleton or uncreatable mark, each use in QML makes a separate object through the
// default constructor, so two buttons do not share one state.
struct AppButtonStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppButtonState)
    QML_NAMED_ELEMENT(AppButtonState)
};

struct AppActionButtonStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppActionButtonState)
    QML_NAMED_ELEMENT(AppActionButtonState)
};

struct KivoTextFieldStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::KivoTextFieldState)
    QML_NAMED_ELEMENT(KivoTextFieldState)
};

// The class is AppBackdropItem, but QML has to write AppBackdropPainter.
struct AppBackdropPainterForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppBackdropItem)
    QML_NAMED_ELEMENT(AppBackdropPainter)
};

struct LiveDvrPlayheadTrackForeign {
    Q_GADGET
    QML_FOREIGN(kivo::LiveDvrPlayheadTrack)
    QML_NAMED_ELEMENT(LiveDvrPlayheadTrack)
};

// As a singleton it is used by its name alone, as in AppFrame.someProperty, and QML cannot write
// AppFrame { }. This struct has no static create function, so the engine obtains the instance from
// the class itself.
struct AppFrameForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppFrame)
    QML_NAMED_ELEMENT(AppFrame)
    QML_SINGLETON
};

// The dark theme's tokens and text styles, one object for every screen.
struct ThemeForeign {
    // QML reads this object as Theme, without the App prefix of its class.
    Q_GADGET
    QML_FOREIGN(kivo::AppTheme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
};

// A value type is copied when it is read and has no identity or parent. Its QML name has to start
// with a lower case letter, unlike the object types around it.
struct ThemeTextStyleForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ThemeTextStyle)
    QML_VALUE_TYPE(themeTextStyle)
};

struct ThemeTvMetricsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ThemeTvMetrics)
    QML_VALUE_TYPE(themeTvMetrics)
};

// The engine makes the one instance when QML first uses it, so nothing should count on it existing
// at program start.
struct AppIconMirrorForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppIconMirror)
    QML_NAMED_ELEMENT(AppIconMirror)
    QML_SINGLETON
};

// Everything in one QML engine uses the same object, so any state added to the class would be
// shared by all its users; state that belongs to one row needs a creatable type instead.
struct HoverScrollRowRulesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HoverScrollRowRules)
    QML_NAMED_ELEMENT(HoverScrollRowRules)
    QML_SINGLETON
};

struct KickerRulesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::KickerRules)
    QML_NAMED_ELEMENT(KickerRules)
    QML_SINGLETON
};

// AppMotionState loses its suffix here; QML refers to the shared object as AppMotion.
struct AppMotionForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppMotionState)
    QML_NAMED_ELEMENT(AppMotion)
    QML_SINGLETON
};

// ProfileGateModel appears in QML as ProfileGate and can be created there, so the class has to
// keep a default constructor.
struct ProfileGateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ProfileGateModel)
    QML_NAMED_ELEMENT(ProfileGate)
};

struct ProfileAvatarForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ProfileAvatarItem)
    QML_NAMED_ELEMENT(ProfileAvatar)
};

struct ParentalUnlockOverlayStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ParentalUnlockOverlayState)
    QML_NAMED_ELEMENT(ParentalUnlockOverlayState)
};

// The class is ParentalUnlockCardModel; the name drops the suffix, while the overlay state above
// keeps its C++ name in full.
struct ParentalUnlockCardForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ParentalUnlockCardModel)
    QML_NAMED_ELEMENT(ParentalUnlockCard)
};

struct SourceColorSwatchRowModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SourceColorSwatchRowModel)
    QML_NAMED_ELEMENT(SourceColorSwatchRowModel)
};

struct MediaTileStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::MediaTileState)
    QML_NAMED_ELEMENT(MediaTileState)
};

struct VodAvailabilityLineModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::VodAvailabilityLineModel)
    QML_NAMED_ELEMENT(VodAvailabilityLineModel)
};

struct DesktopHoverTileStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::DesktopHoverTileState)
    QML_NAMED_ELEMENT(DesktopHoverTileState)
};

// Registered apart from DesktopHoverTileState: a registration covers one class only, so each type
// that QML names needs its own struct.
struct HoverMarqueeStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::HoverMarqueeState)
    QML_NAMED_ELEMENT(HoverMarqueeState)
};

struct SeasonChipRevealForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SeasonChipReveal)
    QML_NAMED_ELEMENT(SeasonChipReveal)
};

struct FilterChipsModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::FilterChipsModel)
    QML_NAMED_ELEMENT(FilterChipsModel)
};

struct LiveChannelListLayoutForeign {
    Q_GADGET
    QML_FOREIGN(kivo::LiveChannelListLayout)
    QML_NAMED_ELEMENT(LiveChannelListLayout)
};

struct LiveWidgetSwitchesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::LiveWidgetSwitches)
    QML_NAMED_ELEMENT(LiveWidgetSwitches)
};

struct PlayerErrorOverlayModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PlayerErrorOverlayModel)
    QML_NAMED_ELEMENT(PlayerErrorOverlayModel)
};

struct StreamStatsOverlayStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::StreamStatsOverlayState)
    QML_NAMED_ELEMENT(StreamStatsOverlayState)
};

// Here the QML name is the longer one: PlayerBrowsePanel becomes PlayerBrowsePanelModel, which
// leaves the shorter name unused by this registration.
struct PlayerBrowsePanelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PlayerBrowsePanel)
    QML_NAMED_ELEMENT(PlayerBrowsePanelModel)
};

struct SleepTimerFeedbackForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SleepTimerFeedback)
    QML_NAMED_ELEMENT(SleepTimerFeedback)
};

// The view models the app hands its sheets and dialogs; QML makes none.
struct DesktopPipChromeStateForeign {
    // The uncreatable mark stops QML from constructing the type but still lets it read properties,
    // call methods and use enums on an instance that C++ hands over.
    Q_GADGET
    QML_FOREIGN(kivo::DesktopPipChromeState)
    QML_NAMED_ELEMENT(DesktopPipChromeState)
    QML_UNCREATABLE("Made by the player screen's model")
};

// The registration is still needed although QML makes no instance, since a QML property can be
// declared with this type only if the name is known.
struct LiveQualityChoicesForeign {
    Q_GADGET
    QML_FOREIGN(kivo::LiveQualityChoices)
    QML_NAMED_ELEMENT(LiveQualityChoices)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct EpgProgramSheetModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::EpgProgramSheetModel)
    QML_NAMED_ELEMENT(EpgProgramSheetModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

// Because QML never constructs it, the class needs no default constructor, and its C++ owner may
// pass in whatever the model requires.
struct CatchupRecordDialogModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CatchupRecordDialogModel)
    QML_NAMED_ELEMENT(CatchupRecordDialogModel)
    QML_UNCREATABLE("Made by its dialog's owner")
};

struct DvrPadDialogModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::DvrPadDialogModel)
    QML_NAMED_ELEMENT(DvrPadDialogModel)
    QML_UNCREATABLE("Made by its dialog's owner")
};

struct CatchupDatePickerModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CatchupDatePickerModel)
    QML_NAMED_ELEMENT(CatchupDatePickerModel)
    QML_UNCREATABLE("Made by its dialog's owner")
};

struct CatchupTimePickerModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CatchupTimePickerModel)
    QML_NAMED_ELEMENT(CatchupTimePickerModel)
    QML_UNCREATABLE("Made by its dialog's owner")
};

struct DownloadEditionChoiceForeign {
    Q_GADGET
    QML_FOREIGN(kivo::DownloadEditionChoice)
    QML_NAMED_ELEMENT(DownloadEditionChoice)
    QML_UNCREATABLE("Made by its dialog's owner")
};

struct DownloadStatusButtonModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::DownloadStatusButtonModel)
    QML_NAMED_ELEMENT(DownloadStatusButtonModel)
    QML_UNCREATABLE("Made by its dialog's owner")
};

// The text in QML_UNCREATABLE is the error QML reports when a file tries to create the type, so it
// should tell the reader where an instance comes from.
struct MessageDialogModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::MessageDialogModel)
    QML_NAMED_ELEMENT(MessageDialogModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct ResolvingDialogModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ResolvingDialogModel)
    QML_NAMED_ELEMENT(ResolvingDialogModel)
    QML_UNCREATABLE("Made by its dialog's owner")
};

struct CastSpeedPickerModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CastSpeedPickerModel)
    QML_NAMED_ELEMENT(CastSpeedPickerModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct SourceAddConfirmModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SourceAddConfirmModel)
    QML_NAMED_ELEMENT(SourceAddConfirmModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct CatalogBrowseSheetModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CatalogBrowseSheetModel)
    QML_NAMED_ELEMENT(CatalogBrowseSheetModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct TvSourcePickerModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::TvSourcePickerModel)
    QML_NAMED_ELEMENT(TvSourcePickerModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct TorrentPrivacyTipModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::TorrentPrivacyTipModel)
    QML_NAMED_ELEMENT(TorrentPrivacyTipModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct IptvCategoryPickerModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::IptvCategoryPickerModel)
    QML_NAMED_ELEMENT(IptvCategoryPickerModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct PinEntryModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PinEntryModel)
    QML_NAMED_ELEMENT(PinEntryModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

// Registered on its own next to MediaItemActionsModel, because registering one class does not make
// the types it may expose known to QML.
struct MediaActionChoiceForeign {
    Q_GADGET
    QML_FOREIGN(kivo::MediaActionChoice)
    QML_NAMED_ELEMENT(MediaActionChoice)
    QML_UNCREATABLE("Made by its sheet's owner")
};

struct MediaItemActionsModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::MediaItemActionsModel)
    QML_NAMED_ELEMENT(MediaItemActionsModel)
    QML_UNCREATABLE("Made by its sheet's owner")
};

// QML can create this type, while BufferingOverlayState below is uncreatable and has to be taken
// from C++.
struct BufferingEasterEggForeign {
    Q_GADGET
    QML_FOREIGN(kivo::BufferingEasterEgg)
    QML_NAMED_ELEMENT(BufferingEasterEgg)
};

struct BufferingOverlayStateForeign {
    Q_GADGET
    QML_FOREIGN(kivo::BufferingOverlayState)
    QML_NAMED_ELEMENT(BufferingOverlayState)
    QML_UNCREATABLE("Made by BufferingEasterEgg")
};

} // namespace kivo
