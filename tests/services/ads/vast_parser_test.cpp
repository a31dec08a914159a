/*
 * Feeds hand-written VAST and VMAP responses to parseVastXml and checks the records, flags and URL
 * lists that come back. Small builders supply the XML around a fragment, so a test spells out just
 * the part it is about; larger tests loop over tables of input and expected result. An InLine ad's
 * data is expected on its own VastLinearAd, a Wrapper's on the document, and a VMAP break's on its
 * ad break. The time and skip offset parsers are also called directly, and the last tests bound
 * nesting depth and counted work.
 */
#include "services/ads/vast_parser.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// The three-argument arg() replaces all markers in one pass, so a percent sign or marker inside a
// caller's fragment is left as it is. linearBody lands inside the Linear and inLineExtra beside
// Impression and Error, before the fixed Creatives. There is no Duration unless the caller puts
// one in linearBody, and the Impression and Error URLs are fixed because several tests compare
// against them.
QString inlineAd(const QString &linearBody, const QString &inLineExtra = {}, const QString &adAttributes = {}) {
    return QStringLiteral("<Ad %1><InLine><AdSystem>t</AdSystem><Impression>https://px.test/imp</Impression>"
                          "<Error>https://px.test/err?c=[ERRORCODE]</Error>%2<Creatives><Creative><Linear>%3"
                          "</Linear></Creative></Creatives></InLine></Ad>")
        .arg(adAttributes, inLineExtra, linearBody);
}

// Gives a fragment for the inside of a Linear, not a whole ad. Pass it to inlineAd, or place it in
// a Linear written by hand.
QString mp4(const QString &url = QStringLiteral("https://cdn.test/a.mp4")) {
    return QStringLiteral("<MediaFiles><MediaFile type=\"video/mp4\" delivery=\"progressive\">%1</MediaFile>"
                          "</MediaFiles>")
        .arg(url);
}

// The XML declaration has to be the first thing in a document, so a result of this function cannot
// be nested as it stands; the VMAP test cuts the declaration off before it embeds one.
QString vast(const QString &body, const QString &version = QStringLiteral("4.2")) {
    return QStringLiteral("<?xml version=\"1.0\"?><VAST version=\"%1\">%2</VAST>").arg(version, body);
}

} // namespace

TEST(VastParserTest, InLineAdsOfEveryVersionGiveTheirLinearCreative) {
    // VAST 2 keeps tracking under the Linear, VAST 4 adds namespaces in some
    // servers' answers and the universal ad id; all read the same records.
    for (const QString &version : {QStringLiteral("2.0"), QStringLiteral("3.0"), QStringLiteral("4.0"),
                                  QStringLiteral("4.1"), QStringLiteral("4.2")}) {
        // The fragment mixes good values with ones that must be cleaned or dropped: padded URLs
        // and names, an event in another case, a tracking text that is no URL, an event without a
        // name and a blank Category. The same expectations then hold for each version, so nothing
        // here may depend on the version attribute.
        const QString xml = vast(
            inlineAd(QStringLiteral("<Duration>00:00:30.5</Duration>") + mp4() +
                         QStringLiteral("<TrackingEvents><Tracking event=\"start\">https://px.test/start</Tracking>"
                                        "<Tracking event=\"firstQuartile\">https://px.test/q1a</Tracking>"
                                        "<Tracking event=\"FIRSTQUARTILE\"> https://px.test/q1b </Tracking>"
                                        "<Tracking event=\"complete\">not a url</Tracking>"
                                        "<Tracking event=\"\">https://px.test/none</Tracking>"
                                        "</TrackingEvents><VideoClicks><ClickThrough><![CDATA[ https://adv.test/ ]]>"
                                        "</ClickThrough><ClickTracking>https://px.test/click</ClickTracking>"
                                        "</VideoClicks>"),
                     QStringLiteral("<Category authority=\"iab\"> IAB1 </Category><Category> </Category>"
                                    "<UniversalAdId idRegistry=\" ad-id.org \">CNPA0484000H</UniversalAdId>"),
                     QStringLiteral("id=\"a1\"")),
            version);
        const VastDocument doc = parseVastXml(xml);
        SCOPED_TRACE(version.toStdString());
        // ASSERT rather than EXPECT, because the next lines index linearAds[0] and a failed ASSERT
        // leaves the test before that read.
        ASSERT_EQ(doc.linearAds.size(), 1);
        EXPECT_FALSE(doc.empty || doc.malformed || doc.unplayableLinear);
        const VastLinearAd &ad = doc.linearAds[0];
        EXPECT_EQ(ad.mediaUrl, "https://cdn.test/a.mp4");
        EXPECT_EQ(ad.mediaMime, "video/mp4");
        // 00:00:30.5 is 30 seconds and a fraction of 0.5, so 30,000 + 500 ms.
        EXPECT_EQ(ad.duration, 30500ms);
        EXPECT_EQ(ad.skipOffset, std::nullopt);
        EXPECT_EQ(ad.clickThrough, "https://adv.test/");
        EXPECT_EQ(ad.impressions, QStringList{"https://px.test/imp"});
        EXPECT_EQ(ad.clickTrackings, QStringList{"https://px.test/click"});
        EXPECT_EQ(ad.errorUrls, QStringList{"https://px.test/err?c=[ERRORCODE]"});
        EXPECT_EQ(ad.tracking.urls("start"), QStringList{"https://px.test/start"});
        // Event names are looked up in lower case. firstQuartile and FIRSTQUARTILE share one
        // entry, which keeps both URLs in document order, the second one trimmed.
        EXPECT_EQ(ad.tracking.urls("firstquartile"), (QStringList{"https://px.test/q1a", "https://px.test/q1b"}));
        EXPECT_FALSE(ad.tracking.contains("complete"));
        // Four event names went in, counted without regard to case, and two entries remain. The
        // text that is no URL leaves no entry for complete, and the Tracking with an empty event
        // name is dropped although its URL is good.
        EXPECT_EQ(ad.tracking.entries().size(), 2);
        EXPECT_EQ(ad.categories, QStringList{"IAB1"});
        // The registry is trimmed and joined to the id with one space.
        EXPECT_EQ(ad.universalAdId, "ad-id.org CNPA0484000H");
        EXPECT_FALSE(ad.blocked);
        EXPECT_TRUE(doc.wrapperTagUrls.isEmpty());
        // An InLine ad keeps its impressions to itself. The document's own list is filled from
        // wrappers, as the wrapper test below shows.
        EXPECT_TRUE(doc.impressions.isEmpty());
    }
    // Prefixed and lower-case names are the same names.
    const VastDocument prefixed = parseVastXml(QStringLiteral(
        "<v:VAST xmlns:v=\"urn:x\"><v:Ad><v:InLine><v:Creatives><v:Creative><v:linear><v:Duration>5</v:Duration>"
        "<v:mediafiles><v:mediafile type=\"video/mp4\">https://cdn.test/p.mp4</v:mediafile></v:mediafiles>"
        "</v:linear></v:Creative></v:Creatives></v:InLine></v:Ad></v:VAST>"));
    ASSERT_EQ(prefixed.linearAds.size(), 1);
    EXPECT_EQ(prefixed.linearAds[0].mediaUrl, "https://cdn.test/p.mp4");
    EXPECT_EQ(prefixed.linearAds[0].duration, 5000ms);
}

