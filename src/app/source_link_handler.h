#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class LibraryProvider;
class ParentalLockProvider;
class Texts;
struct IptvSource;
struct KivoSourceAddRequest;

// What the add-link handling works with.
struct SourceLinkHandlerDeps {
    QPointer<LibraryProvider> library;
    QPointer<ParentalLockProvider> parental;
    QPointer<AppModalHost> modals;
    QPointer<AppScaffoldMessenger> messenger;
    QPointer<Texts> texts;
    // Replaces the route stack, or pushes a route on it.
    std::function<void(const QString &)> go;
    std::function<void(const QString &)> push;
    // The add form prefilled from the link; true once the source was saved.
    // Unset: the confirmation offers no edit.
    std::function<QCoro::Task<bool>(KivoSourceAddRequest)> openAddForm;
};

// The app's handling of add-source links: once the library has loaded it
// opens the sources screen, passes the parental guard, then asks before it
// adds the linked source (or syncs the one already there). A link that
// arrives while another is handled is dropped.
class SourceLinkHandler : public QObject {
    Q_OBJECT
public:
    explicit SourceLinkHandler(SourceLinkHandlerDeps deps, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    void setOpenAddForm(std::function<QCoro::Task<bool>(KivoSourceAddRequest)> open) {
        m_deps.openAddForm = std::move(open);
    }
    QCoro::Task<> handle(QString link);

    // The first source of the request's kind that it describes: the same
    // server and user (Xtream), server and MAC (Stalker), else address.
    static std::optional<IptvSource> existingSourceFor(const KivoSourceAddRequest &request,
                                                       const std::vector<IptvSource> &sources);
    // The kind's label in the add question.
    static QString kindLabel(const KivoSourceAddRequest &request);

private:
    QCoro::Task<> run(QString link);
    QCoro::Task<> waitForLibrary();
    QCoro::Task<> addFromRequest(KivoSourceAddRequest request, QString displayName);
    void showSnack(const QString &text);

    SourceLinkHandlerDeps m_deps;
    bool m_busy = false;
};

} // namespace kivo
