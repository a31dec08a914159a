#include "models/source_secrets.h"

#include "models/address_credentials.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const char *const kSourceSecretFields[] = {"password", "plexAccountToken"};
const char *const kSourceAddressFields[] = {"playlistUrl", "epgUrl", "serverUrl", "alternateServerUrl"};

QString sourceFieldText(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool isStalkerSource(const Json &source) {
    return sourceFieldText(source, "type") == QLatin1String("stalker");
}

} // namespace

const QStringList &sourceSecretFieldNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const char *key : kSourceSecretFields)
            out << QLatin1String(key);
        for (const char *key : kSourceAddressFields)
            out << QLatin1String(key);
        out << QStringLiteral("username");
        return out;
    }();
    return names;
}

QStringList sourceSecretKeys(const Json &source) {
    QStringList keys;
    for (const char *key : kSourceSecretFields)
        if (!sourceFieldText(source, key).isEmpty())
            keys << QLatin1String(key);
    for (const char *key : kSourceAddressFields)
        if (hasAddressCredentials(sourceFieldText(source, key)))
            keys << QLatin1String(key);
    if (isStalkerSource(source) && !sourceFieldText(source, "username").isEmpty())
        keys << QStringLiteral("username");
    return keys;
}

Json sourceSecrets(const Json &source) {
    Json secrets = Json::object();
    secrets["id"] = source.contains("id") ? source["id"] : Json();
    for (const QString &key : sourceSecretKeys(source))
        secrets[key.toStdString()] = source[key.toStdString()];
    return secrets;
}

Json withoutSourceSecrets(const Json &source) {
    Json out = source;
    for (const char *key : kSourceSecretFields)
        if (!sourceFieldText(source, key).isEmpty())
            out[key] = nullptr;
    for (const char *key : kSourceAddressFields) {
        const QString value = sourceFieldText(source, key);
        if (hasAddressCredentials(value))
            out[key] = maskAddressCredentials(value).toStdString();
    }
    if (isStalkerSource(source) && !sourceFieldText(source, "username").isEmpty())
        out["username"] = nullptr;
    return out;
}

void fillSourceSecretsFrom(Json &source, const Json &local) {
    for (const char *key : kSourceSecretFields)
        if (sourceFieldText(source, key).isEmpty() && !sourceFieldText(local, key).isEmpty())
            source[key] = local[key];
    for (const char *key : kSourceAddressFields) {
        const QString mine = sourceFieldText(local, key);
        const QString theirs = sourceFieldText(source, key);
        if (theirs.contains(QLatin1String("***")) && hasAddressCredentials(mine) &&
            maskAddressCredentials(mine) == theirs)
            source[key] = local[key];
    }
    if (isStalkerSource(source) && sourceFieldText(source, "username").isEmpty() &&
        !sourceFieldText(local, "username").isEmpty())
        source["username"] = local["username"];
}

} // namespace kivo
