/*
 * Gives QML a typed name for objects that C++ creates and hands over. The structs hold no data and
 * are not meant to be instantiated: each one is a gadget whose macros point the registration at a
 * class from the headers above. Those headers are included in full because registering a foreign
 * type needs its complete definition, so a forward declaration would not do. A further service
 * needs its include and a struct of the same form.
 */
#pragma once

// The services and state holders the screens receive, registered in the Kivo
// module so that properties carrying them are typed and the wiring checked.
// The app makes them; QML never does.
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/caption_style_provider.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "providers/profiles_provider.h"
#include "providers/sports_provider.h"
#include "screens/welcome/welcome_screen_model.h"
#include "services/parental/parental_lock_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"
#include "widgets/shell_actions.h"

#include <QtQml/qqml.h>

namespace kivo {

// Without QML_NAMED_ELEMENT the type would have to carry the struct's own name, TextsForeign.
// Q_GADGET gives the struct the meta-object that the registration macros attach to.
struct TextsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::Texts)
    QML_NAMED_ELEMENT(Texts)
    QML_UNCREATABLE("The app's texts")
};

struct AppModalHostForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppModalHost)
    QML_NAMED_ELEMENT(AppModalHost)
    QML_UNCREATABLE("The app's modal host")
};

// The text in QML_UNCREATABLE is the reason QML reports when a document tries to instantiate the
// type; using the name as a property type stays allowed.
struct AppScaffoldMessengerForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppScaffoldMessenger)
    QML_NAMED_ELEMENT(AppScaffoldMessenger)
    QML_UNCREATABLE("The app's snack bar messenger")
};

struct KivoRouterForeign {
    Q_GADGET
    QML_FOREIGN(kivo::KivoRouter)
    QML_NAMED_ELEMENT(KivoRouter)
    QML_UNCREATABLE("The app's router")
};

// A QML property typed LibraryProvider can still be bound to SeriesDetailViewModel::library, which
// takes a plain QObject pointer.
struct LibraryProviderForeign {
    Q_GADGET
    QML_FOREIGN(kivo::LibraryProvider)
    QML_NAMED_ELEMENT(LibraryProvider)
    QML_UNCREATABLE("The app's library")
};

struct PlaybackProviderForeign {
    Q_GADGET
    QML_FOREIGN(kivo::PlaybackProvider)
    QML_NAMED_ELEMENT(PlaybackProvider)
    QML_UNCREATABLE("The app's playback")
};

struct ProfileProviderForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ProfileProvider)
    QML_NAMED_ELEMENT(ProfileProvider)
    QML_UNCREATABLE("The app's profiles")
};

struct ParentalLockProviderForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ParentalLockProvider)
    QML_NAMED_ELEMENT(ParentalLockProvider)
    QML_UNCREATABLE("The app's parental lock")
};

struct CaptionStyleProviderForeign {
    Q_GADGET
    QML_FOREIGN(kivo::CaptionStyleProvider)
    QML_NAMED_ELEMENT(CaptionStyleProvider)
    QML_UNCREATABLE("The app's caption style")
};

struct SportsProviderForeign {
    Q_GADGET
    QML_FOREIGN(kivo::SportsProvider)
    QML_NAMED_ELEMENT(SportsProvider)
    QML_UNCREATABLE("The app's sports")
};

struct ItemActionsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ItemActions)
    QML_NAMED_ELEMENT(ItemActions)
    QML_UNCREATABLE("The app's item actions")
};

struct ShellActionsForeign {
    Q_GADGET
    QML_FOREIGN(kivo::ShellActions)
    QML_NAMED_ELEMENT(ShellActions)
    QML_UNCREATABLE("The app's shell actions")
};

struct WelcomeScreenModelForeign {
    Q_GADGET
    QML_FOREIGN(kivo::WelcomeScreenModel)
    QML_NAMED_ELEMENT(WelcomeScreenModel)
    QML_UNCREATABLE("Made by the app for the welcome screen")
};

} // namespace kivo
