#pragma once

#include "models/media_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kivo {

class AppModalHost;
class KivoRouter;
class LibraryProvider;
class Texts;

// The page of "/collections": the profile's collections (film franchises)
// with their title counts; one opens a modal list of its titles that still
// resolve, and a title there opens its page.
class CollectionsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *modals READ modalsObject WRITE setModalsObject NOTIFY wiringChanged)
    // {id, name, posterUrl, subtitle}, in the library's order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
    // The titles of the open collection: {title}.
    Q_PROPERTY(QVariantList titles READ titles NOTIFY titlesChanged)

public:
    explicit CollectionsScreenModel(QObject *parent = nullptr);
    ~CollectionsScreenModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *modalsObject() const;
    void setModalsObject(QObject *modals);

    QVariantList rows() const { return m_rows; }
    bool empty() const { return m_rows.isEmpty(); }
    QVariantList titles() const;

    // The collection's resolvable titles, in its order, shown in a modal.
    Q_INVOKABLE void openCollection(int row);
    // Closes the modal and opens the title's page.
    Q_INVOKABLE void openTitle(int index);
    Q_INVOKABLE void leave();
    QCoro::Task<> openCollectionTask(int row);
    const std::vector<MediaItem> &openTitles() const { return m_titles; }

signals:
    void wiringChanged();
    void rowsChanged();
    void titlesChanged();

private:
    void rebuild();
    void reloadIfChanged();

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<AppModalHost> m_modals;
    std::size_t m_seenCount = 0;
    QVariantList m_rows;
    std::vector<MediaItem> m_titles;
    int m_modalId = -1;
};

} // namespace kivo
