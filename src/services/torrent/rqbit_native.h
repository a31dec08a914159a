#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QLibrary;

namespace kivo {

// The loaded engine library and its entry points; the only gate to it.
class RqbitNative {
public:
    struct Entries {
        int32_t (*start)(const char *outputFolder, const char *socksProxyUrl) = nullptr;
        void (*stop)() = nullptr;
        int32_t (*port)() = nullptr;
        int32_t (*setSocksProxy)(const char *socksProxyUrl) = nullptr;
        const char *(*lastError)() = nullptr;
        const char *(*accessToken)() = nullptr;
    };

    // Entries of an already loaded library (tests pass plain functions).
    explicit RqbitNative(Entries entries, std::shared_ptr<QLibrary> library = {});

    // The library "rqbit_engine", beside the executable or wherever the
    // platform's search finds it. Throws UserFacingError with the platform's
    // load error.
    static std::shared_ptr<QLibrary> open();
    // Opens the library and resolves all six entry points; throws on a
    // missing library or entry point.
    static RqbitNative load();
    // The library file open() uses; empty restores the default.
    static void setLibraryPath(const QString &path);

    // Null or empty proxies reach the library as a null pointer.
    int start(const QString &outputFolder, const std::optional<QString> &socksProxy);
    int setSocksProxy(const std::optional<QString> &url);
    std::optional<QString> lastError() const;
    // The secret the running engine's HTTP interface asks of every request;
    // empty when the engine gives none.
    QByteArray accessToken() const;

private:
    Entries m_entries;
    std::shared_ptr<QLibrary> m_library;
};

// The SOCKS5 URL handed to the engine, or nothing for anything but a usable
// SOCKS5 proxy ("socks5://[user:pass@]host:port").
std::optional<QString> rqbitSocksProxyUrl(const QString &host, int port, const QString &type,
                                          const QString &username, const QString &password);

} // namespace kivo
