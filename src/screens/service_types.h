#pragma once

// The services and state holders the screens receive, registered in the Kivo
// module so that properties carrying them are typed and the wiring checked.
// The app makes them; QML never does.
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include <QtQml/qqml.h>

namespace kivo {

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

} // namespace kivo