// Five Ads go in and three come out. The order is that of the sequence numbers, not of the
// document: the ad with sequence "x" is fourth in the text but comes first, because an unreadable
// number sorts ahead of 1. The NonLinear ad and the Ad with neither InLine nor Wrapper are passed
// over, and they do not set unplayableLinear, which is for a Linear that is there but cannot be
// played.
TEST(VastParserTest, PodsFollowTheirSequenceAndSkipAdsWithoutALinear) {
    const QString xml = vast(inlineAd(mp4("https://cdn.test/two.mp4"), {}, "sequence=\"2\"") +
                             inlineAd(mp4("https://cdn.test/one.mp4"), {}, "sequence=\"1\"") +
                             QStringLiteral("<Ad><InLine><Creatives><Creative><NonLinearAds><NonLinear/>"
                                            "</NonLinearAds></Creative></Creatives></InLine></Ad>") +
                             inlineAd(mp4("https://cdn.test/none.mp4"), {}, "sequence=\"x\"") +
                             QStringLiteral("<Ad><Other/></Ad>"));
    const VastDocument doc = parseVastXml(xml);
    ASSERT_EQ(doc.linearAds.size(), 3);
    EXPECT_EQ(doc.linearAds[0].mediaUrl, "https://cdn.test/none.mp4");
    EXPECT_EQ(doc.linearAds[1].mediaUrl, "https://cdn.test/one.mp4");
    EXPECT_EQ(doc.linearAds[2].mediaUrl, "https://cdn.test/two.mp4");
    EXPECT_FALSE(doc.unplayableLinear);
}

TEST(VastParserTest, MediaFileChoiceScoresTypeDeliveryWidthAndBitrate) {
    // In row order: a progressive MP4 of width 640 beats an HLS playlist of width 1920; at equal
    // type and width the higher bitrate wins; on a full tie the first file stays; WebM beats Ogg
    // whatever the width; a file without a type beats 3GPP and is reported as video/mp4, even with
    // a .WEBM ending; and a file with an apiFramework or an ftp URL is out of the running, which
    // leaves the QuickTime one with its type in lower case.
    const struct {
        const char *files;
        const char *url;
        const char *mime;
    } cases[] = {
        {R"(<MediaFile type="application/x-mpegURL" width="1920">https://c.test/a.m3u8</MediaFile>
            <MediaFile type="video/mp4" delivery="progressive" width="640">https://c.test/b.mp4</MediaFile>)",
         "https://c.test/b.mp4", "video/mp4"},
        {R"(<MediaFile type="video/mp4" width="1280" bitrate="800">https://c.test/800</MediaFile>
            <MediaFile type="video/mp4" width="1280" bitrate="1500">https://c.test/1500</MediaFile>)",
         "https://c.test/1500", "video/mp4"},
        {R"(<MediaFile type="video/mp4">https://c.test/first</MediaFile>
            <MediaFile type="video/mp4">https://c.test/second</MediaFile>)",
         "https://c.test/first", "video/mp4"},
        {R"(<MediaFile type="video/webm">https://c.test/w</MediaFile>
            <MediaFile type="video/ogg" width="4000">https://c.test/o</MediaFile>)",
         "https://c.test/w", "video/webm"},
        {R"(<MediaFile>https://c.test/clip.WEBM</MediaFile><MediaFile type="video/3gpp">https://c.test/g</MediaFile>)",
         "https://c.test/clip.WEBM", "video/mp4"},
        {R"(<MediaFile type="video/mp4" apiFramework="VPAID">https://c.test/v.mp4</MediaFile>
            <MediaFile type="Video/MP4">ftp://c.test/f.mp4</MediaFile>
            <MediaFile type="VIDEO/QuickTime">https://c.test/q</MediaFile>)",
         "https://c.test/q", "video/quicktime"},
    };
    // The row's own XML is streamed into each check, since the loop index would not show in a
    // failure message.
    for (const auto &c : cases) {
        const VastDocument doc = parseVastXml(
            vast(inlineAd(QStringLiteral("<MediaFiles>%1</MediaFiles>").arg(QString::fromUtf8(c.files)))));
        ASSERT_EQ(doc.linearAds.size(), 1) << c.files;
        EXPECT_EQ(doc.linearAds[0].mediaUrl, c.url) << c.files;
        EXPECT_EQ(doc.linearAds[0].mediaMime, c.mime) << c.files;
    }
}

