#pragma once

#include "platform/portable_mode.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kivo {

// One reading of the desktop's animation setting.
class MotionSettingReader {
public:
    virtual ~MotionSettingReader() = default;
    // Calls `done` once on the calling thread: true when the desktop asks for
    // reduced motion, false when it animates, none when it cannot tell.
    virtual void read(std::function<void(std::optional<bool>)> done) = 0;
};

// The Windows system parameter of client-area animations.
class SystemAnimationParameters {
public:
    virtual ~SystemAnimationParameters() = default;
    // Whether client areas animate; none when the system does not say.
    virtual std::optional<bool> clientAreaAnimation() const = 0;
};

// Windows: reduced motion is client-area animation turned off.
class WindowsMotionReader : public MotionSettingReader {
public:
    explicit WindowsMotionReader(std::unique_ptr<SystemAnimationParameters> parameters);
    void read(std::function<void(std::optional<bool>)> done) override;
    // The system's own parameters on Windows; none elsewhere.
    static std::unique_ptr<SystemAnimationParameters> native();

private:
    std::unique_ptr<SystemAnimationParameters> m_parameters;
};

// GNOME and its relatives: `gsettings get org.gnome.desktop.interface
// enable-animations`, run as a process without blocking; a missing program,
// a failure or an answer that is no boolean tells nothing.
class GsettingsMotionReader : public QObject, public MotionSettingReader {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 3000;

    explicit GsettingsMotionReader(QString program = QStringLiteral("gsettings"), QObject *parent = nullptr);
    void read(std::function<void(std::optional<bool>)> done) override;
    // "true" animates, "false" reduces motion.
    static std::optional<bool> reducedFromAnswer(const QByteArray &answer);

private:
    QString m_program;
};

// Whether the platform asks for reduced motion, for the whole process: the
// KIVO_REDUCED_MOTION override (1/true/yes or 0/false/no), else the desktop's
// setting read once at start. Off until an answer comes.
class ReducedMotion : public QObject {
    Q_OBJECT
public:
    static ReducedMotion &instance();

    bool reduced() const { return m_reduced; }
    void setReduced(bool value);
    // The override when the environment sets one, else asks the reader.
    void start(const EnvironmentMap &environment, std::unique_ptr<MotionSettingReader> reader);
    static std::optional<bool> environmentOverride(const EnvironmentMap &environment);
    // The reader of this platform: Windows' system parameter, else gsettings.
    static std::unique_ptr<MotionSettingReader> platformReader();
    void resetForTesting();

signals:
    void changed();

private:
    bool m_reduced = false;
    std::unique_ptr<MotionSettingReader> m_reader;
    // Answers of a reader replaced before it answered are dropped.
    int m_generation = 0;
};

} // namespace kivo
