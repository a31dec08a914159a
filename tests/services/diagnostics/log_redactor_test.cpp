#include "services/diagnostics/log_redactor.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(LogRedactor, MasksCredentialShapes) {
    LogRedactor r;
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"plain text stays", "plain text stays"},
        // Xtream path credentials, any stream kind and letter case.
        {"GET http://h:8080/live/alice/s3cret/123.ts ok", "GET http://h:8080/live/***/***/123.ts ok"},
        {"http://h/MOVIE/bob/pw/9.mkv", "http://h/MOVIE/***/***/9.mkv"},
        {"http://h/series/bob/pw/7.mp4", "http://h/series/***/***/7.mp4"},
        {"http://h/timeshift/bob/pw/60/2024-01-01:10-00/5.ts",
         "http://h/timeshift/***/***/60/2024-01-01:10-00/5.ts"},
        // Query values, keeping what follows the ampersand and the key's case.
        {"http://h/get.php?username=al&Password=x&type=m3u",
         "http://h/get.php?username=***&Password=***&type=m3u"},
        {"?api_key=abc123 next", "?api_key=*** next"},
        {"?token=&x=1", "?token=***&x=1"},
        {"?X-Plex-Token=tok9 end", "?X-Plex-Token=*** end"},
        // Short credentials are masked by position whatever their length.
        {"/portal.php?mac=00:1A:79:00:00:01&pass=ab&user=u&key=k1&code=z",
         "/portal.php?mac=***&pass=***&user=***&key=***&code=***"},
        // Quoted values (Emby's authorization header fields).
        {R"(X-Emby-Authorization: MediaBrowser Client="Kivo", Token="abcdef123")",
         R"(X-Emby-Authorization: *** Client="Kivo", Token=***)"},
        // User info in URLs, also a three-character password.
        {"proxy http://user:pwd@10.0.0.1:3128 failed", "proxy http://***:***@10.0.0.1:3128 failed"},
        {"socks5://me:abc@host", "socks5://***:***@host"},
        {"https://tokenonly@host/x", "https://***@host/x"},
        {"mail me at a@b.c", "mail me at a@b.c"},
        // Headers and bearer tokens.
        {"Authorization: Bearer eyJhbGci.x-y_z", "Authorization: ***"},
        {"authorization:Basic dXNlcjpwYXNz", "authorization: ***"},
        {"X-Plex-Token :  abcdef, next", "X-Plex-Token: ***, next"},
        {"x-kivo-engine-token: 0a1b2c3d", "x-kivo-engine-token: ***"},
        {"{X-Emby-Token: 1234}", "{X-Emby-Token: ***}"},
        {"sent bearer abc.def/ghi= to server", "sent Bearer *** to server"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(r.scrub(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(LogRedactor, RegistersSecretsTrimmedUniqueAndLongEnough) {
    LogRedactor r;
    r.registerSecret("12345");
    r.registerSecret(QString());
    r.registerSecret("  123456  ");
    r.registerSecret("123456");
    EXPECT_EQ(r.secrets(), QStringList{"123456"});
    EXPECT_EQ(r.scrub("pin 12345 and code 123456"), "pin 12345 and code ***");
}

TEST(LogRedactor, LongerSecretIsMaskedWhole) {
    LogRedactor r;
    r.registerSecrets({"secret", "secret-and-more"});
    EXPECT_EQ(r.scrub("x secret-and-more y secret"), "x *** y ***");
}

TEST(LogRedactor, CapKeepsTheLongestSixtyFour) {
    LogRedactor r;
    for (int k = 0; k < 64; ++k)
        r.registerSecret(QStringLiteral("longsecret%1").arg(k, 3, 10, QLatin1Char('0')));
    const QStringList before = r.secrets();
    ASSERT_EQ(before.size(), 64);
    r.registerSecret("short1");
    EXPECT_EQ(r.secrets(), before);
    EXPECT_EQ(r.scrub("short1"), "short1");
    r.registerSecret("a-much-longer-secret-value");
    EXPECT_EQ(r.secrets().size(), 64);
    EXPECT_EQ(r.secrets().first(), "a-much-longer-secret-value");
}