// The ad is dropped, yet its Error URL moves up to the document, so the failure can still be
// reported after the ad itself is gone. The document does not count as empty, because it did hold
// an ad.
TEST(VastParserTest, ALinearWithoutUsableMediaMarksTheDocument) {
    // interactive tells why nothing could be played. A media file with an apiFramework sets it,
    // also for a padded name on an MP4, and so does an InteractiveCreativeFile. A plain file whose
    // URL is bad does not. The third row puts that element in a second Creatives next to the one
    // inlineAd writes, so it must be found outside the Creative that holds the Linear.
    const struct {
        const char *linear;
        const char *extra;
        bool interactive;
    } cases[] = {
        {R"(<MediaFiles><MediaFile type="application/javascript" apiFramework="VPAID">https://c.test/v.js</MediaFile></MediaFiles>)",
         "", true},
        {R"(<MediaFiles><MediaFile type="video/mp4">not a url</MediaFile></MediaFiles>)", "", false},
        {R"(<MediaFiles><MediaFile type="video/mp4"> </MediaFile></MediaFiles>)",
         "<Creatives><Creative><InteractiveCreativeFile>https://c.test/i.js</InteractiveCreativeFile></Creative></Creatives>",
         true},
        {R"(<MediaFiles><MediaFile type="video/mp4" apiFramework=" omid ">https://c.test/m.mp4</MediaFile></MediaFiles>)", "", true},
    };
    for (const auto &c : cases) {
        const VastDocument doc =
            parseVastXml(vast(inlineAd(QString::fromUtf8(c.linear), QString::fromUtf8(c.extra))));
        EXPECT_TRUE(doc.linearAds.isEmpty()) << c.linear;
        EXPECT_TRUE(doc.unplayableLinear) << c.linear;
        EXPECT_EQ(doc.interactiveLinear, c.interactive) << c.linear;
        EXPECT_EQ(doc.errorUrls, QStringList{"https://px.test/err?c=[ERRORCODE]"}) << c.linear;
        EXPECT_FALSE(doc.empty);
    }
    // An InLine of companions only is skipped without marks.
    const VastDocument companionsOnly = parseVastXml(vast(QStringLiteral(
        "<Ad><InLine><Error>https://px.test/e</Error><Creatives><Creative><CompanionAds><Companion>"
        "<StaticResource>https://c.test/c.png</StaticResource></Companion></CompanionAds></Creative>"
        "</Creatives></InLine></Ad>")));
    EXPECT_TRUE(companionsOnly.linearAds.isEmpty());
    EXPECT_FALSE(companionsOnly.unplayableLinear);
    // Unlike the rows above, this ad's Error URL is not carried over: having no Linear at all is
    // no failure.
    EXPECT_TRUE(companionsOnly.errorUrls.isEmpty());
}

