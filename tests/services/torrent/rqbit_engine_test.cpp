#include "core/errors.h"
#include "services/torrent/rqbit_engine.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::runTask;

// A scripted engine library.
struct FakeLibrary {
    static inline int nextPort = 4000;
    static inline std::string lastError;
    static inline bool hasError = false;
    static inline int starts = 0;
    static inline std::optional<std::string> lastFolder;
    static inline std::optional<std::string> lastProxy;
    static inline bool proxyWasNull = false;

    static int32_t start(const char *folder, const char *proxy) {
        ++starts;
        lastFolder = folder ? std::optional<std::string>(folder) : std::nullopt;
        proxyWasNull = proxy == nullptr;
        lastProxy = proxy ? std::optional<std::string>(proxy) : std::nullopt;
        return nextPort;
    }
    static int32_t setSocksProxy(const char *proxy) {
        proxyWasNull = proxy == nullptr;
        lastProxy = proxy ? std::optional<std::string>(proxy) : std::nullopt;
        return nextPort;
    }
    static const char *error() { return hasError ? lastError.c_str() : nullptr; }
    static void stop() {}
    static int32_t port() { return nextPort; }
    static inline std::string token = "first-token";
    static const char *accessToken() { return token.c_str(); }

    static RqbitNative native() {
        return RqbitNative({&FakeLibrary::start, &FakeLibrary::stop, &FakeLibrary::port,
                            &FakeLibrary::setSocksProxy, &FakeLibrary::error, &FakeLibrary::accessToken});
    }
};

class RqbitEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        RqbitEngine::resetForTesting();
        RqbitEngine::setLoaderForTesting(&FakeLibrary::native);
        FakeLibrary::nextPort = 4000;
        FakeLibrary::hasError = false;
        FakeLibrary::starts = 0;
        FakeLibrary::token = "first-token";
    }
    void TearDown() override {
        RqbitEngine::resetForTesting();
        RqbitEngine::setLoaderForTesting({});
    }
};

TEST_F(RqbitEngineTest, EmptyAndMissingProxiesReachTheLibraryAsNull) {
    RqbitNative native = FakeLibrary::native();
    for (const std::optional<QString> &proxy : {std::optional<QString>(), std::optional<QString>(QString())}) {
        FakeLibrary::proxyWasNull = false;
        native.start("/tmp/folder", proxy);
        EXPECT_TRUE(FakeLibrary::proxyWasNull);
        EXPECT_EQ(FakeLibrary::lastFolder, "/tmp/folder");
        FakeLibrary::proxyWasNull = false;
        native.setSocksProxy(proxy);
        EXPECT_TRUE(FakeLibrary::proxyWasNull);
    }
    native.start(QString::fromUtf8("/tmp/ünï"), QString("socks5://h:1"));
    EXPECT_EQ(FakeLibrary::lastFolder, "/tmp/\xc3\xbcn\xc3\xaf");
    EXPECT_EQ(FakeLibrary::lastProxy, "socks5://h:1");
    EXPECT_FALSE(native.lastError());
    FakeLibrary::hasError = true;
    FakeLibrary::lastError = "disk \xe2\x9c\x97";
    EXPECT_EQ(native.lastError(), QString::fromUtf8("disk ✗"));
}

TEST_F(RqbitEngineTest, RestartsFollowThePortAndFailuresKeepIt) {
    RqbitEngine *engine = runTask(RqbitEngine::start("/a", std::nullopt));
    EXPECT_EQ(engine->client().baseUrl(), "http://127.0.0.1:4000");
    EXPECT_EQ(engine->client().streamUrl(1, 0),
              "http://127.0.0.1:4000/torrents/1/stream/0?token=first-token");
    EXPECT_EQ(RqbitEngine::current(), engine);

    FakeLibrary::nextPort = 4100;
    FakeLibrary::token = "second-token";
    EXPECT_EQ(runTask(RqbitEngine::start("/b", QString("socks5://h:1"))), engine);
    EXPECT_EQ(engine->client().baseUrl(), "http://127.0.0.1:4100");
    EXPECT_EQ(engine->client().streamUrl(1, 0),
              "http://127.0.0.1:4100/torrents/1/stream/0?token=second-token");
    EXPECT_EQ(FakeLibrary::lastFolder, "/b");

    FakeLibrary::nextPort = 0;
    FakeLibrary::hasError = true;
    FakeLibrary::lastError = "output folder is not writable";
    try {
        runTask(RqbitEngine::start("/c", std::nullopt));
        FAIL() << "expected a failure";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), "output folder is not writable");
    }
    EXPECT_EQ(engine->client().baseUrl(), "http://127.0.0.1:4100");

    EXPECT_FALSE(engine->setSocksProxy(QString("socks5://h:2")));
    EXPECT_EQ(engine->client().baseUrl(), "http://127.0.0.1:4100");
    FakeLibrary::nextPort = 4200;
    EXPECT_TRUE(engine->setSocksProxy(std::nullopt));
    EXPECT_EQ(engine->client().baseUrl(), "http://127.0.0.1:4200");
}

TEST_F(RqbitEngineTest, FailedFirstStartLeavesNoEngine) {
    FakeLibrary::nextPort = -1;
    try {
        runTask(RqbitEngine::start("/a", std::nullopt));
        FAIL() << "expected a failure";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), "rqbit_engine_start failed");
    }
    EXPECT_EQ(RqbitEngine::current(), nullptr);
    FakeLibrary::nextPort = 4300;
    EXPECT_NE(runTask(RqbitEngine::start("/a", std::nullopt)), nullptr);
    EXPECT_EQ(FakeLibrary::starts, 2);
}

TEST_F(RqbitEngineTest, MissingLibraryPropagatesTheLoadError) {
    RqbitEngine::setLoaderForTesting({});
    RqbitNative::setLibraryPath("/nonexistent/librqbit_engine.so");
    EXPECT_THROW(runTask(RqbitEngine::start("/a", std::nullopt)), UserFacingError);
    EXPECT_EQ(RqbitEngine::current(), nullptr);
    RqbitNative::setLibraryPath({});
}

TEST(RqbitSocksUrlTest, Cases) {
    struct Case {
        const char *host;
        int port;
        const char *type;
        const char *user;
        const char *password;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {" proxy.example ", 1080, "socks5", "", "", "socks5://proxy.example:1080"},
        {"proxy.example", 1080, "SOCKS5", " me ", "pw", "socks5://me:pw@proxy.example:1080"},
        {"proxy.example", 1080, "socks5", "me", "", "socks5://proxy.example:1080"},
        {"proxy.example", 1080, "socks5", "", "pw", "socks5://proxy.example:1080"},
        {"proxy.example", 1080, "socks5", "a:b@c", "p@ss:w rd", "socks5://a%3Ab%40c:p%40ss%3Aw%20rd@proxy.example:1080"},
        {"proxy.example", 1080, "socks5", "it's~(ok)", "!*._-", "socks5://it's~(ok):!*._-@proxy.example:1080"},
        {"::1", 9050, "socks5", "", "", "socks5://::1:9050"},
        {"proxy.example", 0, "socks5", "", "", std::nullopt},
        {"proxy.example", 65536, "socks5", "", "", std::nullopt},
        {"   ", 1080, "socks5", "", "", std::nullopt},
        {"proxy.example", 8080, "http", "", "", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rqbitSocksProxyUrl(c.host, c.port, c.type, c.user, c.password), c.url) << c.host << " " << c.user;
}

} // namespace
} // namespace kivo
