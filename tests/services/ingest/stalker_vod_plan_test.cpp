/*
 * Checks that fetching the on-demand catalogue of a Stalker portal yields one plan of film and
 * series rows, or fails as a whole. A fake portal answers the client, so the outcome is judged
 * both by the returned plan and by the requests the portal recorded. The fixture fixes the
 * categories; both tests add their own answers for the list pages before they start the fetch.
 */
#include "services/ingest/stalker_vod_plan.h"

#include "core/errors.h"
#include "services/database/vod_catalog_rows.h"
#include "services/iptv/stalker_client.h"
#include "services/network/platform_http_client.h"

#include "../iptv/fake_stalker_portal.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

class StalkerVodPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.serverUrl = portal.portalUrl();
        source.username = QStringLiteral("00:1A:79:00:00:42");
        // A request of type vod gets categories 5 and 6, another type gets only 7, so below the
        // category number alone tells films from series.
        portal.onAction("get_categories", [](const RecordedRequest &req) {
            if (portalParam(req, "type") == "vod")
                return FakeResponse::json(R"({"js":[{"id":"5","title":"Films"},{"id":"6","title":"Action"}]})");
            return FakeResponse::json(R"({"js":[{"id":"7","title":"Shows"}]})");
        });
    }

    FakeStalkerPortal portal;
    ManualClock clock;
    // Members are built in the order they are declared, so clock has to stay above client, whose
    // initialiser uses it.
    StalkerClient client{createPlatformHttpClient(), clock};
    IptvSource source{QStringLiteral("src"), QStringLiteral("My portal"), IptvSourceType::stalker, DateTime()};
};

QStringList rowIds(const VodIngestPlan &plan) {
    QStringList ids;
    for (const PackedRow &row : plan.rows)
        ids.append(row.text(VodColumns::id));
    return ids;
}

} // namespace

TEST_F(StalkerVodPlanTest, FilmsThenSeriesCategoryByCategoryWithTheFilmsGrouped) {
    portal.onAction("get_ordered_list", [](const RecordedRequest &req) {
        const QString category = portalParam(req, "category");
        // Three entries come back, but the one with an empty id must not become a row.
        if (category == "5")
            return FakeResponse::json(R"({"js":{"total_items":2,"data":[
                {"id":"1","name":"Heat","year":"1995"},{"id":"","name":"no id"},{"id":"2","name":"Alien"}]}})");
        if (category == "6")
            return FakeResponse::json(R"({"js":{"total_items":1,"data":[{"id":"3","name":"Heat","year":"1995"}]}})");
        return FakeResponse::json(R"({"js":{"total_items":1,"data":[{"id":"9","name":"Lost"}]}})");
    });

    const VodIngestPlan plan = runTask(fetchStalkerOnDemandCatalogPlan(client, source));

    EXPECT_EQ(rowIds(plan), (QStringList{"stalker-vod-src-1", "stalker-vod-src-2", "stalker-vod-src-3",
                                         "stalker-series-src-9"}));
    // Films 1 and 3 share name and year but sit in categories 5 and 6, so the family of two forms
    // only if grouping spans categories.
    bool heatFamily = false;
    for (const auto &entry : plan.families.entries())
        heatFamily = heatFamily || entry.second.size() == 2;
    EXPECT_TRUE(heatFamily) << "the two Heat films form one family";

    QStringList lists;
    for (const RecordedRequest &req : portal.server.requests())
        if (portalParam(req, "action") == "get_ordered_list")
            lists.append(portalParam(req, "type") + "/" + portalParam(req, "category"));
    EXPECT_EQ(lists, (QStringList{"vod/5", "vod/6", "series/7"}));
}

TEST_F(StalkerVodPlanTest, AFailedPageFailsThePlan) {
    portal.onAction("get_ordered_list", [](const RecordedRequest &req) {
        // Category 5 answers normally and 6 with 503; the rows that did arrive must not come back
        // as a partial plan.
        if (portalParam(req, "category") == "6")
            return FakeResponse::withStatus(503);
        return FakeResponse::json(R"({"js":{"total_items":1,"data":[{"id":"1","name":"Heat"}]}})");
    });
    EXPECT_THROW(runTask(fetchStalkerOnDemandCatalogPlan(client, source)), UserFacingError);
}