TEST(VastParserTest, IconsCompanionsCaptionsViewabilityAndVerifications) {
    // The first icon carries nearly all fields, the second has an IFrameResource and no image, and
    // the third has an image but a blank program. Of the captions, one has a language, one has no
    // usable URL and one has no language.
    const QString linear = mp4() + QStringLiteral(
        "<Icons><Icon program=\" AdChoices \" width=\"60\" height=\"x\" xPosition=\"left\" offset=\"00:00:02\" "
        "duration=\"3\"><StaticResource creativeType=\"image/png\">https://c.test/i.png</StaticResource>"
        "<IconClicks><IconClickThrough>https://adv.test/why</IconClickThrough>"
        "<IconClickTracking>https://px.test/ict</IconClickTracking></IconClicks>"
        "<IconViewTracking>https://px.test/ivt</IconViewTracking></Icon>"
        "<Icon program=\"x\"><IFrameResource>https://c.test/frame</IFrameResource></Icon>"
        "<Icon program=\"\"><StaticResource>https://c.test/j.png</StaticResource></Icon></Icons>"
        "<ClosedCaptionFiles><ClosedCaptionFile language=\"en\">https://c.test/en.vtt</ClosedCaptionFile>"
        "<ClosedCaptionFile>nope</ClosedCaptionFile><ClosedCaptionFile>https://c.test/x.vtt</ClosedCaptionFile>"
        "</ClosedCaptionFiles>");
    // Holds a second ViewableImpression, a Verification with nothing in it, a companion without an
    // image and padded or upper-case attribute values, each of which has its own expectation
    // below.
    const QString extra = QStringLiteral(
        "<ViewableImpression><Viewable>https://px.test/v</Viewable><NotViewable>https://px.test/nv</NotViewable>"
        "<ViewUndetermined>https://px.test/vu</ViewUndetermined></ViewableImpression>"
        "<ViewableImpression><Viewable>https://px.test/second</Viewable></ViewableImpression>"
        "<AdVerifications><Verification vendor=\"v\"><JavaScriptResource>https://c.test/v.js</JavaScriptResource>"
        "<TrackingEvents><Tracking event=\" verificationNotExecuted \">https://px.test/vne?r=[REASON]</Tracking>"
        "<Tracking event=\"other\">https://px.test/other</Tracking></TrackingEvents></Verification>"
        "<Verification/></AdVerifications>"
        "<Creatives><Creative><CompanionAds required=\" ALL \"><Companion width=\"300\" height=\"250\">"
        "<StaticResource>https://c.test/c.png</StaticResource>"
        "<CompanionClickThrough>https://adv.test/c</CompanionClickThrough>"
        "<CompanionClickTracking>https://px.test/cct</CompanionClickTracking>"
        "<TrackingEvents><Tracking event=\"creativeView\">https://px.test/cv</Tracking></TrackingEvents>"
        "</Companion><Companion><HTMLResource>x</HTMLResource></Companion></CompanionAds></Creative></Creatives>");
    const VastDocument doc = parseVastXml(vast(inlineAd(linear, extra)));
    ASSERT_EQ(doc.linearAds.size(), 1);
    const VastLinearAd &ad = doc.linearAds[0];

    // The icon without a StaticResource is left out, so index 1 is the third Icon of the XML.
    ASSERT_EQ(ad.icons.size(), 2);
    const VastIcon &icon = ad.icons[0];
    EXPECT_EQ(icon.imageUrl, "https://c.test/i.png");
    EXPECT_EQ(icon.program, "AdChoices");
    EXPECT_EQ(icon.width, 60);
    // A size that is not a number is treated as missing and does not cost the icon.
    EXPECT_EQ(icon.height, std::nullopt);
    EXPECT_EQ(icon.xPosition, "left");
    // The XML gives no yPosition, so this is the default; the default for xPosition, right, is
    // checked on the other icon.
    EXPECT_EQ(icon.yPosition, "top");
    EXPECT_EQ(icon.offset, 2000ms);
    // Icon times take both forms that parseVastTime reads: the clock form 00:00:02 for the offset
    // and plain seconds, 3, for the duration.
    EXPECT_EQ(icon.duration, 3000ms);
    EXPECT_EQ(icon.clickThrough, "https://adv.test/why");
    EXPECT_EQ(icon.clickTrackings, QStringList{"https://px.test/ict"});
    EXPECT_EQ(icon.viewTrackings, QStringList{"https://px.test/ivt"});
    // A blank program counts as no program rather than as an empty name.
    EXPECT_EQ(ad.icons[1].program, std::nullopt);
    EXPECT_EQ(ad.icons[1].xPosition, "right");

    ASSERT_EQ(ad.companions.size(), 2);
    EXPECT_EQ(ad.companions[0].imageUrl, "https://c.test/c.png");
    EXPECT_EQ(ad.companions[0].width, 300);
    EXPECT_EQ(ad.companions[0].height, 250);
    EXPECT_EQ(ad.companions[0].clickThrough, "https://adv.test/c");
    EXPECT_EQ(ad.companions[0].clickTrackings, QStringList{"https://px.test/cct"});
    EXPECT_EQ(ad.companions[0].creativeViewTrackings, QStringList{"https://px.test/cv"});
    // The attribute sits on CompanionAds, not on the Companion, and is copied to the record
    // trimmed and in lower case.
    EXPECT_EQ(ad.companions[0].required, "all");
    EXPECT_EQ(ad.companions[1].imageUrl, std::nullopt);
    // One companion with an image is enough to keep this flag off, even though required is "all"
    // and the second companion has none. The case at the end of this test, with no image at all,
    // turns it on.
    EXPECT_FALSE(ad.requiredCompanionMissing);

    // The caption whose text is no URL is dropped, and a missing language stays nullopt.
    EXPECT_EQ(ad.captions, (QList<VastCaption>{{"https://c.test/en.vtt", QStringLiteral("en")},
                                               {"https://c.test/x.vtt", std::nullopt}}));
    // Just the first ViewableImpression is read; the URL in the second one must not show up here.
    EXPECT_EQ(ad.viewability.viewable, QStringList{"https://px.test/v"});
    EXPECT_EQ(ad.viewability.notViewable, QStringList{"https://px.test/nv"});
    EXPECT_EQ(ad.viewability.viewUndetermined, QStringList{"https://px.test/vu"});
    // The empty Verification still gets a record, so the count matches the XML. From the first
    // one, the verificationNotExecuted URL is taken and the other event is not.
    ASSERT_EQ(ad.verifications.size(), 2);
    EXPECT_EQ(ad.verifications[0].notExecutedUrls, QStringList{"https://px.test/vne?r=[REASON]"});
    EXPECT_TRUE(ad.verifications[1].notExecutedUrls.isEmpty());

    // Required companions of which none has an image.
    const VastDocument missing = parseVastXml(vast(inlineAd(
        mp4(), QStringLiteral("<Creatives><Creative><CompanionAds required=\"any\"><Companion>"
                              "<HTMLResource>x</HTMLResource></Companion></CompanionAds></Creative></Creatives>"))));
    ASSERT_EQ(missing.linearAds.size(), 1);
    EXPECT_TRUE(missing.linearAds[0].requiredCompanionMissing);
}

