#pragma once

#include "services/deep_links/pair_link.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class LibraryProvider;
class Texts;

// What the pair-link handling works with.
struct PairLinkDeps {
    QPointer<LibraryProvider> library;
    QPointer<AppModalHost> modals;
    QPointer<Texts> texts;
    // Replaces the route stack.
    std::function<void(const QString &)> go;
    // Until the navigator shows its next frame; none when unset.
    std::function<QCoro::Task<>()> waitForNavigator;
    // The device pairing client on the request. Unset: a readable link
    // only brings the home screen.
    std::function<QCoro::Task<>(KivoPairRequest)> openClient;
};

// Once the library has loaded: onboarding completed, home, then the device
// pairing client on the link's server, or a dialog when the link is
// incomplete (whose button goes home again).
QCoro::Task<> handleKivoPairLink(PairLinkDeps deps, QString link);

} // namespace kivo
