#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class KivoRouter;

// Hands the view model that an opener made to the screen its route loads:
// the opener offers it right before the push, the screen takes it once.
class ModelHandoff : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ModelHandoff(QObject *parent = nullptr) : QObject(parent) {}
    static void offer(QObject *model);
    // The offered model, once; null when none waits.
    Q_INVOKABLE QObject *take();
};

// Pushes `location` on the root navigator with `model` for its screen and
// completes once that page has gone: with the value of the model's
// closeRequested(bool) signal (which also pops the page), or nothing when the
// page was left by back. The model is deleted afterwards.
QCoro::Task<std::optional<bool>> showModelPage(QPointer<KivoRouter> router, QString location, QObject *model);

} // namespace kivo