TEST(VastParserTest, ProgressCuesGroupByOffset) {
    // Five Tracking elements become four cues. The two at 00:00:05 merge although another one
    // stands between them and one spells the event "Progress".
    const VastDocument doc = parseVastXml(vast(inlineAd(
        mp4() + QStringLiteral("<TrackingEvents>"
                               "<Tracking event=\"progress\" offset=\"00:00:05\">https://px.test/p5a</Tracking>"
                               "<Tracking event=\"progress\" offset=\" 10% \">https://px.test/p10</Tracking>"
                               "<Tracking event=\"Progress\" offset=\"00:00:05\">https://px.test/p5b</Tracking>"
                               "<Tracking event=\"progress\" offset=\"soon\">https://px.test/bad</Tracking>"
                               "<Tracking event=\"progress\">https://px.test/none</Tracking>"
                               "</TrackingEvents>"))));
    ASSERT_EQ(doc.linearAds.size(), 1);
    const QList<VastProgressCue> &cues = doc.linearAds[0].progressCues;
    // Cues keep the order in which their offset first appeared. The unreadable offset "soon" and
    // the missing one both end up with neither time nor percent, yet they stay two cues, so
    // comparing the parsed values alone would group them wrongly.
    ASSERT_EQ(cues.size(), 4);
    EXPECT_EQ(cues[0], (VastProgressCue{{"https://px.test/p5a", "https://px.test/p5b"}, 5000ms, std::nullopt}));
    EXPECT_EQ(cues[1], (VastProgressCue{{"https://px.test/p10"}, std::nullopt, 10.0}));
    EXPECT_EQ(cues[2], (VastProgressCue{{"https://px.test/bad"}, std::nullopt, std::nullopt}));
    EXPECT_EQ(cues[3], (VastProgressCue{{"https://px.test/none"}, std::nullopt, std::nullopt}));
    // Progress URLs live in the cues alone. If they were also in tracking, a caller that fires
    // both would send them twice.
    EXPECT_FALSE(doc.linearAds[0].tracking.contains("progress"));
}

TEST(VastParserTest, WrappersContributeToTheDocumentAndTheirHints) {
    const QString wrapper1 = QStringLiteral(
        "<Ad><Wrapper followAdditionalWrappers=\"false\" allowMultipleAds=\" TRUE \">"
        "<VASTAdTagURI><![CDATA[ https://ads.test/next?x=[CACHEBUSTING] ]]></VASTAdTagURI>"
        "<Impression>https://px.test/w1imp</Impression><Error>https://px.test/w1err</Error>"
        "<BlockedAdCategories> IAB1 </BlockedAdCategories><BlockedAdCategories> </BlockedAdCategories>"
        "<ViewableImpression><Viewable>https://px.test/w1v</Viewable></ViewableImpression>"
        "<AdVerifications><Verification><TrackingEvents><Tracking event=\"verificationNotExecuted\">"
        "https://px.test/w1vne</Tracking></TrackingEvents></Verification></AdVerifications>"
        "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\">https://px.test/w1start</Tracking>"
        "<Tracking event=\"progress\" offset=\"25%\">https://px.test/w1p</Tracking></TrackingEvents>"
        "<VideoClicks><ClickThrough>https://adv.test/w1</ClickThrough>"
        "<ClickTracking>https://px.test/w1click</ClickTracking></VideoClicks>"
        "<Icons><Icon program=\"AdChoices\"><StaticResource>https://c.test/w1.png</StaticResource></Icon></Icons>"
        "</Linear></Creative><Creative><CompanionAds><Companion><StaticResource>https://c.test/w1c.png"
        "</StaticResource></Companion></CompanionAds></Creative></Creatives></Wrapper></Ad>");
    // This one has a sequence and a tag URL with an unsupported scheme. Its other data must still
    // count, so a bad tag URL costs a wrapper its entry in wrapperTagUrls and nothing else.
    const QString wrapper2 = QStringLiteral(
        "<Ad sequence=\"3\"><Wrapper allowMultipleAds=\"0\" followAdditionalWrappers=\"maybe\">"
        "<VASTAdTagURI>ftp://ads.test/bad</VASTAdTagURI><Impression>https://px.test/w2imp</Impression>"
        "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"START\">https://px.test/w2start</Tracking>"
        "<Tracking event=\"complete\">https://px.test/w2complete</Tracking></TrackingEvents>"
        "<VideoClicks><ClickThrough>https://adv.test/w2</ClickThrough></VideoClicks></Linear></Creative>"
        "</Creatives><ViewableImpression><NotViewable>https://px.test/w2nv</NotViewable></ViewableImpression>"
        "</Wrapper></Ad>");
    // wrapper2 is written first on purpose. wrapper1 has no sequence and so sorts ahead of
    // sequence 3, and the lists below must show it first.
    const VastDocument doc = parseVastXml(
        QStringLiteral("<VAST version=\"3.0\"><Error>https://px.test/root</Error>%1%2</VAST>").arg(wrapper2, wrapper1));
    EXPECT_TRUE(doc.linearAds.isEmpty());
    EXPECT_EQ(doc.wrapperTagUrls, QStringList{"https://ads.test/next?x=[CACHEBUSTING]"});
    EXPECT_EQ(doc.impressions, (QStringList{"https://px.test/w1imp", "https://px.test/w2imp"}));
    // The root Error comes ahead of those of the wrappers. wrapper2 has none of its own.
    EXPECT_EQ(doc.errorUrls, (QStringList{"https://px.test/root", "https://px.test/w1err"}));
    EXPECT_EQ(doc.clickTrackings, QStringList{"https://px.test/w1click"});
    EXPECT_EQ(doc.tracking.urls("start"), (QStringList{"https://px.test/w1start", "https://px.test/w2start"}));
    EXPECT_EQ(doc.tracking.urls("complete"), QStringList{"https://px.test/w2complete"});
    // A wrapper's verificationNotExecuted URLs are expected in the document's tracking under the
    // lower-case name, in addition to the record in doc.verifications.
    EXPECT_EQ(doc.tracking.urls("verificationnotexecuted"), QStringList{"https://px.test/w1vne"});
    ASSERT_EQ(doc.progressCues.size(), 1);
    EXPECT_EQ(doc.progressCues[0].offsetPercent, 25.0);
    EXPECT_EQ(doc.viewability.viewable, QStringList{"https://px.test/w1v"});
    EXPECT_EQ(doc.viewability.notViewable, QStringList{"https://px.test/w2nv"});
    ASSERT_EQ(doc.icons.size(), 1);
    EXPECT_EQ(doc.icons[0].program, "AdChoices");
    ASSERT_EQ(doc.companions.size(), 1);
    ASSERT_EQ(doc.verifications.size(), 1);
    EXPECT_EQ(doc.hints.blockedCategories, QStringList{"IAB1"});
    // Where both wrappers name a ClickThrough, the first in pod order stays.
    EXPECT_EQ(doc.hints.clickThrough, "https://adv.test/w1");
    // Pod order: the first wrapper says false and true, the second keeps the
    // first value ("maybe") and turns multiple ads off.
    EXPECT_FALSE(doc.hints.followAdditionalWrappers);
    EXPECT_FALSE(doc.hints.allowMultipleAds);
    EXPECT_FALSE(doc.empty);
}

