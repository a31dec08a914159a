#pragma once

// The shared components' view models, registered in the Kivo module.
#include "widgets/app_backdrop.h"
#include "widgets/app_button_state.h"
#include "widgets/kivo_text_field_state.h"

#include <QtQml/qqml.h>

namespace kivo {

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

struct AppBackdropPainterForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppBackdropItem)
    QML_NAMED_ELEMENT(AppBackdropPainter)
};

struct AppFrameForeign {
    Q_GADGET
    QML_FOREIGN(kivo::AppFrame)
    QML_NAMED_ELEMENT(AppFrame)
    QML_SINGLETON
};

} // namespace kivo
