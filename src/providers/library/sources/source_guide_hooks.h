#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

struct IptvSource;

// What source syncs and edits ask of the merged guide; the guide part
// answers, so that the sources part need not know it.
class SourceGuideHooks {
public:
    // The sources whose feeds a guide reload downloads; none: every feed.
    using EpgReloadScope = std::optional<QSet<QString>>;

    virtual ~SourceGuideHooks() = default;
    virtual bool sourceContributesMergedXmltv(const IptvSource &source) const = 0;
    virtual QStringList collectMergedEpgUrls(const EpgReloadScope &scope) const = 0;
    virtual QSet<QString> epgWarmFeedUrls() const = 0;
    virtual bool epgHasAppliedPrograms() const = 0;
    virtual void scheduleEpgReloadForSource(const QString &sourceId, const QString &reason) = 0;
    virtual QCoro::Task<> reloadMergedXmltvEpg(QString reason, EpgReloadScope scope) = 0;
    // A manual sync's guide reload waits until its on-demand prefetch ended;
    // the flush runs it.
    virtual void deferEpgReloadUntilAfterVod(const QString &sourceId, const QString &reason) = 0;
    virtual void flushPendingEpgAfterVod(const QString &sourceId) = 0;
    virtual QCoro::Task<std::optional<QString>> resolveXtreamEpgUrl(IptvSource source,
                                                                    std::optional<QString> fallback) = 0;
};

} // namespace kivo
