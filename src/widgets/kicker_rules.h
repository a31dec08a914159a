#pragma once

#include <QObject>
#include <QString>

namespace kivo {

// The small label above a title: upper-cased, except in languages whose
// script has no case or special casing rules, which keep the text as written
// with a little letter spacing instead.
class KickerRules : public QObject {
    Q_OBJECT

public:
    static constexpr double kKeptCaseLetterSpacing = 0.4;

    explicit KickerRules(QObject *parent = nullptr) : QObject(parent) {}

    // Whether the language ("tr", "pt_BR", ...) keeps the kicker's case.
    Q_INVOKABLE static bool keepsCase(const QString &languageCode);
    // The kicker's text in that language.
    Q_INVOKABLE static QString shownText(const QString &text, const QString &languageCode);
};

} // namespace kivo
