#include "services/iptv/live_category_helpers.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

IptvCategory cat(const char *id, const char *name, const char *source,
                 IptvCategoryKind kind = IptvCategoryKind::live) {
    return IptvCategory{QString::fromLatin1(id), QString::fromLatin1(name), kind, std::nullopt,
                        QString::fromLatin1(source), false};
}

QStringList ids(const QList<IptvCategory> &categories) {
    QStringList out;
    for (const IptvCategory &c : categories)
        out.append(c.id);
    return out;
}

TEST(LiveCategoriesToWarm, RankedNamesFirstThenListOrderAtMostThree) {
    const QList<IptvCategory> all{cat("1", "News", "a"),  cat("2", "Sport", "a"),
                                  cat("3", "Films", "a", IptvCategoryKind::vod),
                                  cat("4", "Kids", "b"),  cat("5", "Music", "a"),
                                  cat("6", "Sport", "a"), cat("7", "Docs", "a")};
    struct Case {
        QStringList ranked;
        std::optional<QSet<QString>> sources;
        QStringList expected;
    } cases[] = {
        // No ranking: list order, live only.
        {{}, std::nullopt, {"1", "2", "4"}},
        // A later category of the same name stands for the name.
        {{"Sport", "Music"}, std::nullopt, {"6", "5", "1"}},
        // Unknown names are skipped; a name never takes one twice.
        {{"Nope", "Docs", "Docs"}, QSet<QString>{"a"}, {"7", "1", "2"}},
        // Only the given sources; blank ids alone allow every source.
        {{"Kids"}, QSet<QString>{"a"}, {"1", "2", "5"}},
        {{"Kids"}, QSet<QString>{""}, {"4", "1", "2"}},
        {{}, QSet<QString>{"c"}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(liveCategoriesToWarm(all, c.ranked, c.sources)), c.expected) << c.ranked.join(',').toStdString();
}

TEST(CleanIptvDisplayName, StripsFramesRunsAndBracketsButNeverEmptiesTheName) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"== Sports ==", "Sports"},
        {"#####News#####", "News"},
        {"[UK]", "UK"},
        {"()", "()"},
        {"---", "---"},
        {"  ** ## Movies ## **  ", "Movies"},
        {"--- FR | Cinema", "FR | Cinema"},
        {"Kids ~~~", "Kids"},
        {"{[(Docs)]}", "Docs"},
        {"((((Deep))))", "(Deep)"},
        {"[ ]", "[ ]"},
        {"Music   &\tRadio", "Music & Radio"},
        {"Plain", "Plain"},
        {"==ab=", "ab="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanIptvDisplayName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(cleanIptvDisplayName(QStringLiteral("   ")), u"   ");
    EXPECT_EQ(cleanIptvDisplayName(QString()), QString());
}

} // namespace
