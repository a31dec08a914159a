#pragma once

#include "widgets/pin_entry_model.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppModalHost;
struct AppModalOptions;

namespace PinDialog {

// The PIN dialog's view.
QUrl contentUrl();
// Shows the dialog with a fresh model; its result, or nothing when it closed
// without one.
QCoro::Task<std::optional<QVariant>> run(AppModalHost &modals, const AppLocalizations &texts,
                                         PinEntryModel::Config config, AppModalOptions options);
// The unlock mode on the root navigator, not dismissed by a tap outside;
// true only when `verify` accepted the PIN.
QCoro::Task<bool> runUnlock(AppModalHost &modals, const AppLocalizations &texts, QString title,
                            QString message, PinCheck verify);
// A dialog's text result, or nothing.
std::optional<QString> textOf(const std::optional<QVariant> &result);

} // namespace PinDialog

// Unlock mode on the root navigator, not dismissed by a tap outside: true
// only when the verify function accepted the PIN.
QCoro::Task<bool> showProfileUnlockDialog(AppModalHost &modals, const AppLocalizations &texts,
                                          QString profileName, PinCheck verify);
// The trimmed PIN entered, or nothing when cancelled or dismissed.
QCoro::Task<std::optional<QString>> showProfilePinPromptDialog(AppModalHost &modals,
                                                               const AppLocalizations &texts, QString title,
                                                               QString message);
// A new PIN, or nothing. `verifyCurrent` is given when the profile already
// has a PIN.
QCoro::Task<std::optional<QString>> showProfilePinEditorDialog(AppModalHost &modals,
                                                               const AppLocalizations &texts, QString title,
                                                               QString message, PinCheck verifyCurrent = {});

} // namespace kivo
