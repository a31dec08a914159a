/*
 * Builds the services that the library screens need without opening a window. The base makes the
 * library, and screenLibrary() then binds it, the modal host, the messenger and the texts into one
 * ItemActions, so a test calls that before it touches the actions. Dialogs appear as rows of the
 * modal host, which answerDialog() fills in and presses, while opened pages are read back from the
 * router's top page.
 */
#pragma once

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library_fixture.h"
#include "screens/library/library_dialogs.h"
#include "services/download/download_manager.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"

#include <memory>

namespace kivo::test {

// A library with the screens' services: a router, a modal host, a messenger
// and the item actions over them.
template <typename Base = LibraryFixture> class LibraryScreensFixtureOn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        modals.setFormOverride(AppModalForm::dialog);
    }
    // The actions were built over a plain pointer to the library, so they go before the base is
    // torn down.
    void TearDown() override {
        actions.reset();
        Base::TearDown();
        router.reset();
    }

    // Until this runs, actions is null. Switching the Wi-Fi rule off lets a queued download start
    // on whatever network the test machine reports.
    LibraryProvider &screenLibrary() {
        LibraryProvider &library = this->makeLibrary();
        library.isLoading = false;
        library.downloads().manager().setWifiOnly(false);
        UiContext base;
        base.library = &library;
        base.modals = &modals;
        base.messenger = &messenger;
        actions = std::make_unique<ItemActions>(base, &texts);
        return library;
    }

    // The dialog on top, or null.
    LibraryDialogModel *topDialog() {
        if (modals.rowCount() == 0)
            return nullptr;
        // The last row is the topmost modal. The cast also gives null when that modal's model is
        // of another type.
        return qobject_cast<LibraryDialogModel *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
    // Waits for the dialog, types into its fields and presses a button.
    bool answerDialog(int button, const QStringList &fieldTexts = {}) {
        if (!runUntil([&] { return topDialog() != nullptr; }))
            return false;
        LibraryDialogModel *dialog = topDialog();
        for (int i = 0; i < fieldTexts.size(); ++i)
            dialog->setFieldText(i, fieldTexts.at(i));
        dialog->press(button);
        // Success needs the host to be empty, so a press that leads to a second dialog returns
        // false.
        return runUntil([&] { return modals.rowCount() == 0; });
    }
    // The item the top page of the router carries.
    const MediaItem *pushedItem() const {
        // Null as well when the page carries another type. The pointer reaches into the page and
        // is good only while that page exists.
        return router->topPage() ? std::get_if<MediaItem>(&router->topPage()->extra) : nullptr;
    }
    QString topPath() const { return router->topPage() ? router->topPage()->path : QString(); }

    static MediaItem local(const QString &id, MediaOrigin origin = MediaOrigin::localFile,
                           MediaKind kind = MediaKind::local) {
        MediaItem m(id, QStringLiteral("Title ") + id, QStringLiteral("file:///media/") + id + QStringLiteral(".mkv"),
                    kind, origin);
        return m;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    AppModalHost modals;
    AppScaffoldMessenger messenger;
    std::unique_ptr<ItemActions> actions;
};

using LibraryScreensFixture = LibraryScreensFixtureOn<>;

} // namespace kivo::test
