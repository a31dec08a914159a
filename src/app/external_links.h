#pragma once

#include "core/clock.h"
#include "models/media_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class ParentalLockProvider;

// Waits of the app root before it acts on a link or shows a prompt. Each
// ends quietly at its limit, or at once when the holder is gone.
// Until the library's start-up load has ended (at most `limitMs`).
QCoro::Task<> waitForLibraryLoaded(QPointer<LibraryProvider> library, std::int64_t limitMs = 30'000);
// Until the parental lock has read its state (at most `limitMs`).
QCoro::Task<> waitForParentalLoaded(QPointer<ParentalLockProvider> parental, std::int64_t limitMs = 10'000);

// The one entry of links and files from outside the running program: it
// drops blanks, repeats of the last link within 2 s and links that arrive
// while another is handled, then sends each kind to its handler.
class ExternalLinkDispatcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kRepeatWindowUs = 2'000'000;

    struct Handlers {
        // kivo: links and add links.
        std::function<QCoro::Task<>(QString)> sourceLink;
        std::function<QCoro::Task<>(QString)> pairLink;
        // Media addresses, magnet links, torrent and local files.
        std::function<QCoro::Task<>(QString)> media;
    };

    explicit ExternalLinkDispatcher(Clock &clock, Handlers handlers, QObject *parent = nullptr);

    bool handling() const { return m_handling; }
    std::optional<QString> lastLink() const { return m_lastLink; }
    // The same link may then be handled again at once (its handling found
    // no window to show it in).
    void forgetLastLink();

    QCoro::Task<> handle(QString text);

private:
    Clock &m_clock;
    Handlers m_handlers;
    bool m_handling = false;
    std::optional<QString> m_lastLink;
    std::optional<std::int64_t> m_lastLinkAtUs;
};

// What opening a media link works with.
struct ExternalMediaDeps {
    QPointer<LibraryProvider> library;
    std::function<void(const QString &)> go;
    std::function<void(const QString &, const MediaItem &)> push;
    // Until the window's pages follow the router (the end of a frame).
    std::function<QCoro::Task<>()> waitForNavigator;
    // A fresh item id.
    std::function<QString()> newId;
};

// Opens a media link in the player: once the library has loaded, the
// stored item for it (the one with the same address, else a new one added
// first), onboarding completed, then /home with the player on top.
QCoro::Task<> openExternalMedia(ExternalMediaDeps deps, QString text);

} // namespace kivo
