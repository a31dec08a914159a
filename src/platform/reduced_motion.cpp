/*
 * Works out whether animations should be reduced and keeps the answer in one process-wide object
 * that signals changes. start() takes a forced value from the environment if there is one;
 * otherwise it hands a callback to a reader, which asks Windows directly or runs gsettings as a
 * child process. The answer may come later, so each start takes a new generation number and a
 * callback with an older number is ignored. No answer leaves the current value as it is.
 */
#include "platform/reduced_motion.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kivo {

namespace {

#ifdef Q_OS_WIN
class NativeAnimationParameters : public SystemAnimationParameters {
public:
    std::optional<bool> clientAreaAnimation() const override {
        BOOL on = TRUE;
        if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &on, 0))
            return std::nullopt;
        return on != FALSE;
    }
};
#endif

} // namespace

WindowsMotionReader::WindowsMotionReader(std::unique_ptr<SystemAnimationParameters> parameters)
    : m_parameters(std::move(parameters)) {}

void WindowsMotionReader::read(std::function<void(std::optional<bool>)> done) {
    std::optional<bool> animates = m_parameters ? m_parameters->clientAreaAnimation() : std::nullopt;
    // The system says whether it animates and the caller wants the opposite: true becomes false,
    // and no value stays no value.
    done(animates ? std::optional<bool>(!*animates) : std::nullopt);
}

std::unique_ptr<SystemAnimationParameters> WindowsMotionReader::native() {
#ifdef Q_OS_WIN
    return std::make_unique<NativeAnimationParameters>();
#else
    return nullptr;
#endif
}

GsettingsMotionReader::GsettingsMotionReader(QString program, QObject *parent)
    : QObject(parent), m_program(std::move(program)) {}

std::optional<bool> GsettingsMotionReader::reducedFromAnswer(const QByteArray &answer) {
    const QByteArray a = answer.trimmed();
    if (a == "true")
        return false;
    if (a == "false")
        return true;
    return std::nullopt;
}

// Exit, error and timeout race to call finish, and whichever comes first takes the callback; the
// others find it empty.
void GsettingsMotionReader::read(std::function<void(std::optional<bool>)> done) {
    auto *process = new QProcess(this);
    // The lambdas below hold copies of finish, so the callback sits behind a shared pointer for
    // them to see the same emptied state.
    auto answer = std::make_shared<std::function<void(std::optional<bool>)>>(std::move(done));
    auto finish = [process, answer](std::optional<bool> value) {
        if (!*answer)
            return;
        // The callback is moved out before it runs, so nothing it triggers can report a second
        // time.
        auto callback = std::move(*answer);
        *answer = nullptr;
        process->deleteLater();
        callback(value);
    };
    connect(process, &QProcess::finished, this, [process, finish](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            finish(std::nullopt);
        else
            finish(reducedFromAnswer(process->readAllStandardOutput()));
    });
    // finished is not emitted for a program that cannot start; without this the answer would wait
    // for the timeout.
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || process->state() == QProcess::NotRunning)
            finish(std::nullopt);
    });
    // With the process as its context, the timer dies with it once an answer has come.
    QTimer::singleShot(kTimeoutMs, process, [process, finish] {
        process->kill();
        finish(std::nullopt);
    });
    process->start(m_program, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                               QStringLiteral("enable-animations")});
}

ReducedMotion &ReducedMotion::instance() {
    static ReducedMotion motion;
    return motion;
}

void ReducedMotion::setReduced(bool value) {
    if (m_reduced == value)
        return;
    m_reduced = value;
    emit changed();
}

std::optional<bool> ReducedMotion::environmentOverride(const EnvironmentMap &environment) {
    const QString v = environment.value(QStringLiteral("KIVO_REDUCED_MOTION")).trimmed().toLower();
    if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no"))
        return false;
    return std::nullopt;
}

void ReducedMotion::start(const EnvironmentMap &environment, std::unique_ptr<MotionSettingReader> reader) {
    const int generation = ++m_generation;
    if (const auto forced = environmentOverride(environment)) {
        m_reader.reset();
        setReduced(*forced);
        return;
    }
    m_reader = std::move(reader);
    if (!m_reader)
        return;
    QPointer<ReducedMotion> self(this);
    m_reader->read([self, generation](std::optional<bool> reduced) {
        if (self && reduced && generation == self->m_generation)
            self->setReduced(*reduced);
    });
}

std::unique_ptr<MotionSettingReader> ReducedMotion::platformReader() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsMotionReader>(WindowsMotionReader::native());
#else
    return std::make_unique<GsettingsMotionReader>();
#endif
}

void ReducedMotion::resetForTesting() {
    // Raising the number makes answers still under way stale before the value is reset.
    ++m_generation;
    m_reader.reset();
    setReduced(false);
}

} // namespace kivo
