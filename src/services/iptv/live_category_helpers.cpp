#include "services/iptv/live_category_helpers.h"

#include <QHash>

namespace kivo {

QList<IptvCategory> liveCategoriesToWarm(const QList<IptvCategory> &categories,
                                         const QStringList &rankedNames,
                                         const std::optional<QSet<QString>> &sourceIds) {
    constexpr qsizetype kMost = 3;
    QSet<QString> allowed;
    if (sourceIds) {
        for (const QString &id : *sourceIds) {
            if (!id.isEmpty())
                allowed.insert(id);
        }
    }
    const auto matches = [&allowed](const IptvCategory &category) {
        if (category.kind != IptvCategoryKind::live)
            return false;
        return allowed.isEmpty() || (category.sourceId && allowed.contains(*category.sourceId));
    };
    QList<IptvCategory> taken;
    QSet<QString> takenIds;
    const auto take = [&](const IptvCategory &category) {
        if (takenIds.contains(category.id))
            return;
        takenIds.insert(category.id);
        taken.append(category);
    };
    if (!rankedNames.isEmpty()) {
        QHash<QString, qsizetype> byName;
        for (qsizetype i = 0; i < categories.size(); ++i) {
            if (matches(categories[i]))
                byName.insert(categories[i].name, i);
        }
        for (const QString &name : rankedNames) {
            if (taken.size() >= kMost)
                break;
            if (const auto it = byName.constFind(name); it != byName.cend())
                take(categories[*it]);
        }
    }
    for (const IptvCategory &category : categories) {
        if (taken.size() >= kMost)
            break;
        if (matches(category))
            take(category);
    }
    return taken;
}

} // namespace kivo
