/*
 * Lets a coroutine await a pushed page like a dialog. showModelPage() parks the model in a
 * one-place slot, pushes the route and checks that the page landed on top of the root stack. A
 * PageWatch then listens to the router and the model, and its done() signal resumes the coroutine.
 */
#include "screens/model_page.h"

#include "app/kivo_router.h"

#include <QQmlEngine>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

// A QPointer reads as null once its object is deleted, so deleting the model after a failed push
// also clears the offer.
QPointer<QObject> &offeredModel() {
    static QPointer<QObject> model;
    return model;
}

bool onRootStack(const KivoRouter &router, quint64 key) {
    for (const RoutePage &page : router.rootStack()) {
        if (page.key == key)
            return true;
    }
    return false;
}

// Follows one pushed page until it leaves the root stack.
class PageWatch : public QObject {
    Q_OBJECT
public:
    PageWatch(KivoRouter *router, quint64 key) : m_router(router), m_key(key) {
        connect(router, &KivoRouter::rootChanged, this, &PageWatch::check);
        connect(router, &QObject::destroyed, this, &PageWatch::finish);
    }
    bool finished() const { return m_finished; }
    std::optional<bool> result() const { return m_result; }

public slots:
    void close(bool result) {
        if (m_finished)
            return;
        // Stored before the pops: a pop can raise rootChanged, check() then finishes the watch,
        // and whoever wakes on done() reads this value.
        m_result = result;
        // Pops down to and including the page.
        for (int guard = 0; m_router && onRootStack(*m_router, m_key) && guard < 32; ++guard) {
            // With pages X and Y above this one, three pops run: Y, X, then the page itself.
            if (!m_router->pop())
                break;
        }
        finish();
    }

signals:
    void done();

private:
    void check() {
        if (!m_router || !onRootStack(*m_router, m_key))
            finish();
    }
    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        emit done();
    }

    QPointer<KivoRouter> m_router;
    quint64 m_key = 0;
    std::optional<bool> m_result;
    bool m_finished = false;
};

} // namespace

void ModelHandoff::offer(QObject *model) {
    offeredModel() = model;
}

QObject *ModelHandoff::take() {
    QObject *model = offeredModel().data();
    offeredModel() = nullptr;
    return model;
}

QCoro::Task<std::optional<bool>> showModelPage(QPointer<KivoRouter> router, QString location, QObject *model) {
    QPointer<QObject> owned(model);
    if (!router || !model) {
        delete model;
        co_return std::nullopt;
    }
    // Without this the QML engine may garbage-collect a parentless object that an invokable such
    // as take() returned to it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    ModelHandoff::offer(model);
    router->push(location);
    const RoutePage *top = router->topPage();
    if (!top || top->branch >= 0 || top->path != location) {
        delete model;
        co_return std::nullopt;
    }
    auto watch = std::make_unique<PageWatch>(router.data(), top->key);
    QObject::connect(model, SIGNAL(closeRequested(bool)), watch.get(), SLOT(close(bool)));
    if (!watch->finished())
        co_await qCoro(watch.get(), &PageWatch::done);
    const std::optional<bool> result = watch->result();
    // The model may have been deleted during the wait; the QPointer is null then.
    if (owned)
        owned->deleteLater();
    co_return result;
}

} // namespace kivo

#include "model_page.moc"
