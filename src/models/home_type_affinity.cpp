#include "models/home_type_affinity.h"

#include "core/enum_names.h"
#include "core/json_read.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {
constexpr EnumNames<HomeContentType, 3> kTypeNames{"HomeContentType", {"live", "movies", "series"}};
}

QString HomeTypeAffinity::name(HomeContentType type) {
    return kTypeNames.name(type);
}

QStringList HomeTypeAffinity::encodeOrder(const QList<HomeContentType> &order) {
    QList<HomeContentType> complete;
    for (HomeContentType t : order) {
        if (!complete.contains(t))
            complete.append(t);
    }
    for (HomeContentType t : kTypeNames.values()) {
        if (!complete.contains(t))
            complete.append(t);
    }
    QStringList names;
    for (HomeContentType t : complete)
        names.append(name(t));
    return names;
}

std::optional<QList<HomeContentType>> HomeTypeAffinity::parseOrder(const Json &value) {
    if (!value.is_array())
        return std::nullopt;
    QList<HomeContentType> order;
    for (const Json &element : value) {
        const auto type = kTypeNames.fromName(json::textForm(element));
        if (type && !order.contains(*type))
            order.append(*type);
    }
    if (order.size() != static_cast<qsizetype>(kTypeNames.size()))
        return std::nullopt;
    return order;
}

} // namespace kivo
