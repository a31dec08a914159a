/*
 * Creates a screen from a QML file as a child that fills this item, and replaces it when the
 * source changes. Loading waits for the loader's own completion; until then setSource only stores
 * the address. Each load removes the old screen, builds the new one in two phases so that its
 * properties are set before it completes, and ends with itemChanged, either with an item or,
 * through fail, with an error text.
 */
#include "screen_loader.h"

#include "services/diagnostics/kivo_log.h"

#include <QDebug>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace kivo {

ScreenLoader::ScreenLoader(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemIsFocusScope);
}

ScreenLoader::~ScreenLoader() {
    // setParentItem makes the loader only the visual parent, not the QObject owner, so the screen
    // is deleted here. The guarded pointer is null if the screen has already gone.
    delete m_item.data();
}

void ScreenLoader::setSource(const QUrl &source) {
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    if (isComponentComplete())
        load();
}

void ScreenLoader::setServices(const QVariantMap &services) {
    // A new map does not reach a screen that is already loaded; it is read at the next load.
    m_services = services;
    emit servicesChanged();
}

void ScreenLoader::setInputs(const QVariantMap &inputs) {
    m_inputs = inputs;
    emit inputsChanged();
}

void ScreenLoader::componentComplete() {
    QQuickItem::componentComplete();
    load();
}

void ScreenLoader::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_item)
        m_item->setSize(newGeometry.size());
}

void ScreenLoader::fail(const QString &why) {
    m_error = why;
    KivoLog::e(QStringLiteral("screens"), QStringLiteral("screen not loaded"),
               m_source.toString() + QStringLiteral(": ") + why);
    qWarning().noquote() << "screen not loaded:" << m_source.toString() << why;
    emit itemChanged();
}

void ScreenLoader::load() {
    delete m_item.data();
    m_item.clear();
    m_error.clear();
    if (m_source.isEmpty()) {
        fail(QStringLiteral("no screen file"));
        return;
    }
    QQmlEngine *engine = qmlEngine(this);
    if (!engine) {
        fail(QStringLiteral("no QML engine"));
        return;
    }
    // Loading is expected to finish within the constructor. A component that is still loading
    // afterwards is reported as a failure instead of being waited for.
    QQmlComponent component(engine, m_source, QQmlComponent::PreferSynchronous);
    if (!component.isReady()) {
        fail(component.isError() ? component.errorString() : QStringLiteral("the file did not load at once"));
        return;
    }
    QObject *object = component.beginCreate(qmlContext(this));
    auto *screen = qobject_cast<QQuickItem *>(object);
    if (!screen) {
        // Covers both a failed creation, where object is null, and a root that is not a visual
        // item.
        delete object;
        fail(component.isError() ? component.errorString() : QStringLiteral("the file holds no item"));
        return;
    }
    // The services and inputs the screen has properties for.
    QVariantMap given;
    // Inputs come second, so a key found in both maps takes its value from the inputs. Keys the
    // screen does not declare, or declares read-only, are left out.
    for (const QVariantMap *map : {&m_services, &m_inputs})
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            if (const int index = screen->metaObject()->indexOfProperty(it.key().toUtf8().constData());
                index >= 0 && screen->metaObject()->property(index).isWritable())
                given.insert(it.key(), it.value());
    component.setInitialProperties(screen, given);
    screen->setParentItem(this);
    screen->setSize(size());
    // The loader is a focus scope: the screen is what it focuses.
    screen->setFocus(true);
    // Bindings and completion handlers run here, after the properties, parent and size are in
    // place. A required property that is still unset shows up as a component error just after.
    component.completeCreate();
    if (component.isError()) {
        delete screen;
        fail(component.errorString());
        return;
    }
    m_item = screen;
    emit itemChanged();
}

} // namespace kivo