TEST(VastParserTest, EmptyMalformedAndHostileDocuments) {
    EXPECT_TRUE(parseVastXml(QStringLiteral("  \n ")).empty);
    const VastDocument noAds = parseVastXml(QStringLiteral(
        "<VAST version=\"4.0\"><Error>https://px.test/e?c=[ERRORCODE]</Error><Error>nope</Error></VAST>"));
    // A VAST without any Ad is empty but well-formed. Its root Error URLs are still read, and the
    // one that is no URL is dropped.
    EXPECT_TRUE(noAds.empty);
    EXPECT_FALSE(noAds.malformed);
    EXPECT_EQ(noAds.errorUrls, QStringList{"https://px.test/e?c=[ERRORCODE]"});

    const QString full = vast(inlineAd(QStringLiteral("<Duration>00:00:10</Duration>") + mp4()));
    // Makes sure the uncut text reads, so that the failures below come from the cut and not from
    // the fixture.
    ASSERT_EQ(parseVastXml(full).linearAds.size(), 1);
    // The cast is needed because all values in the braced list must have one type, and size()
    // gives qsizetype. The last cut removes just three characters of the closing VAST tag, when
    // the ad has already been complete: even then nothing of it may be returned. A broken document
    // is reported as malformed, never as empty.
    for (qsizetype cut : {qsizetype(10), full.size() / 2, full.size() - 3}) {
        const VastDocument doc = parseVastXml(full.left(cut));
        EXPECT_TRUE(doc.malformed) << cut;
        EXPECT_FALSE(doc.empty);
        EXPECT_TRUE(doc.linearAds.isEmpty() && doc.errorUrls.isEmpty());
    }
    EXPECT_TRUE(parseVastXml(QStringLiteral("not xml at all")).malformed);
    EXPECT_TRUE(parseVastXml(QStringLiteral("<VAST><Ad></VAST>")).malformed);

    // Declared entities are never expanded: the exponential one and a plain
    // one make the document unreadable; the predefined ones still read.
    const QString laughs = QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE VAST [<!ENTITY lol \"lol\">"
        "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
        "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
        "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
        "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
        "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
        "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
        "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
        "<VAST><Error>https://px.test/&lol9;</Error></VAST>");
    const VastDocument bomb = parseVastXml(laughs);
    EXPECT_TRUE(bomb.malformed);
    EXPECT_TRUE(bomb.errorUrls.isEmpty());
    EXPECT_TRUE(parseVastXml(QStringLiteral("<!DOCTYPE VAST [<!ENTITY host \"px.test\">]>"
                                            "<VAST><Error>https://&host;/e</Error></VAST>"))
                    .malformed);
    // Naming an external DTD does not make a document malformed, and the predefined &amp; still
    // turns into a plain ampersand in the URL.
    const VastDocument external = parseVastXml(QStringLiteral(
        "<!DOCTYPE VAST SYSTEM \"http://127.0.0.1:1/vast.dtd\"><VAST><Error>https://px.test/e?a=1&amp;b=2</Error>"
        "</VAST>"));
    EXPECT_FALSE(external.malformed);
    EXPECT_EQ(external.errorUrls, QStringList{"https://px.test/e?a=1&b=2"});
    // Declaring an entity is fine as long as nothing refers to it; the reference is what makes the
    // two documents above unreadable.
    const VastDocument unused = parseVastXml(QStringLiteral(
        "<!DOCTYPE VAST [<!ENTITY x \"y\">]><VAST><Error>https://px.test/u</Error></VAST>"));
    EXPECT_FALSE(unused.malformed);
    EXPECT_EQ(unused.errorUrls, QStringList{"https://px.test/u"});
}

