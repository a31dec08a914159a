#pragma once

#include <QString>
#include <stdexcept>

namespace kivo {

// Input that a reader cannot turn into a record (wrong JSON kind, missing key).
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A failure of an operation the user started; the message is shown as it is.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace kivo
