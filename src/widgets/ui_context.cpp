/*
 * Tells whether a context's owner and library still exist, through QPointers that go null on
 * destruction, and re-owns copies.
 */
#include "widgets/ui_context.h"

#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

namespace kivo {

bool UiContext::mounted() const {
    return owner && library;
}

UiContext UiContext::ownedBy(QObject *other) const {
    UiContext c = *this;
    c.owner = other;
    return c;
}

} // namespace kivo
