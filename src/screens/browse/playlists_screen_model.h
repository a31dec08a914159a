#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class KivoRouter;
class LibraryProvider;
class Texts;

// The page of "/playlists": the user's playlists, newest first; creates one
// from a name dialog, removes one at once, and plays one from its first
// item that still resolves.
class PlaylistsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)
    // {id, name, subtitle}, newest first.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    explicit PlaylistsScreenModel(QObject *parent = nullptr);
    ~PlaylistsScreenModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);

    QVariantList rows() const { return m_rows; }
    bool empty() const { return m_rows.isEmpty(); }

    // The name dialog; a name that is blank after trimming creates nothing.
    Q_INVOKABLE void create();
    QCoro::Task<> createTask();
    // A name from the dialog; blank creates nothing.
    QCoro::Task<> createNamed(QString name);
    Q_INVOKABLE void remove(int row);
    // "/player" with the first item that resolves; nothing when none does.
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void leave();

signals:
    void wiringChanged();
    void rowsChanged();

private:
    void rebuild(bool force);
    void reloadIfChanged();
    // Shows a failed save's message.
    void report(const QString &message);

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<AppModalHost> m_modals;
    QPointer<AppScaffoldMessenger> m_messenger;
    QVariantList m_rows;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