TEST(VastParserTest, VmapBreaksAndTheirOffsets) {
    // Cut down to its VAST element before it is put into the VMAP, because an XML declaration
    // inside another document is not well-formed. In the template below, the percent signs of the
    // offsets are not followed by a digit, so arg() replaces the %1 and leaves them alone.
    const QString inlineVast = vast(inlineAd(mp4()));
    const QString xml = QStringLiteral(
        "<vmap:VMAP xmlns:vmap=\"http://www.iab.net/videosuite/vmap\" version=\"1.0\">"
        "<vmap:AdBreak timeOffset=\"start\" breakType=\"linear\"><vmap:AdSource>"
        "<vmap:AdTagURI templateType=\"vast3\"><![CDATA[https://ads.test/pre]]></vmap:AdTagURI>"
        "<vmap:VASTAdData>%1</vmap:VASTAdData></vmap:AdSource></vmap:AdBreak>"
        "<vmap:AdBreak timeOffset=\" 50% \"><vmap:AdSource><vmap:AdTagURI>https://ads.test/mid</vmap:AdTagURI>"
        "</vmap:AdSource></vmap:AdBreak>"
        "<vmap:AdBreak timeOffset=\"00:10:00.500\"><vmap:AdSource><vmap:VASTAdData><VAST><Ad><Wrapper>"
        "<VASTAdTagURI>https://ads.test/wrapped</VASTAdTagURI></Wrapper></Ad></VAST></vmap:VASTAdData>"
        "</vmap:AdSource></vmap:AdBreak>"
        "<vmap:AdBreak timeOffset=\"end\"><vmap:AdSource><vmap:AdTagURI>https://ads.test/post</vmap:AdTagURI>"
        "</vmap:AdSource></vmap:AdBreak>"
        "<vmap:AdBreak timeOffset=\"25%\"><vmap:AdSource><vmap:AdTagURI>javascript:x</vmap:AdTagURI>"
        "</vmap:AdSource></vmap:AdBreak></vmap:VMAP>")
                            .arg(inlineVast.mid(inlineVast.indexOf(QLatin1String("<VAST"))));
    const VastDocument doc = parseVastXml(xml);
    // Ads and wrapper tags found inside a break stay with that break and must not also appear at
    // the top level, where they would lose their offset.
    EXPECT_TRUE(doc.linearAds.isEmpty() && doc.wrapperTagUrls.isEmpty());
    EXPECT_FALSE(doc.empty || doc.malformed);
    // Five breaks go in. The one at 25% has nothing but a javascript: URL, which is refused, and a
    // break with nothing to play is dropped.
    ASSERT_EQ(doc.adBreaks.size(), 4);
    EXPECT_EQ(doc.adBreaks[0].offset.kind, VastBreakKind::start);
    EXPECT_EQ(doc.adBreaks[0].adTagUrls, QStringList{"https://ads.test/pre"});
    ASSERT_EQ(doc.adBreaks[0].inlineAds.size(), 1);
    EXPECT_EQ(doc.adBreaks[0].inlineAds[0].mediaUrl, "https://cdn.test/a.mp4");
    EXPECT_EQ(doc.adBreaks[1].offset, (VastBreakOffset{std::nullopt, 50.0, VastBreakKind::linear}));
    // Ten minutes are 600,000 ms, plus 500 for the fraction.
    EXPECT_EQ(doc.adBreaks[2].offset, (VastBreakOffset{600500ms, std::nullopt, VastBreakKind::linear}));
    // A Wrapper embedded in VASTAdData adds its tag URL to the same list as an AdTagURI, so a
    // caller has one list to request from.
    EXPECT_EQ(doc.adBreaks[2].adTagUrls, QStringList{"https://ads.test/wrapped"});
    EXPECT_EQ(doc.adBreaks[3].offset.kind, VastBreakKind::end);

    // The expected value {} is a default VastBreakOffset. Zero in any spelling, a negative
    // percentage, a position such as #2 and unreadable text all fall back to it, so a bad offset
    // does not cost the break. From 100% upwards the break becomes an end break without a
    // percentage, 12.5% keeps its fraction, and a bare 90 is read as seconds.
    const struct {
        const char *offset;
        VastBreakOffset expected;
    } offsets[] = {
        {"00:00:00.000", {}}, {"0%", {}}, {"", {}}, {"START", {}}, {"0", {}}, {"#2", {}}, {"-5%", {}},
        {"00:00:00.0", {}}, {"x%", {}},
        {"100%", {std::nullopt, std::nullopt, VastBreakKind::end}},
        {"150%", {std::nullopt, std::nullopt, VastBreakKind::end}},
        {"End", {std::nullopt, std::nullopt, VastBreakKind::end}},
        {"12.5%", {std::nullopt, 12.5, VastBreakKind::linear}},
        {"90", {90000ms, std::nullopt, VastBreakKind::linear}},
    };
    for (const auto &c : offsets) {
        const VastDocument one = parseVastXml(
            QStringLiteral("<VMAP><AdBreak timeOffset=\"%1\"><AdSource><AdTagURI>https://ads.test/t</AdTagURI>"
                           "</AdSource></AdBreak></VMAP>")
                .arg(QString::fromUtf8(c.offset)));
        ASSERT_EQ(one.adBreaks.size(), 1) << c.offset;
        EXPECT_EQ(one.adBreaks[0].offset, c.expected) << c.offset;
    }
    // A missing timeOffset is a pre-roll.
    const VastDocument bare = parseVastXml(QStringLiteral(
        "<VMAP><AdBreak><AdSource><AdTagURI>https://ads.test/t</AdTagURI></AdSource></AdBreak></VMAP>"));
    ASSERT_EQ(bare.adBreaks.size(), 1);
    EXPECT_EQ(bare.adBreaks[0].offset.kind, VastBreakKind::start);
}

