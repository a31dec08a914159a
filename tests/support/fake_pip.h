#pragma once

#include "services/pip/pip_channel.h"
#include "services/pip/pip_mini_window.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

namespace kivo::test {

// The native side of "kivo/pip" as a test sees it: it records every call,
// answers "enter" with `enterAnswer` (none: no handler), and calls in on
// `deliver`.
class RecordingPipChannel final : public PipChannel {
public:
    QList<QPair<QString, QVariantMap>> calls;
    std::optional<bool> enterAnswer;

    QCoro::Task<QVariant> invoke(QString method, QVariantMap arguments) override {
        calls.append({method, arguments});
        if (method == QLatin1String("enter")) {
            if (!enterAnswer)
                throw PipChannelUnavailable("no handler");
            co_return QVariant(*enterAnswer);
        }
        co_return QVariant();
    }
    void setIncomingHandler(IncomingHandler handler) override { m_handler = std::move(handler); }
    bool hasHandler() const { return static_cast<bool>(m_handler); }
    void deliver(const QString &method, const QVariant &argument) {
        if (m_handler)
            m_handler(method, argument);
    }

private:
    IncomingHandler m_handler;
};

// A desktop mini window that records the aspect it was entered with.
class FakePipMiniWindow final : public PipMiniWindow {
public:
    bool mini = false;
    bool refuses = false;
    QList<QPair<double, double>> entered;
    int exits = 0;

    bool inMiniPlayer() const override { return mini; }
    QCoro::Task<bool> enterMiniPlayer(double width, double height) override {
        entered.append({width, height});
        if (refuses)
            co_return false;
        mini = true;
        co_return true;
    }
    QCoro::Task<> exitMiniPlayer() override {
        ++exits;
        mini = false;
        co_return;
    }
};

} // namespace kivo::test
