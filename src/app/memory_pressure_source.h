#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace kivo {

// Tells when the system runs short of memory.
class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether the source can report anything on this system.
    virtual bool active() const = 0;

signals:
    void pressure();
};

// Reports only when told; for tests and systems without a signal.
class ManualMemoryPressureSource final : public MemoryPressureSource {
    Q_OBJECT
public:
    using MemoryPressureSource::MemoryPressureSource;
    bool active() const override { return true; }
    void report() { emit pressure(); }
};

// Linux: a pressure-stall trigger on /proc/pressure/memory (some stall of
// `stallUs` within each window of `windowUs`), where the kernel offers one;
// inactive otherwise. At most one report per window.
std::unique_ptr<MemoryPressureSource> makePsiMemoryPressureSource(const QString &path = QStringLiteral("/proc/pressure/memory"),
                                                                  int stallUs = 150'000, int windowUs = 2'000'000);

} // namespace kivo
