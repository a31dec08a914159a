#pragma once

#include <QString>
#include <stdexcept>

namespace kivo {

// A failed SQLite call: the statement's error text and SQLite's result code.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const QString &message, int code = 1)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    const QString &message() const noexcept { return m_message; }
    // The SQLite result code (primary code in the low byte).
    int code() const noexcept { return m_code; }

private:
    QString m_message;
    int m_code;
};

} // namespace kivo
