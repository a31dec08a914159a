#include "support/test_env.h"

#include <QStandardPaths>

namespace kivo::test {

QString findProgram(const QString &name) { return QStandardPaths::findExecutable(name); }

QString kivoExecutable() {
    // Another build of the program, such as a Release one for timed figures.
    if (const QString other = qEnvironmentVariable("KIVO_TEST_EXECUTABLE"); !other.isEmpty())
        return other;
#ifdef KIVO_BINARY_DIR
    return QStringLiteral(KIVO_BINARY_DIR "/src/app/kivo");
#else
    return QStringLiteral("kivo");
#endif
}

} // namespace kivo::test
