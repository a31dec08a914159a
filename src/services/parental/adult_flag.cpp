#include "services/parental/adult_flag.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace kivo {

bool truthyAdultFlag(QStringView text) {
    const QString t = text.trimmed().toString().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") ||
           t == QLatin1String("adult");
}

bool truthyAdultFlag(const Json &value) {
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return value.get<long long>() != 0;
    if (value.is_number_unsigned())
        return value.get<unsigned long long>() != 0;
    if (value.is_number_float())
        return value.get<double>() != 0.0;
    if (value.is_string())
        return truthyAdultFlag(QString::fromStdString(value.get<std::string>()));
    // Arrays and objects: their text form never reads as a true flag.
    return false;
}

} // namespace kivo
