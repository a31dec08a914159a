#pragma once

#include <QString>
#include <QStringView>

#include <concepts>
#include <type_traits>

namespace kivo {

// An argument of open kind in a text table: a text, or a whole number written
// in plain decimal digits.
class TextValue {
public:
    TextValue(const QString &text) : m_text(text) {}
    TextValue(QStringView text) : m_text(text.toString()) {}
    TextValue(const char *text) : m_text(QString::fromUtf8(text)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
                 !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>)
    TextValue(T number) : m_text(numberText(number)) {}

    const QString &text() const { return m_text; }

private:
    template <typename T> static QString numberText(T number) {
        if constexpr (std::is_signed_v<T>)
            return QString::number(static_cast<qlonglong>(number));
        else
            return QString::number(static_cast<qulonglong>(number));
    }

    QString m_text;
};

} // namespace kivo
