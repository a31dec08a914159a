#pragma once

#include <QString>
#include <QStringList>

namespace kivo::test {

// Full path of a program on PATH, or empty.
QString findProgram(const QString &name);
// Skips the current test (visibly, with the reason) when a program is missing.
#define KIVO_REQUIRE_PROGRAM(name)                                                    \
    do {                                                                              \
        if (::kivo::test::findProgram(QStringLiteral(name)).isEmpty())                \
            GTEST_SKIP() << "needs the program '" << name << "', which is not installed"; \
    } while (0)

// Path of the built kivo executable.
QString kivoExecutable();

} // namespace kivo::test
