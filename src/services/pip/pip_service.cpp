/*
 * Runs picture-in-picture in one of two ways chosen at construction: through the desktop mini
 * window, or, for the TV layout, through calls on a native channel. State comes back from the
 * results of those calls or, unasked, through onIncoming(), and later changes pass through
 * setActive(), which notifies listeners. Coroutines copy the shared channel or window before
 * waiting, and go through a QPointer when they touch members afterwards. After dispose() no change
 * is signalled any more.
 */
#include "services/pip/pip_service.h"

#include <QPointer>

namespace kivo {

PipService::PipService(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {
    if (!m_options.channel)
        m_options.channel = std::make_shared<NullPipChannel>();
    if (!m_options.window)
        m_options.window = std::make_shared<DesktopPipMiniWindow>();
    QPointer<PipService> self(this);
    // The channel is shared and can outlive this service, so the handler holds a QPointer and
    // turns silent once the service is gone.
    m_options.channel->setIncomingHandler([self](const QString &method, const QVariant &argument) {
        if (self)
            self->onIncoming(method, argument);
    });
    // Support probe: every layout but the TV one uses the desktop mini window.
    if (!m_options.tvLayout) {
        m_desktop = true;
        m_supported = true;
        // The window can already be small when the service is created, so the state is read, not
        // assumed.
        m_active = m_options.window->inMiniPlayer();
        emit changed();
    }
    m_ready = true;
}

PipService::~PipService() {
    dispose();
}

void PipService::setActive(bool active) {
    // Repeated reports of one state, such as a result of enter() followed by "onPipChanged", cause
    // one signal.
    if (m_active == active)
        return;
    m_active = active;
    if (!m_disposed)
        emit changed();
}

QCoro::Task<bool> PipService::enter(int aspectX, int aspectY, bool playing) {
    if (!m_supported || m_disposed)
        co_return false;
    QPointer<PipService> self(this);
    if (m_desktop) {
        std::shared_ptr<PipMiniWindow> window = m_options.window;
        auto entering = window->enterMiniPlayer(aspectX, aspectY);
        const bool entered = co_await entering;
        // The window has answered whatever became of this service, so the caller still gets the
        // true result; just the member update is dropped.
        if (!self || self->m_disposed)
            co_return entered;
        if (entered)
            self->setActive(true);
        co_return entered;
    }
    std::shared_ptr<PipChannel> channel = m_options.channel;
    QVariant answer;
    try {
        auto calling = channel->invoke(QStringLiteral("enter"), {{QStringLiteral("aspectX"), aspectX},
                                                                 {QStringLiteral("aspectY"), aspectY},
                                                                 {QStringLiteral("playing"), playing}});
        answer = co_await calling;
    } catch (const PipChannelUnavailable &) {
        co_return false;
    }
    // Takes a real boolean alone: the number 1 or the text "true", which toBool() would accept,
    // counts as not entered.
    const bool entered = answer.typeId() == QMetaType::Bool && answer.toBool();
    if (entered && self && !self->m_disposed)
        self->setActive(true);
    co_return entered;
}

QCoro::Task<> PipService::sendSoft(QString method, QVariantMap arguments) {
    std::shared_ptr<PipChannel> channel = m_options.channel;
    try {
        auto calling = channel->invoke(std::move(method), std::move(arguments));
        // Members are not used from here on, so no QPointer is needed. Exceptions other than
        // PipChannelUnavailable still reach the caller.
        co_await calling;
    } catch (const PipChannelUnavailable &) {
    }
}

QCoro::Task<> PipService::setAutoEnter(bool enabled, int aspectX, int aspectY, bool playing) {
    if (!sendsToNative())
        co_return;
    // Kept even if no native side answers, since sendSoft() swallows that failure.
    m_enabled = enabled;
    auto sending = sendSoft(QStringLiteral("setAutoEnter"), {{QStringLiteral("enabled"), enabled},
                                                             {QStringLiteral("aspectX"), aspectX},
                                                             {QStringLiteral("aspectY"), aspectY},
                                                             {QStringLiteral("playing"), playing}});
    co_await sending;
}

QCoro::Task<> PipService::setAspectRatio(int aspectX, int aspectY) {
    if (!sendsToNative())
        co_return;
    auto sending = sendSoft(QStringLiteral("setAspectRatio"),
                            {{QStringLiteral("aspectX"), aspectX}, {QStringLiteral("aspectY"), aspectY}});
    co_await sending;
}

QCoro::Task<> PipService::setPlaying(bool playing) {
    if (!sendsToNative())
        co_return;
    auto sending = sendSoft(QStringLiteral("setPlaying"), {{QStringLiteral("playing"), playing}});
    co_await sending;
}

QCoro::Task<> PipService::exitDesktopMini() {
    if (!m_desktop || !m_active || m_disposed)
        co_return;
    QPointer<PipService> self(this);
    std::shared_ptr<PipMiniWindow> window = m_options.window;
    auto leaving = window->exitMiniPlayer();
    co_await leaving;
    if (self)
        self->setActive(false);
}

void PipService::onIncoming(const QString &method, const QVariant &argument) {
    if (m_disposed)
        return;
    if (method == QLatin1String("onPipChanged")) {
        // An argument that is not a boolean counts as not active, while an action below that is
        // not a string is ignored.
        setActive(argument.typeId() == QMetaType::Bool && argument.toBool());
    } else if (method == QLatin1String("onPipAction")) {
        if (argument.typeId() == QMetaType::QString && onAction)
            onAction(argument.toString());
    }
}

void PipService::dispose() {
    if (m_disposed)
        return;
    // Set first, so that a second call, such as the one from the destructor, returns at once.
    m_disposed = true;
    onAction = nullptr;
    m_options.channel->setIncomingHandler(nullptr);
    m_ready = true;
}

} // namespace kivo
