#pragma once

#include "services/iptv/vod_family_layout.h"

#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace kivo {

// The availability line under a title's details: the family's languages and
// best quality ("Audio EN/FR · Up to 4K"), the preferred languages first.
// `layout` holds a VodFamilyLayout; anything else reads as the empty layout.
class VodAvailabilityLineModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant layout READ layout WRITE setLayout NOTIFY inputsChanged)
    Q_PROPERTY(QStringList languageCodes READ languageCodes WRITE setLanguageCodes NOTIFY inputsChanged)
    // Empty when there is nothing to say: the line then takes no room.
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit VodAvailabilityLineModel(QObject *parent = nullptr);

    QVariant layout() const { return m_layout; }
    QStringList languageCodes() const { return m_languageCodes; }
    QString text() const { return m_text; }
    void setLayout(const QVariant &value);
    void setLanguageCodes(const QStringList &value);

    static QString textFor(const QVariant &layout, const QStringList &languageCodes);

signals:
    void inputsChanged();
    void textChanged();

private:
    void recompute();

    QVariant m_layout;
    QStringList m_languageCodes;
    QString m_text;
};

} // namespace kivo

Q_DECLARE_METATYPE(kivo::VodFamilyLayout)
