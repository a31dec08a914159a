/*
 * Binds the engine's C library: finds and loads it, resolves its entry points, and wraps them in
 * calls that take and return Qt types. load() opens the library and fills the table of entries
 * that the other methods call through. Texts going in are temporary C copies freed right after the
 * call; texts coming out are copied and their pointers left alone. A separate helper builds the
 * proxy address from user settings.
 */
#include "services/torrent/rqbit_native.h"

#include "core/errors.h"
#include "core/uri.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <cstdlib>
#include <cstring>

namespace kivo {

namespace {

// An empty path means open() searches by itself. A change affects only later loads.
QString &libraryPath() {
    static QString path;
    return path;
}

// A C-allocated copy, or null for a missing or empty text.
char *cString(const std::optional<QString> &text, bool emptyIsNull) {
    if (!text || (emptyIsNull && text->isEmpty()))
        return nullptr;
    const QByteArray utf8 = text->toUtf8();
    char *out = static_cast<char *>(std::malloc(static_cast<size_t>(utf8.size()) + 1));
    if (!out)
        throw std::bad_alloc();
    // The extra byte copies the terminating zero that QByteArray keeps after its data. The caller
    // must release the result with std::free.
    std::memcpy(out, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    return out;
}

template<typename Fn>
Fn resolve(QLibrary &library, const char *name) {
    auto fn = reinterpret_cast<Fn>(library.resolve(name));
    if (!fn)
        throw UserFacingError(library.errorString());
    return fn;
}

} // namespace

RqbitNative::RqbitNative(Entries entries, std::shared_ptr<QLibrary> library)
    : m_entries(entries), m_library(std::move(library)) {}

void RqbitNative::setLibraryPath(const QString &path) { libraryPath() = path; }

std::shared_ptr<QLibrary> RqbitNative::open() {
    auto library = std::make_shared<QLibrary>();
    // A path that was set is the only one tried; there is no fallback to the search below.
    if (!libraryPath().isEmpty()) {
        library->setFileName(libraryPath());
    } else {
        // Beside the executable first, as the platform search does on Windows.
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rqbit_engine"));
        library->setFileName(beside);
        if (library->load())
            return library;
        // With a bare name the system's own library search applies. If that fails too, the error
        // reported is from this second attempt.
        library->setFileName(QStringLiteral("rqbit_engine"));
    }
    if (!library->load())
        throw UserFacingError(library->errorString());
    return library;
}

RqbitNative RqbitNative::load() {
    auto library = open();
    Entries e;
    // Each missing symbol throws, so a binding returned from here has all six entries.
    e.start = resolve<decltype(e.start)>(*library, "rqbit_engine_start");
    e.stop = resolve<decltype(e.stop)>(*library, "rqbit_engine_stop");
    e.port = resolve<decltype(e.port)>(*library, "rqbit_engine_port");
    e.setSocksProxy = resolve<decltype(e.setSocksProxy)>(*library, "rqbit_engine_set_socks_proxy");
    e.lastError = resolve<decltype(e.lastError)>(*library, "rqbit_engine_last_error");
    e.accessToken = resolve<decltype(e.accessToken)>(*library, "rqbit_engine_access_token");
    return RqbitNative(e, std::move(library));
}

int RqbitNative::start(const QString &outputFolder, const std::optional<QString> &socksProxy) {
    // An empty folder is passed as an empty text, while an empty proxy below becomes null, the
    // same as no proxy.
    char *folder = cString(outputFolder, false);
    char *proxy = nullptr;
    try {
        proxy = cString(socksProxy, true);
    } catch (...) {
        // The second copy can fail for lack of memory, and the first would then leak.
        std::free(folder);
        throw;
    }
    const int port = m_entries.start(folder, proxy);
    std::free(folder);
    std::free(proxy);
    return port;
}

int RqbitNative::setSocksProxy(const std::optional<QString> &url) {
    char *proxy = cString(url, true);
    const int port = m_entries.setSocksProxy(proxy);
    std::free(proxy);
    return port;
}

std::optional<QString> RqbitNative::lastError() const {
    // The entry itself may be null in a table that was not filled by load().
    const char *text = m_entries.lastError ? m_entries.lastError() : nullptr;
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

QByteArray RqbitNative::accessToken() const {
    const char *text = m_entries.accessToken ? m_entries.accessToken() : nullptr;
    return text ? QByteArray(text) : QByteArray();
}

std::optional<QString> rqbitSocksProxyUrl(const QString &host, int port, const QString &type,
                                          const QString &username, const QString &password) {
    if (type.toLower() != QLatin1String("socks5"))
        return std::nullopt;
    const QString trimmedHost = host.trimmed();
    if (trimmedHost.isEmpty() || port < 1 || port > 65535)
        return std::nullopt;
    const QString user = username.trimmed();
    QString credentials;
    // Credentials are included only when both parts are present; a user name without a password is
    // dropped.
    if (!user.isEmpty() && !password.isEmpty())
        credentials = Uri::encodeComponent(user) + ":" + Uri::encodeComponent(password) + "@";
    // Joined, not .arg(): the escapes in the credentials look like placeholders.
    return QStringLiteral("socks5://") + credentials + trimmedHost + ":" + QString::number(port);
}

} // namespace kivo
