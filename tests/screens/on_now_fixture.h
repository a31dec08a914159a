#pragma once

#include "models/epg_program.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"

namespace kivo::test {

// A library in memory mode with an Xtream panel ("x", whose channels keep a
// 7-day archive) and an M3U list ("m", without archive), and a guide in
// which every channel airs an hour-long programme that started 15 minutes
// ago, every third with a picture.
class OnNowFixture : public LibraryFixture {
protected:
    static constexpr qint64 kHour = 3'600'000;

    void SetUp() override {
        LibraryFixture::SetUp();
        clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
    }
    qint64 now() const { return clock.nowMs(); }
    static IptvSource typed(const QString &id, IptvSourceType type) {
        IptvSource s(id, id, type, DateTime());
        s.serverUrl = QStringLiteral("http://panel.invalid:8080");
        s.username = QStringLiteral("user");
        s.password = QStringLiteral("secret");
        return s;
    }
    // Channel i: on the panel when `replayable`, else on the list.
    static MediaItem channel(int i, bool replayable) {
        const QString sourceId = replayable ? QStringLiteral("x") : QStringLiteral("m");
        MediaItem m = item(QStringLiteral("ch%1").arg(i), sourceId, MediaKind::live,
                           replayable ? MediaOrigin::iptvXtream : MediaOrigin::iptvM3u);
        m.title = QStringLiteral("Channel %1").arg(i);
        m.streamId = QString::number(700 + i);
        m.catchupDays = replayable ? 7 : 0;
        m.group = QStringLiteral("News");
        m.epgChannelId = QStringLiteral("guide.%1").arg(i);
        m.thumbnailUrl = QStringLiteral("http://img.invalid/logo-%1.png").arg(i);
        m.playUrl = QStringLiteral("http://panel.invalid:8080/live/%1.ts").arg(700 + i);
        return m;
    }
    EpgProgram airing(const MediaItem &channel, const QString &title) const {
        EpgProgram p;
        p.channelId = *channel.epgChannelId;
        p.title = title;
        p.start = DateTime::fromMsSinceEpoch(now() - kHour / 4);
        p.end = DateTime::fromMsSinceEpoch(now() + 3 * kHour / 4);
        p.description = QStringLiteral("Headlines of the day");
        return p;
    }
    // `count` channels airing, the even ones replayable.
    LibraryProvider &onNowLibrary(int count) {
        LibraryProvider &library = makeLibrary();
        library.sources().setList(
            makeSharedList<IptvSource>({typed(QStringLiteral("x"), IptvSourceType::xtream),
                                        typed(QStringLiteral("m"), IptvSourceType::m3u)}));
        std::vector<MediaItem> channels;
        std::vector<EpgProgram> programmes;
        for (int i = 0; i < count; ++i) {
            channels.push_back(channel(i, i % 2 == 0));
            programmes.push_back(airing(channels.back(), QStringLiteral("Programme %1").arg(i)));
            if (i % 3 == 0)
                programmes.back().imageUrl = QStringLiteral("http://img.invalid/programme-%1.jpg").arg(i);
        }
        library.catalog = makeSharedList(std::move(channels));
        library.guide().state().epgPrograms = makeSharedList(std::move(programmes));
        ++library.epgRevision;
        return library;
    }
};

} // namespace kivo::test
