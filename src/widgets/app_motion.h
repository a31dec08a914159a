#pragma once

#include <QObject>

namespace kivo {

// The platform's reduced motion for QML (the AppMotion singleton): the
// screens' durations go through `of`, and a poster lift is left out while
// `disabled` holds.
class AppMotionState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool disabled READ disabled NOTIFY changed)

public:
    explicit AppMotionState(QObject *parent = nullptr);
    bool disabled() const;
    // The duration, or zero when the platform asks for reduced motion.
    Q_INVOKABLE int of(int durationMs) const;

signals:
    void changed();
};

} // namespace kivo
