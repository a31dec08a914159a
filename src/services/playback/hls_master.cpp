/*
 * Reads HLS master playlists and plans how to play them, then maps a chosen quality to a track of
 * the player. resolvePlaybackPlan fetches the text, parseMasterPlaylist turns it into variants,
 * audios and subtitles, and planFromMaster decides which address to open. The merge functions join
 * the plan's tracks with those an item already has. In HlsQualitySwitch, matchDemuxerTrack pairs a
 * variant with a demuxer track, and the size functions work out the video output. Missing numbers
 * are read as 0 throughout, which ranks them last.
 */
#include "services/playback/hls_master.h"

#include "services/playback/manifest_prefix.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

bool yes(const QString &value) {
    const QString v = value.trimmed().toUpper();
    return v == u"YES" || v == u"TRUE" || v == u"1";
}

std::optional<QString> nonEmpty(const QString &value) {
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Returns any number that parses, whatever its sign, so readers such as qualityLabel test for more
// than 0 themselves. Text that is no number or overflows gives none.
std::optional<qint64> positiveInt(const QString &value) {
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// Widened before multiplying, so large sizes cannot overflow an int. A variant without a
// resolution has 0 pixels.
qint64 pixels(const HlsVariant &v) {
    return qint64(v.width.value_or(0)) * qint64(v.height.value_or(0));
}

// The candidate whose bitrate is nearest `bandwidth` (bitrates of at least 1; the first on ties).
std::optional<HlsDemuxerVideo> closestBitrate(const QList<HlsDemuxerVideo> &candidates, qint64 bandwidth) {
    std::optional<HlsDemuxerVideo> best;
    qint64 bestDiff = 0;
    for (const HlsDemuxerVideo &c : candidates) {
        if (c.bitrate.value_or(0) < 1)
            continue;
        const qint64 diff = std::llabs(*c.bitrate - bandwidth);
        if (!best || diff < bestDiff) {
            best = c;
            bestDiff = diff;
        }
    }
    return best;
}

// The slash is cut while the path is still encoded, so an encoded slash at the end stays.
// Afterwards "/a/" equals "/a" and "/%41" equals "/A"; the root "/" is kept.
QString normPath(const QUrl &url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QUrl::fromPercentEncoding(path.toUtf8());
}

// Fills in the scheme's default, so an https address with port 443 written out compares equal to
// one without a port.
int effectivePort(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

} // namespace

// Height wins over bitrate. Heights from 720 up are rounded down to a named step, so 1200 reads
// "1080p", while lower ones are shown as they are. Without a height, 850,000 reads "850 kbps",
// 2,500,000 "2.5 Mbps" and 12,000,000 "12 Mbps".
QString HlsVariant::qualityLabel() const {
    const int h = height.value_or(0);
    if (h > 0) {
        if (h >= 2160)
            return QStringLiteral("4K");
        if (h >= 1440)
            return QStringLiteral("1440p");
        if (h >= 1080)
            return QStringLiteral("1080p");
        if (h >= 720)
            return QStringLiteral("720p");
        return QString::number(h) + u'p';
    }
    const qint64 bw = bandwidth.value_or(0);
    if (bw > 0) {
        if (bw < 1'000'000)
            return QString::number(std::llround(double(bw) / 1000.0)) + QStringLiteral(" kbps");
        const double mbps = double(bw) / 1'000'000.0;
        return QString::number(mbps, 'f', bw < 10'000'000 ? 1 : 0) + QStringLiteral(" Mbps");
    }
    return QStringLiteral("Variant");
}

// Sorts by pixel count, then by bandwidth, both descending. The stable sort keeps playlist order
// on ties. Variants without a resolution come after all sized ones, however high their bandwidth.
QList<HlsVariant> HlsMasterPlaylist::variantsByQuality() const {
    QList<HlsVariant> out = variants;
    std::stable_sort(out.begin(), out.end(), [](const HlsVariant &a, const HlsVariant &b) {
        const qint64 pa = pixels(a);
        const qint64 pb = pixels(b);
        if (pa != pb)
            return pa > pb;
        return a.bandwidth.value_or(0) > b.bandwidth.value_or(0);
    });
    return out;
}

std::optional<HlsVariant> HlsMasterPlaylist::bestVariant() const {
    const QList<HlsVariant> ordered = variantsByQuality();
    if (ordered.isEmpty())
        return std::nullopt;
    return ordered.first();
}

bool HlsMasterPlaylist::hasDemuxedAudio() const {
    return std::any_of(audios.begin(), audios.end(), [](const ExternalAudio &a) { return !a.url.isEmpty(); });
}

namespace HlsMaster {

bool looksLikeMaster(const QString &text) {
    return text.toUpper().contains(QLatin1String("#EXT-X-STREAM-INF"));
}

QHash<QString, QString> parseAttrs(QStringView text) {
    // The quoted form is tried first, so the comma in CODECS="avc1.4d401f,mp4a.40.2" does not end
    // the value.
    static const QRegularExpression re(QStringLiteral("([A-Z0-9-]+)=(\"([^\"]*)\"|[^,]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    QHash<QString, QString> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString raw = m.captured(2);
        // Group 3 is the text between the quotes. A quote that never closes leaves it empty, so
        // the value is empty too.
        const QString value = raw.startsWith(u'"') ? m.captured(3) : raw;
        // Names are stored in upper case, which the lookups rely on. A repeated name keeps its
        // last value.
        out.insert(m.captured(1).toUpper(), value.trimmed());
    }
    return out;
}

// "1920x1080" gives 1920 and 1080. Both sides must be positive, so a returned pair is always
// usable as a size.
std::optional<std::pair<int, int>> parseResolution(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    const QStringList parts = text.toLower().split(u'x');
    if (parts.size() != 2)
        return std::nullopt;
    bool okW = false;
    bool okH = false;
    const int w = parts[0].trimmed().toInt(&okW);
    const int h = parts[1].trimmed().toInt(&okH);
    if (!okW || !okH || w <= 0 || h <= 0)
        return std::nullopt;
    return std::pair{w, h};
}

std::optional<QString> subtitleFormatHint(const QString &url) {
    const QUrl parsed(url);
    const QString path = parsed.isValid() ? parsed.path().toLower() : url.toLower();
    // Also matches inside the path, so a subtitle playlist named "en.vtt.m3u8" counts as vtt.
    if (path.endsWith(u".vtt") || path.contains(u".vtt"))
        return QStringLiteral("vtt");
    if (path.endsWith(u".srt"))
        return QStringLiteral("srt");
    if (path.endsWith(u".ass") || path.endsWith(u".ssa"))
        return QStringLiteral("ass");
    return std::nullopt;
}

std::optional<HlsMasterPlaylist> parseMasterPlaylist(const QString &text, const QUrl &baseUri) {
    if (!looksLikeMaster(text))
        return std::nullopt;
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines;
    // Blank lines are dropped here, so the search for a variant's address below only has to step
    // over lines starting with "#".
    for (const QString &line : normalized.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    HlsMasterPlaylist master;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString upper = line.toUpper();
        if (upper.startsWith(u"#EXT-X-MEDIA:")) {
            // 13 is the length of "#EXT-X-MEDIA:". The attributes are cut from the original line,
            // not from the upper-case copy, because addresses and names must keep their case.
            const QHash<QString, QString> attrs = parseAttrs(QStringView(line).mid(13));
            const QString type = attrs.value(QStringLiteral("TYPE")).toUpper();
            const QString uri = attrs.value(QStringLiteral("URI"));
            // A rendition without an address has its media inside the variant streams, so there is
            // nothing to load separately.
            if (uri.isEmpty())
                continue;
            const QString url = baseUri.resolved(QUrl(uri)).toString();
            const std::optional<QString> language = nonEmpty(attrs.value(QStringLiteral("LANGUAGE")));
            const std::optional<QString> label = nonEmpty(attrs.value(QStringLiteral("NAME")));
            const bool isDefault = yes(attrs.value(QStringLiteral("DEFAULT")));
            if (type == u"AUDIO") {
                master.audios.append(ExternalAudio{url, language, label, isDefault});
            } else if (type == u"SUBTITLES") {
                ExternalSubtitle sub;
                sub.url = url;
                sub.language = language;
                sub.label = label;
                sub.isDefault = isDefault;
                sub.forced = yes(attrs.value(QStringLiteral("FORCED")));
                sub.format = subtitleFormatHint(url);
                master.subtitles.append(sub);
            }
        } else if (upper.startsWith(u"#EXT-X-STREAM-INF:")) {
            // The variant's address is the next line that does not start with "#". A tag with no
            // such line after it adds no variant.
            qsizetype j = i + 1;
            while (j < lines.size() && lines[j].startsWith(u'#'))
                ++j;
            if (j >= lines.size())
                continue;
            const QHash<QString, QString> attrs = parseAttrs(QStringView(line).mid(18));
            HlsVariant v;
            v.uri = baseUri.resolved(QUrl(lines[j]));
            v.bandwidth = positiveInt(attrs.value(QStringLiteral("BANDWIDTH")));
            if (const auto res = parseResolution(attrs.value(QStringLiteral("RESOLUTION")))) {
                v.width = res->first;
                v.height = res->second;
            }
            if (attrs.contains(QStringLiteral("CODECS")))
                v.codecs = attrs.value(QStringLiteral("CODECS"));
            master.variants.append(v);
            // Continues after the address line, which has been used up.
            i = j;
        }
    }
    if (master.variants.isEmpty())
        return std::nullopt;
    return master;
}

// With separate audio tracks, `openUrl` is the best variant itself and adaptive switching is off.
// Otherwise the master is opened and the player can switch between variants. The variants are
// listed best first, so the first entry is the one bestVariant returned.
std::optional<HlsPlaybackPlan> planFromMaster(const HlsMasterPlaylist &master, const QString &masterUrl,
                                              const std::optional<QString> &originalUrl) {
    const std::optional<HlsVariant> best = master.bestVariant();
    if (!best)
        return std::nullopt;
    HlsPlaybackPlan plan;
    plan.masterUrl = masterUrl;
    plan.originalUrl = originalUrl;
    plan.demuxedAudio = master.hasDemuxedAudio();
    plan.abr = !plan.demuxedAudio;
    plan.openUrl = plan.abr ? masterUrl : best->uriText();
    plan.variants = master.variantsByQuality();
    plan.audios = master.audios;
    plan.subtitles = master.subtitles;
    return plan;
}

bool looksLikeHlsUrl(const QString &url) {
    const QString low = url.toLower();
    return low.contains(u".m3u8") || low.contains(u"m3u8?") || low.contains(u"/m3u8");
}

// Addresses with "/play/" in their path are probed too, since they may serve a playlist without
// showing it in their name.
bool shouldProbeHls(const QString &url) {
    if (looksLikeHlsUrl(url))
        return true;
    const QUrl parsed(url);
    const QString path = parsed.isValid() ? parsed.path() : url;
    return path.toLower().contains(u"/play/");
}

// Gives none whenever there is no master to plan from: another scheme, a failed fetch, a status
// outside 200 to 299 or a plain media playlist. `client` is held by reference and must outlive the
// task.
QCoro::Task<std::optional<HlsPlaybackPlan>> resolvePlaybackPlan(HttpClient &client, QString url,
                                                               StringMap headers, PlaylistCheck check) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"http" && scheme != u"https") || !shouldProbeHls(url))
        co_return std::nullopt;
    auto fetching = fetchManifestPrefix(client, parsed, std::move(headers),
                                        std::chrono::milliseconds(kProbeTimeoutMs), kProbeMaxBytes);
    std::optional<ManifestPrefix> prefix = co_await fetching;
    if (!prefix || prefix->status < 200 || prefix->status > 299)
        co_return std::nullopt;
    QByteArray body = std::move(prefix->body);
    // A cut body ends at its last whole line.
    if (prefix->truncated) {
        // Half an address at the cut would otherwise be taken for a variant. Without any line
        // break nothing is kept.
        const qsizetype end = body.lastIndexOf('\n');
        body.truncate(end < 0 ? 0 : end + 1);
    }
    // Latin-1 gives every byte a character, so text without a declared charset still decodes and
    // its ASCII tags stay readable.
    QStringDecoder decoder(prefix->charset.isEmpty() ? "latin1" : prefix->charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Latin1);
    const QString text = decoder.decode(body);
    // Runs before the master test, so it sees media playlists as well. An exception from it leaves
    // through the task and no plan is made.
    if (check)
        check(text, url);
    // A long text without a variant tag near its start is taken for a media playlist, which saves
    // splitting and parsing all its lines.
    if ((prefix->truncated || text.size() > kLongTextChars) &&
        !text.left(kLongTextHeadChars).toUpper().contains(QLatin1String("#EXT-X-STREAM-INF")))
        co_return std::nullopt;
    // Relative addresses resolve against the address reported with the fetched prefix; the
    // requested one steps in when that is empty or invalid.
    const QUrl base = prefix->url.isValid() && !prefix->url.isEmpty() ? prefix->url : parsed;
    const std::optional<HlsMasterPlaylist> master = parseMasterPlaylist(text, base);
    if (!master)
        co_return std::nullopt;
    const QString masterUrl = base.toString();
    // The requested address is recorded only when it differs from the master's.
    co_return planFromMaster(*master, masterUrl, url != masterUrl ? std::optional<QString>(url) : std::nullopt);
}

// The item's tracks come first and win: a plan track with the same address is dropped, together
// with its label and language. When one list is empty the other is returned untouched, without
// removing duplicates.
QList<ExternalAudio> mergeAudioTracks(const QList<ExternalAudio> &item, const QList<ExternalAudio> &plan) {
    if (plan.isEmpty())
        return item;
    if (item.isEmpty())
        return plan;
    QList<ExternalAudio> out = item;
    QSet<QString> seen;
    for (const ExternalAudio &a : item)
        seen.insert(a.url);
    for (const ExternalAudio &a : plan)
        if (!a.url.isEmpty() && !seen.contains(a.url)) {
            seen.insert(a.url);
            out.append(a);
        }
    return out;
}

// Follows the same rule as mergeAudioTracks, with the address as the only key.
QList<ExternalSubtitle> mergeSubtitleTracks(const QList<ExternalSubtitle> &item,
                                            const QList<ExternalSubtitle> &plan) {
    if (plan.isEmpty())
        return item;
    if (item.isEmpty())
        return plan;
    QList<ExternalSubtitle> out = item;
    QSet<QString> seen;
    for (const ExternalSubtitle &s : item)
        seen.insert(s.url);
    for (const ExternalSubtitle &s : plan)
        if (!s.url.isEmpty() && !seen.contains(s.url)) {
            seen.insert(s.url);
            out.append(s);
        }
    return out;
}

} // namespace HlsMaster

