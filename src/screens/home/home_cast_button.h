#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kivo {

class CastDeviceSheet;
class CastService;
class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// The home app bar's cast button: offered where the host can cast, outside
// the TV shell; its icon and tooltip follow whether the library's cast
// service is connected to a device, and a press opens the cast device sheet
// over the home page.
class HomeCastButton : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    // The open sheet, or none.
    Q_PROPERTY(QObject *sheet READ sheetObject NOTIFY changed)

public:
    explicit HomeCastButton(QObject *parent = nullptr);
    ~HomeCastButton() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);

    static bool available();
    bool connected() const;
    QString iconName() const;
    QString tooltip() const;
    QObject *sheetObject() const;

    // Starts discovery and shows the sheet (once at a time).
    Q_INVOKABLE void open();

signals:
    void wiringChanged();
    void changed();

private:
    CastService *cast() const;
    bool present(CastDeviceSheet *sheet);

    QPointer<LibraryProvider> m_library;
    QPointer<ItemActions> m_actions;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<CastDeviceSheet> m_sheet;
    bool m_opening = false;
};

} // namespace kivo
