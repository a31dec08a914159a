/*
 * Checks the codec that turns what a route is given, such as a category, an item, a list filter or
 * a text, into a map and back. encode() and decode() work on the variant itself, toPlain() and
 * fromPlain() on JSON, toVariant() and fromVariant() on what QML screens exchange. Categories and
 * plain filters carry their type under __route, while an item is known by its fields.
 */
#include "app/route_extra_codec.h"

#include <QJSEngine>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Fields not set here keep their defaults, which is why the encoded map is expected to have no
// isAdult key.
IptvCategory category() {
    IptvCategory c;
    c.id = QStringLiteral("12");
    c.name = QStringLiteral("Films");
    c.kind = IptvCategoryKind::vod;
    c.sourceId = QStringLiteral("s1");
    return c;
}

// Wraps both in arguments without keys to use the equality of CatalogCategoryArgs, so it compares
// just what that operator compares.
bool sameCategory(const IptvCategory &a, const IptvCategory &b) {
    return CatalogCategoryArgs{a, std::nullopt} == CatalogCategoryArgs{b, std::nullopt};
}

} // namespace

TEST(RouteExtraCodec, CategoryEncodesTaggedFirstAndDecodesBack) {
    const RouteExtra encoded = KivoRouteExtraCodec::encode(category());
    const Json &map = std::get<Json>(encoded);
    EXPECT_EQ(map.begin().key(), "__route");
    EXPECT_EQ(map["__route"], "IptvCategory");
    EXPECT_EQ(map["id"], "12");
    EXPECT_EQ(map["sourceId"], "s1");
    EXPECT_FALSE(map.contains("isAdult"));

    const RouteExtra decoded = KivoRouteExtraCodec::decode(encoded);
    ASSERT_TRUE(std::holds_alternative<IptvCategory>(decoded));
    EXPECT_TRUE(sameCategory(std::get<IptvCategory>(decoded), category()));
}

TEST(RouteExtraCodec, CategoryArgsRoundTripWithAndWithoutKeys) {
    const CatalogCategoryArgs bare{category(), std::nullopt};
    const Json bareMap = std::get<Json>(KivoRouteExtraCodec::encode(bare));
    EXPECT_EQ(bareMap["__route"], "CatalogCategoryArgs");
    // Missing keys are left out of the map rather than written as an empty list, so they come back
    // as no value and not as a list of none.
    EXPECT_FALSE(bareMap.contains("sourceKeys"));
    const RouteExtra back = KivoRouteExtraCodec::decode(bareMap);
    ASSERT_TRUE(std::holds_alternative<CatalogCategoryArgs>(back));
    EXPECT_EQ(std::get<CatalogCategoryArgs>(back), bare);
    EXPECT_FALSE(std::get<CatalogCategoryArgs>(back).sourceKeys);

    const CatalogCategoryArgs keyed{category(), QStringList{QStringLiteral("a"), QStringLiteral("b")}};
    EXPECT_EQ(std::get<CatalogCategoryArgs>(KivoRouteExtraCodec::decode(KivoRouteExtraCodec::encode(keyed))),
              keyed);

    // Keys that are not texts are read in their text form, duplicates once.
    Json loose = bareMap;
    loose["sourceKeys"] = Json::array({"a", 7, "a"});
    // The 7 becomes the text "7" and the second "a" is dropped, with the order of first appearance
    // kept. An optional without a value would not equal the list.
    EXPECT_EQ(std::get<CatalogCategoryArgs>(KivoRouteExtraCodec::decode(loose)).sourceKeys,
              (QStringList{QStringLiteral("a"), QStringLiteral("7")}));
}

