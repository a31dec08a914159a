/*
 * Sets up the sources screen's model for tests that drive it without real dialogs or syncs. Calls
 * that would open a form or sync a source end in the string lists opened and syncs, while modals
 * and parental locking go through the real host and provider. Tests change the library through
 * setSources() or lock it through lockWithPin(), then read the model, the top modal or the
 * recorded calls.
 */
#pragma once

#include "l10n/texts.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "screens/sources/source_dialogs.h"
#include "screens/sources/sources_screen_model.h"
#include "services/parental/parental_lock_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/pin_entry_model.h"

#include <memory>

namespace kivo::test {

inline const QString kSourcesPin = QStringLiteral("1357");

// A real library with sources a, b and c, its parental lock, the modal host,
// the snack bars and the sources screen's model over them. The form openers
// record their calls.
class SourcesScreenFixture : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The preferences are loaded before the parental provider is built over them and loads its
        // own state.
        runTask(prefs->load());
        texts.setLanguageCode(QStringLiteral("en"));
        parental =
            std::make_unique<ParentalLockProvider>(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
        runTask(parental->load());
        lib = &makeLibrary();
        lib->parentalLock = parental.get();
        // Replaces the sync with a record of the form "id|reason", with "|vod" added when the VOD
        // refresh was asked for. It is installed before the sources are set.
        lib->sources().syncSourceHook = [this](QString id, SourceSyncOptions options) -> QCoro::Task<> {
            syncs << id + QLatin1Char('|') + options.reason +
                         (options.refreshVod ? QStringLiteral("|vod") : QString());
            co_return;
        };
        setSources({"a", "b", "c"});
        model = std::make_unique<SourcesScreenModel>();
        model->setTvShell(false);
        model->setSheets(recordingSheets());
        model->setTexts(&texts);
        model->setModals(&modals);
        model->setMessenger(&messenger);
        model->setParental(parental.get());
        // Handed over last, so the model already has its texts, modals, messenger and parental
        // lock when the library arrives.
        model->setLibrary(lib);
    }
    void TearDown() override {
        // The model points into the library and the provider, so it goes before the base class
        // tears its part down.
        model.reset();
        LibraryFixture::TearDown();
    }

    // The add and edit openers report success at once, as if the user had saved the form, but they
    // change nothing in the library. An edit is recorded as "edit:" and the source's id.
    SourcesScreenSheets recordingSheets() {
        SourcesScreenSheets sheets;
        sheets.addSource = [this]() -> QCoro::Task<bool> {
            opened << QStringLiteral("add");
            co_return true;
        };
        sheets.editSource = [this](IptvSource source) -> QCoro::Task<bool> {
            opened << QStringLiteral("edit:") + source.id;
            co_return true;
        };
        sheets.tvAddSource = [this]() -> QCoro::Task<> {
            opened << QStringLiteral("tv-add");
            co_return;
        };
        return sheets;
    }
    void setSources(const QStringList &ids) {
        std::vector<IptvSource> list;
        for (const QString &id : ids)
            list.push_back(source(id));
        lib->sources().setList(makeSharedList(std::move(list)));
        // Setting the list is followed by an explicit notification, so that listeners see the new
        // sources.
        lib->notifyListeners();
    }
    QStringList libraryIds() const {
        QStringList out;
        for (const IptvSource &s : *lib->sources().list())
            out << s.id;
        return out;
    }
    // The hidden ids and the PIN are stored first and the session is locked after them, so the
    // test starts from the locked state. kSourcesPin is the PIN that unlocks it.
    void lockWithPin(const QSet<QString> &hidden = {}) {
        runTask(parental->setHiddenSourceIds(hidden));
        runTask(parental->setPin(kSourcesPin));
        parental->lockSession();
        settle();
    }
    template <typename T> T *topModel() const {
        // The last row is the topmost modal. The result is null when no modal is open or when the
        // top one has a model of another type.
        if (modals.rowCount() == 0)
            return nullptr;
        const QModelIndex index = modals.index(modals.rowCount() - 1);
        return qobject_cast<T *>(modals.data(index, AppModalHost::ModelRole).value<QObject *>());
    }
    SourceDialogModel *dialog() const { return topModel<SourceDialogModel>(); }

    Texts texts;
    AppModalHost modals;
    AppScaffoldMessenger messenger{clock};
    std::unique_ptr<ParentalLockProvider> parental;
    // Borrowed from the reference that makeLibrary() returns; the fixture does not delete it here.
    LibraryProvider *lib = nullptr;
    std::unique_ptr<SourcesScreenModel> model;
    QStringList opened;
    QStringList syncs;
};

} // namespace kivo::test