namespace HlsQualitySwitch {

// Gives text such as "1080p br=5000000, 720p br=2500000"; an unknown or zero bitrate is left out.
QString describeVariants(const QList<HlsVariant> &variants) {
    if (variants.isEmpty())
        return QStringLiteral("(none)");
    QStringList parts;
    for (const HlsVariant &v : variants) {
        QString part = v.qualityLabel();
        if (v.bandwidth.value_or(0) > 0)
            part += QStringLiteral(" br=") + QString::number(*v.bandwidth);
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

QString describeDemuxer(const QList<HlsDemuxerVideo> &list) {
    if (list.isEmpty())
        return QStringLiteral("(none)");
    QStringList parts;
    for (const HlsDemuxerVideo &v : list) {
        QStringList bits{QStringLiteral("vid=") + v.id};
        if (v.height.value_or(0) > 0)
            bits.append(QStringLiteral("h=") + QString::number(*v.height));
        if (v.bitrate.value_or(0) > 0)
            bits.append(QStringLiteral("br=") + QString::number(*v.bitrate));
        parts.append(bits.join(u' '));
    }
    return parts.join(QStringLiteral(", "));
}

// Query and fragment are not compared, so one master requested with different parameters counts as
// the same. Two missing addresses are not equal.
bool sameMasterUrl(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (!a || !b || a->isEmpty() || b->isEmpty())
        return false;
    if (*a == *b)
        return true;
    const QUrl ua(*a);
    const QUrl ub(*b);
    if (!ua.isValid() || !ub.isValid())
        return false;
    return ua.scheme() == ub.scheme() && ua.host().compare(ub.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(ua) == effectivePort(ub) && normPath(ua) == normPath(ub);
}

// Tries the surest evidence first: equal height (bitrate settles several), then the nearest
// height, then the bitrate, and last the position in the quality order. A step without a result
// hands over to the next, and none means that no track can be named with confidence.
std::optional<HlsDemuxerVideo> matchDemuxerTrack(const HlsVariant &variant, const QList<HlsDemuxerVideo> &videos,
                                                 const QList<HlsVariant> &allVariants) {
    QList<HlsDemuxerVideo> candidates;
    for (const HlsDemuxerVideo &v : videos)
        if (v.id != u"auto" && v.id != u"no")
            candidates.append(v);
    // With fewer than two real tracks there is nothing to switch between.
    if (candidates.size() < 2)
        return std::nullopt;
    const int height = variant.height.value_or(0);
    const qint64 bandwidth = variant.bandwidth.value_or(0);
    if (height > 0) {
        QList<HlsDemuxerVideo> same;
        for (const HlsDemuxerVideo &c : candidates)
            if (c.height.value_or(0) == height)
                same.append(c);
        if (same.size() == 1)
            return same.first();
        if (same.size() > 1) {
            if (bandwidth > 0)
                if (const auto closest = closestBitrate(same, bandwidth))
                    return closest;
            return same.first();
        }
        std::optional<HlsDemuxerVideo> nearest;
        int nearestDiff = 0;
        for (const HlsDemuxerVideo &c : candidates) {
            const int diff = std::abs(c.height.value_or(0) - height);
            // Allows for coded heights that differ a little from the playlist: 1088 matches 1080
            // with a difference of 8, while 720 is 360 away and does not.
            if (diff <= 48 && (!nearest || diff < nearestDiff)) {
                nearest = c;
                nearestDiff = diff;
            }
        }
        if (nearest)
            return nearest;
    }
    if (bandwidth > 0) {
        QList<HlsDemuxerVideo> equal;
        for (const HlsDemuxerVideo &c : candidates)
            if (c.bitrate.value_or(0) == bandwidth)
                equal.append(c);
        if (equal.size() == 1)
            return equal.first();
        if (const auto closest = closestBitrate(candidates, bandwidth)) {
            const qint64 diff = std::llabs(closest->bitrate.value_or(0) - bandwidth);
            // The wider of the two limits applies. At 4,000,000 the 25 % rule allows 1,000,000; at
            // 600,000 it allows only 150,000, so the fixed 250,000 decides.
            if (diff <= 250'000 || diff <= std::llround(double(bandwidth) * 0.25))
                return closest;
        }
    }
    const bool ranked = std::all_of(candidates.begin(), candidates.end(), [](const HlsDemuxerVideo &c) {
        return c.height.value_or(0) >= 1 || c.bitrate.value_or(0) >= 1;
    });
    // Pairing by rank needs equal counts and a height or bitrate on every track. The equal counts
    // also keep the index into `sorted` within range.
    if (candidates.size() == allVariants.size() && ranked) {
        const QList<HlsVariant> order = HlsMasterPlaylist{allVariants, {}, {}}.variantsByQuality();
        QList<HlsDemuxerVideo> sorted = candidates;
        std::stable_sort(sorted.begin(), sorted.end(), [](const HlsDemuxerVideo &a, const HlsDemuxerVideo &b) {
            if (a.height.value_or(0) != b.height.value_or(0))
                return a.height.value_or(0) > b.height.value_or(0);
            return a.bitrate.value_or(0) > b.bitrate.value_or(0);
        });
        for (qsizetype i = 0; i < order.size(); ++i)
            if (order[i].uri == variant.uri)
                return sorted[i];
    }
    return std::nullopt;
}

// Rounds odd sizes down and never goes below 2: 1081 becomes 1080, and 1, 0 or a negative number
// becomes 2.
VideoSize evenSize(int width, int height) {
    const auto even = [](int d) { return d > 1 ? d - d % 2 : 2; };
    return {even(width), even(height)};
}

std::optional<VideoSize> largestVideoSize(const QList<VideoSize> &sizes) {
    std::optional<VideoSize> best;
    int tallest = 0;
    for (const VideoSize &s : sizes) {
        tallest = std::max(tallest, s.height);
        if (s.width > 0 && s.height > 0 &&
            (!best || qint64(s.width) * s.height > qint64(best->width) * best->height))
            best = s;
    }
    if (best)
        return evenSize(best->width, best->height);
    // When no entry has both sides, the width is derived from the tallest height at 16:9, so 720
    // gives 1280.
    if (tallest >= 1)
        return evenSize(int(std::lround(double(tallest) * 16.0 / 9.0)), tallest);
    return std::nullopt;
}

std::optional<VideoSize> capAndroidTvVideoSurface(int width, int height) {
    if (width <= 0 || height <= 0 || (width <= 1920 && height <= 1080))
        return std::nullopt;
    // The smaller ratio keeps the shape and fits both limits: 3840x2160 becomes 1920x1080, and
    // 2560x1080 is scaled by 0.75 to 1920x810.
    const double scale = std::min(1920.0 / width, 1080.0 / height);
    const VideoSize capped =
        evenSize(int(std::lround(width * scale)), int(std::lround(height * scale)));
    if (capped.width < width || capped.height < height)
        return capped;
    return std::nullopt;
}

// Keeps a pinned output size as long as it covers the wanted one, so moving to a smaller video
// does not shrink the output. With 1920x1080 pinned, 1280x720 returns the pin and an uncapped
// 3840x2160 replaces it. Note that each height comes before its width in the parameters.
std::optional<VideoSize> pinVideoOutputSize(bool capAndroidTv, int height, int width, int pinnedHeight,
                                            int pinnedWidth) {
    std::optional<VideoSize> wanted;
    if (width >= 1 && height >= 1) {
        wanted = VideoSize{width, height};
        if (capAndroidTv)
            if (const auto capped = capAndroidTvVideoSurface(width, height))
                wanted = capped;
    }
    std::optional<VideoSize> pin;
    if (pinnedWidth >= 1 && pinnedHeight >= 1)
        pin = VideoSize{pinnedWidth, pinnedHeight};
    // Without a usable video size the pin is returned as it is, or none when there is no pin
    // either.
    if (!wanted)
        return pin;
    const VideoSize even = evenSize(wanted->width, wanted->height);
    if (!pin || pin->width < even.width)
        return even;
    // The pin is wide enough at this point, so the height decides. With 1920x800 pinned and
    // 1440x1080 wanted, the result is 1440x1080, not a mix of both.
    if (pin->height >= even.height)
        return pin;
    return even;
}

} // namespace HlsQualitySwitch

} // namespace kivo
