#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kivo {

class KivoApp;

// A read-only query channel for tests that drive the real program. Off unless
// KIVO_TEST_PROBE names a folder; then a local socket in it owned by the user
// answers JSON lines:
//   {"ask":"state","items":"<objectName prefix>"}: the route, the window (with
//     the name of the item that takes the keys), the named items (scene rect, screen centre, visible, whether the centre is in
//     view past clipping lists and sheets, texts) and the playback
//     session (item title, loading, error, engine position and video size);
//   {"ask":"grab"}: the window grabbed into a PNG file of that folder;
//   {"ask":"watch","items":"<prefix>","text":"<text>"}: from now on each frame
//     checks whether a visible item of that prefix draws exactly that text;
//   {"ask":"watched"}: the monotonic clock now, when the last key press (since
//     the first watch or watched ask) was struck and when the window took it, and, once a watched frame was seen,
//     when it went on screen (ms);
//   {"ask":"frames"}: the frames the window swapped since the first such ask;
//   {"ask":"push","location":"<route>","extra":<JSON>}: pushes the page as a
//     screen's link does (for pages whose link is not on screen yet).
// Texts pass through the journal's redactor; password fields and play
// addresses are never reported. Apart from "push", nothing it does changes
// the program's state.
class TestProbe : public QObject {
public:
    static constexpr const char *kVariable = "KIVO_TEST_PROBE";
    static constexpr qsizetype kMaxRequestBytes = 16 * 1024;
    static constexpr int kMaxItems = 400;

    using AppSource = std::function<KivoApp *()>;

    // A listening probe when the variable is set, else null.
    static std::unique_ptr<TestProbe> fromEnvironment(AppSource app);

    TestProbe(QString folder, AppSource app, QObject *parent = nullptr);
    ~TestProbe() override;

    bool listen(QString *error);
    // What the state answer reports under `key` ("tray", "update").
    void addState(const QString &key, std::function<QJsonObject()> state) { m_states.append({key, std::move(state)}); }
    QString socketPath() const;
    // The answer to one request line.
    QJsonObject answer(const QByteArray &line);

private:
    void onConnection();
    void onReadable(QLocalSocket *socket);
    QJsonObject state(const QString &prefix) const;
    QJsonObject grab();
    QJsonObject watch(const QString &prefix, const QString &text);
    QJsonObject watched() const;
    QJsonObject push(const QString &location, const QJsonValue &extra);
    void hookWindow();
    void checkWatch();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QString m_folder;
    AppSource m_app;
    QList<QPair<QString, std::function<QJsonObject()>>> m_states;
    std::unique_ptr<QLocalServer> m_server;
    QHash<QLocalSocket *, QByteArray> m_pending;
    int m_grabs = 0;
    // The watch: what it looks for, and the frame that showed it.
    QString m_watchPrefix;
    QString m_watchText;
    bool m_watchSeen = false;
    std::atomic<bool> m_watchPending{false};
    std::atomic<qint64> m_watchShownMs{-1};
    // Frames the hooked window swapped.
    std::atomic<qint64> m_framesSwapped{0};
    qint64 m_lastKeyMs = -1;
    qint64 m_lastKeyEventMs = -1;
    QPointer<QObject> m_hookedWindow;
};

} // namespace kivo