TEST(VastParserTest, TimesAndSkipOffsets) {
    // Plain seconds or three clock fields are accepted; two fields, as in 01:30, are not.
    // Fractions are cut, not rounded: .9876 gives 987 ms and 0.0004 gives 0. An unreadable
    // fraction or a fourth field is ignored, and minutes may pass 59, so 00:75:00 is 75 times
    // 60,000 ms. The longest accepted time, ending in .807, is the top value of a signed 64-bit
    // count of milliseconds; one more, or any product beyond it, must give nullopt rather than
    // wrap around.
    const struct {
        std::optional<QString> text;
        std::optional<VastTime> time;
    } times[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"5", 5000ms},
        {" 5.5 ", 5500ms},
        {"0.0004", 0ms},
        {"-1", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"01:30", std::nullopt},
        {"00:00:05.5", 5500ms},
        {"00:00:05.9876", 5987ms},
        {"00:00:05.x", 5000ms},
        {"00:75:00", 4500000ms},
        {"01:02:03.004", 3723004ms},
        {"00:00:05:99", 5000ms},
        {"aa:00:05", std::nullopt},
        {"00:00:bb", std::nullopt},
        {"10%", std::nullopt},
        {"2562047788015:12:55.807", 9223372036854775807ms},
        {"2562047788015:12:55.808", std::nullopt},
        {"3599999999999996401:00:00", std::nullopt},
        {"00:00:9223372036854775807", std::nullopt},
        {"9007199254740", 9007199254740000ms},
        {"1e300", std::nullopt},
    };
    for (const auto &c : times)
        EXPECT_EQ(parseVastTime(c.text), c.time) << c.text.value_or("<none>").toStdString();

    // A percentage needs a duration above zero: 25% of 30,000 ms is 7,500, while a missing or zero
    // duration gives no offset. Results are held between 0 and the duration, so 150% gives 30,000
    // and -10% gives 0. An offset written as a time needs no duration. Blank or missing text means
    // the ad has no skip offset.
    const struct {
        std::optional<QString> text;
        std::optional<VastTime> duration;
        std::optional<VastTime> offset;
    } skips[] = {
        {"25%", 30000ms, 7500ms},
        {"25%", std::nullopt, std::nullopt},
        {"25%", 0ms, std::nullopt},
        {"150%", 30000ms, 30000ms},
        {"-10%", 30000ms, 0ms},
        {"x%", 30000ms, std::nullopt},
        {"00:00:05", std::nullopt, 5000ms},
        {"5", 30000ms, 5000ms},
        {" ", 30000ms, std::nullopt},
        {std::nullopt, 30000ms, std::nullopt},
    };
    for (const auto &c : skips)
        EXPECT_EQ(parseVastSkipOffset(c.text, c.duration), c.offset) << c.text.value_or("<none>").toStdString();

    // Through a Linear's attribute, with and without a Duration element.
    const VastDocument withDuration = parseVastXml(
        vast(QStringLiteral("<Ad><InLine><Creatives><Creative><Linear skipoffset=\"25%\"><Duration>00:00:30</Duration>"
                            "%1</Linear></Creative></Creatives></InLine></Ad>")
                 .arg(mp4())));
    ASSERT_EQ(withDuration.linearAds.size(), 1);
    EXPECT_EQ(withDuration.linearAds[0].skipOffset, 7500ms);
    // The same 25% without a Duration cannot be worked out, so the ad is kept and simply has no
    // skip offset.
    const VastDocument withoutDuration = parseVastXml(
        vast(QStringLiteral("<Ad><InLine><Creatives><Creative><Linear skipoffset=\"25%\">%1</Linear></Creative>"
                            "</Creatives></InLine></Ad>")
                 .arg(mp4())));
    ASSERT_EQ(withoutDuration.linearAds.size(), 1);
    EXPECT_EQ(withoutDuration.linearAds[0].skipOffset, std::nullopt);
    EXPECT_EQ(withoutDuration.linearAds[0].duration, std::nullopt);
}

namespace {

// `levels` Ad elements, each inside the InLine of the one before.
QString nestedAds(int levels) {
    QString open;
    QString close;
    for (int i = 0; i < levels; ++i) {
        open += QStringLiteral("<Ad><InLine><Impression>https://px.test/i</Impression>");
        close.prepend(QStringLiteral("</InLine></Ad>"));
    }
    return open + close;
}

} // namespace

TEST(VastParserTest, ResponsesNestedPastTheBoundAreMalformedWithTheirProblem) {
    // These are 4,000 and 64,000 nested Ad and InLine elements. Both must be turned down with the
    // same message, however far past the bound they go.
    for (const int levels : {2'000, 32'000}) {
        SCOPED_TRACE(levels);
        qint64 visits = -1;
        const VastDocument doc = parseVastXml(vast(nestedAds(levels)), &visits);
        EXPECT_TRUE(doc.malformed);
        EXPECT_EQ(doc.problem, QStringLiteral("the XML nests deeper than 64 levels"));
        EXPECT_TRUE(doc.linearAds.isEmpty());
    }
    // Just inside the bound (VAST itself and 31 Ad and InLine pairs) reads.
    const VastDocument inside = parseVastXml(vast(nestedAds((kMaxVastDepth - 1) / 2)));
    EXPECT_FALSE(inside.malformed);
    // An unclosed document gives another problem text, with the line where reading stopped, so the
    // two kinds of failure can be told apart.
    EXPECT_EQ(parseVastXml(QStringLiteral("<VAST><Ad>")).problem,
              QStringLiteral("the XML is not well-formed (line 1)"));
}

TEST(VastParserTest, WorkGrowsWithTheSizeOfTheResponse) {
    // Blocks of Ads nested 30 deep, side by side: every Ad's queries look
    // below it, so nesting is where a scan of each subtree would square.
    const auto visitsFor = [](int blocks) {
        QString body;
        for (int i = 0; i < blocks; ++i)
            body += nestedAds(30);
        qint64 visits = 0;
        const VastDocument doc = parseVastXml(vast(body), &visits);
        // EXPECT and not ASSERT, since ASSERT returns without a value and would not compile in a
        // lambda that returns one.
        EXPECT_FALSE(doc.malformed);
        return visits;
    };
    // Each block has 60 Ad and InLine elements, so the divisions give 33 and 533 blocks.
    const qint64 small = visitsFor(2'000 / 60);
    const qint64 large = visitsFor(32'000 / 60);
    // Taken from the rounded block counts, 533 / 33 or about 16.15, rather than from 32,000 /
    // 2,000, so that rounding does not eat into the margin.
    const double elementsRatio = double(32'000 / 60) / double(2'000 / 60);
    // Without this, a counter that was never written would leave zero on both sides and pass the
    // next check.
    EXPECT_GT(small, 0);
    // Work may grow by the same factor as the input plus five percent. Quadratic growth in the
    // number of blocks would be about 260 times and fail clearly.
    EXPECT_LE(double(large), double(small) * elementsRatio * 1.05);
}
