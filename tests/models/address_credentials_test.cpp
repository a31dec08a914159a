#include "models/address_credentials.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(AddressCredentials, MasksUserInformationAndCredentialParameters) {
    struct Case {
        const char *address;
        const char *masked;
        QStringList secrets;
    };
    const Case cases[] = {
        {"http://host.example/list.m3u", "http://host.example/list.m3u", {}},
        {"http://alice:pa%40ss@host.example:8080/get.php?type=m3u",
         "http://***:***@host.example:8080/get.php?type=m3u",
         {"alice", "pa%40ss", "pa@ss"}},
        {"https://tok3n@cdn.example/a.m3u", "https://***@cdn.example/a.m3u", {"tok3n"}},
        // An unescaped "@" in the password is masked with the rest.
        {"http://bob:p@ss@host.example/x", "http://***:***@host.example/x", {"bob", "p@ss"}},
        {"http://h.example/get.php?username=joe&Password=pw+1&type=m3u_plus",
         "http://h.example/get.php?username=***&Password=***&type=m3u_plus",
         {"joe", "pw+1", "pw 1"}},
        {"http://h.example/a.m3u?token=abc123#top", "http://h.example/a.m3u?token=***#top", {"abc123"}},
        {"http://h.example/a.m3u?password=&x=1", "http://h.example/a.m3u?password=&x=1", {}},
        {"http://h.example/portal.php?mac=00:1A:79:12:34:56",
         "http://h.example/portal.php?mac=***",
         {"00:1A:79:12:34:56"}},
        // Several guides: a value ends at the comma that starts the next address.
        {"http://a.example/xmltv.php?username=u1&password=p,1,http://b.example/g.xml?token=t2",
         "http://a.example/xmltv.php?username=***&password=***,http://b.example/g.xml?token=***",
         {"u1", "p,1", "t2"}},
        // Names that merely end in a credential word are left alone.
        {"http://h.example/a?monkey=1&tokens=2", "http://h.example/a?monkey=1&tokens=2", {}},
        {"/home/me/list.m3u", "/home/me/list.m3u", {}},
        {"", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromUtf8(c.address);
        const QString masked = maskAddressCredentials(address);
        EXPECT_EQ(masked, QString::fromUtf8(c.masked));
        EXPECT_EQ(hasAddressCredentials(address), masked != address);
        EXPECT_EQ(maskAddressCredentials(masked), masked);
        EXPECT_FALSE(hasAddressCredentials(masked));
        EXPECT_EQ(addressCredentials(address), c.secrets);
        EXPECT_TRUE(addressCredentials(masked).isEmpty());
    }
}