TEST(RouteExtraCodec, ItemsAndPassThroughs) {
    MediaItem item(QStringLiteral("m1"), QStringLiteral("Movie"), QStringLiteral("http://x/1"),
                   MediaKind::vod, MediaOrigin::url);
    const Json itemMap = std::get<Json>(KivoRouteExtraCodec::encode(item));
    EXPECT_FALSE(itemMap.contains("__route"));
    const RouteExtra backItem = KivoRouteExtraCodec::decode(itemMap);
    ASSERT_TRUE(std::holds_alternative<MediaItem>(backItem));
    EXPECT_EQ(std::get<MediaItem>(backItem).id, u"m1");
    EXPECT_EQ(std::get<MediaItem>(backItem).playUrl, u"http://x/1");

    // None, a list filter and a text pass unchanged both ways.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(KivoRouteExtraCodec::encode(std::monostate{})));
    EXPECT_EQ(std::get<MyListSourceFilter>(KivoRouteExtraCodec::encode(MyListSourceFilter::trakt)),
              MyListSourceFilter::trakt);
    EXPECT_EQ(std::get<QString>(KivoRouteExtraCodec::decode(QStringLiteral("x"))), u"x");

    // Maps that read as nothing are handed on unchanged, never an error.
    const Json unreadable[] = {
        Json{{"__route", "CatalogCategoryArgs"}},                // category without a kind
        Json{{"__route", "IptvCategory"}, {"kind", "nonsense"}}, // unknown kind
        Json{{"id", "  "}, {"title", "T"}},                      // blank id
        Json{{"foo", 1}},
    };
    // The third map looks like an item, but an id of two spaces counts as none. In each case the
    // whole map comes back, so equality also shows that nothing was dropped.
    for (const Json &map : unreadable) {
        const RouteExtra out = KivoRouteExtraCodec::decode(map);
        ASSERT_TRUE(std::holds_alternative<Json>(out)) << map.dump();
        EXPECT_EQ(std::get<Json>(out), map);
    }
}

TEST(RouteExtraCodec, PlainFormKeepsTheListFilter) {
    // encode() leaves the filter as it is, but JSON has no such type, so the plain form writes it
    // as a tagged map.
    const Json plain = KivoRouteExtraCodec::toPlain(MyListSourceFilter::simklPlan);
    EXPECT_EQ(plain["__route"], "MyListSourceFilter");
    EXPECT_EQ(std::get<MyListSourceFilter>(KivoRouteExtraCodec::fromPlain(plain)),
              MyListSourceFilter::simklPlan);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(KivoRouteExtraCodec::fromPlain(nullptr)));
    EXPECT_TRUE(std::holds_alternative<IptvCategory>(
        KivoRouteExtraCodec::fromPlain(KivoRouteExtraCodec::toPlain(category()))));

    // Screens hand JS objects over as maps.
    const QVariantMap fromQml{{QStringLiteral("id"), 5}, {QStringLiteral("title"), QStringLiteral("T")}};
    // The number 5 is read as the text id "5", and an id with a title is enough for an item.
    const RouteExtra viaVariant = KivoRouteExtraCodec::fromVariant(fromQml);
    ASSERT_TRUE(std::holds_alternative<MediaItem>(viaVariant));
    EXPECT_EQ(std::get<MediaItem>(viaVariant).id, u"5");
    const QVariant back = KivoRouteExtraCodec::toVariant(viaVariant);
    EXPECT_EQ(back.toMap().value(QStringLiteral("id")).toString(), u"5");
    // The list filter a page received comes back from its map.
    const RouteExtra filter =
        KivoRouteExtraCodec::fromVariant(KivoRouteExtraCodec::toVariant(MyListSourceFilter::simklWatching));
    ASSERT_TRUE(std::holds_alternative<MyListSourceFilter>(filter));
    EXPECT_EQ(std::get<MyListSourceFilter>(filter), MyListSourceFilter::simklWatching);

    // A JS object bound to a var property arrives as a QJSValue.
    QJSEngine js;
    // The object belongs to the engine, so js must live until it is decoded. fromValue() keeps it
    // wrapped as a QJSValue instead of turning it into a map, and fromVariant() has to unwrap it.
    const QJSValue object = js.toScriptValue(back);
    const RouteExtra viaScript = KivoRouteExtraCodec::fromVariant(QVariant::fromValue(object));
    ASSERT_TRUE(std::holds_alternative<MediaItem>(viaScript));
    EXPECT_EQ(std::get<MediaItem>(viaScript).id, u"5");
    EXPECT_EQ(std::get<MediaItem>(viaScript).title, u"T");
}
