/*
 * Runs a Python check script for a test and returns what it prints, telling a missing prerequisite
 * apart from a failed run.
 */
#pragma once

#include "support/test_env.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace kivo::test {

// Runs data/crypto_check.py; the trimmed standard output, or nothing when
// python3 or a module it needs is missing (the caller skips).
inline std::optional<QString> runCryptoCheck(const QStringList &args, QString *why = nullptr) {
    // An empty result has two meanings: with why filled in, a prerequisite is missing; after a
    // timeout or an error exit, a failure is already recorded and why stays untouched.
    const QString python = findProgram(QStringLiteral("python3"));
    if (python.isEmpty()) {
        if (why)
            *why = QStringLiteral("needs python3");
        return std::nullopt;
    }
    QProcess process;
    process.start(python, QStringList{QStringLiteral(KIVO_TEST_DATA_DIR "/crypto_check.py")} + args);
    // False after 60 seconds, but also when the process never started. ADD_FAILURE is used because
    // the fatal macros cannot return from a function with a result.
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "crypto_check.py did not finish";
        return std::nullopt;
    }
    if (process.exitCode() == 77) {
        if (why)
            *why = QStringLiteral("needs the Python module cryptography");
        return std::nullopt;
    }
    if (process.exitCode() != 0) {
        ADD_FAILURE() << "crypto_check.py failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace kivo::test
