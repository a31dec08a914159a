#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace kivo {

// Loads one screen's QML file and hands it, of `services` and `inputs`, the
// entries it has properties for: each screen declares the services it uses
// as required properties, so the loader needs no list per screen. A file
// that does not load, or a required property nobody gives, is an error (in
// `error` and the journal), never a quietly empty page.
class ScreenLoader : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVariantMap services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QVariantMap inputs READ inputs WRITE setInputs NOTIFY inputsChanged)
    Q_PROPERTY(QQuickItem *item READ item NOTIFY itemChanged)
    Q_PROPERTY(QString error READ error NOTIFY itemChanged)

public:
    explicit ScreenLoader(QQuickItem *parent = nullptr);
    ~ScreenLoader() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QVariantMap services() const { return m_services; }
    void setServices(const QVariantMap &services);
    QVariantMap inputs() const { return m_inputs; }
    void setInputs(const QVariantMap &inputs);
    QQuickItem *item() const { return m_item; }
    QString error() const { return m_error; }

signals:
    void sourceChanged();
    void servicesChanged();
    void inputsChanged();
    void itemChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void load();
    void fail(const QString &why);

    QUrl m_source;
    QVariantMap m_services;
    QVariantMap m_inputs;
    QPointer<QQuickItem> m_item;
    QString m_error;
};

} // namespace kivo
