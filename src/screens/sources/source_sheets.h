#pragma once

#include "models/iptv_source.h"
#include "services/deep_links/source_add_link.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class KivoApp;
class AppScaffoldMessenger;
class LocalFilePicker;
class ParentalLockProvider;
class SourceFormLibrary;
class Texts;

// What the source sheets need of the app. A sheet whose modal host has gone
// does nothing and gives false.
struct SourceSheetContext {
    QPointer<AppModalHost> modals;
    QPointer<AppScaffoldMessenger> messenger;
    QPointer<Texts> texts;
    QPointer<ParentalLockProvider> parental;
    std::shared_ptr<SourceFormLibrary> library;
    std::shared_ptr<LocalFilePicker> files;
    bool tvShell = false;
    // Opens the Plex sign-in page in the system browser.
    std::function<bool(QString)> openBrowser;
    // Opens the TV pairing screen and waits until it is closed; while unset
    // the TV add action goes straight to the form.
    std::function<QCoro::Task<>()> openTvPairing;
};

// The app's modal host, messenger, texts, parental lock and library, the
// desktop file dialog, the TV-shell switch and the TV pairing screen.
SourceSheetContext sourceSheetContext(const KivoApp &app);

namespace SourceSheets {
QUrl formUrl();
QUrl tvAddChooserUrl();
} // namespace SourceSheets

// The add form after the parental check for source management; true once the
// library has stored a source.
QCoro::Task<bool> showAddSourceSheet(SourceSheetContext context,
                                     std::optional<KivoSourceAddRequest> prefill = std::nullopt);
// The same form on an existing source.
QCoro::Task<bool> showEditSourceSheet(SourceSheetContext context, IptvSource source);
// The TV shell's add action: after the parental check, a choice between
// pairing another device and entering the source on this TV.
QCoro::Task<> tvAddSourceAction(SourceSheetContext context);

} // namespace kivo
