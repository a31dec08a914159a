#pragma once

#include "models/media_item.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;

// The resolving dialog's view: a spinner and its text. The view tells it
// when its first frame is up.
class ResolvingDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(double spinnerSize READ spinnerSize CONSTANT)

public:
    static constexpr double kSpinnerSize = 28;

    explicit ResolvingDialogModel(QString label, QObject *parent = nullptr)
        : QObject(parent), m_label(std::move(label)) {}

    QString label() const { return m_label; }
    static double spinnerSize() { return kSpinnerSize; }
    bool painted() const { return m_painted; }
    Q_INVOKABLE void markPainted();

signals:
    void firstFrame();

private:
    QString m_label;
    bool m_painted = false;
};

using ResolvingLookup = std::function<QCoro::Task<std::optional<MediaItem>>()>;

// A modal on the root navigator that neither a tap outside nor Back closes,
// showing a spinner and `label` while `lookup` runs (started after the
// dialog's first frame); it closes with what the lookup found. A failing
// lookup closes it without a result and the failure is passed on. Nothing
// when the host went away first.
QCoro::Task<std::optional<MediaItem>> showResolvingDialog(AppModalHost &modals, QString label,
                                                          ResolvingLookup lookup);

} // namespace kivo
