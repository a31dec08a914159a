#pragma once

#include "widgets/ui_context.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QVariant>
#include <memory>

namespace kivo {

class Texts;

// The item actions and play helpers for screens: each call names the screen
// item it comes from, whose lifetime bounds the follow-ups.
class ItemActions : public QObject {
    Q_OBJECT
public:
    // `base` carries the app's providers, host, messenger and navigator; its
    // owner and texts are replaced on each call.
    ItemActions(UiContext base, Texts *texts, QObject *parent = nullptr);

    void setServices(std::shared_ptr<const MediaActionServices> services) {
        m_base.services = std::move(services);
    }
    // A context owned by `owner`, with the current texts and switches.
    UiContext contextFor(QObject *owner) const;

    Q_INVOKABLE void showActions(QObject *from, const QVariant &item);
    // On the desktop UI the list opens beside the pointer.
    Q_INVOKABLE void showActionsAt(QObject *from, const QVariant &item, QPointF anchor, QSizeF screen);
    Q_INVOKABLE void play(QObject *from, const QVariant &item);
    Q_INVOKABLE void open(QObject *from, const QVariant &item);
    Q_INVOKABLE void openContinueWatching(QObject *from, const QVariant &item);
    Q_INVOKABLE void pickLiveQuality(QObject *from, const QVariant &item);

private:
    UiContext m_base;
    QPointer<Texts> m_texts;
};

} // namespace kivo
