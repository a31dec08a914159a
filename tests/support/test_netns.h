// Tests that need a network of their own run again inside a private network
// namespace (`unshare`), where a veth pair gives them a LAN that no packet
// leaves: casting receivers, and targets reached through a proxy.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace kivo::test {

inline constexpr const char *kCastNamespaceVariable = "KIVO_CAST_NETNS";

inline bool insideCastNamespace() {
    return qEnvironmentVariable(kCastNamespaceVariable) == QLatin1String("1");
}

// Runs this one test again inside a fresh user and network namespace,
// waiting at most `limitMs` for it. Skips when the namespace or a tool is
// unavailable.
//
// `asRealRoot`: when this process is root, a network namespace alone (no
// user namespace), so peers that change to their own user (squid) still can.
inline void runInsideCastNamespace(const char *testName, int limitMs = 300000, bool asRealRoot = false) {
    const QString unshareFlags =
        asRealRoot && ::geteuid() == 0 ? QStringLiteral("-n") : QStringLiteral("-rn");
    for (const char *tool : {"unshare", "ip"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {unshareFlags, QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "a network namespace cannot be created here: "
                     << probe.readAllStandardError().toStdString();
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kCastNamespaceVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"), {unshareFlags, QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + QLatin1String(testName)});
    ASSERT_TRUE(inner.waitForFinished(limitMs)) << "the test inside the namespace did not finish";
    const QString out = QString::fromUtf8(inner.readAll());
    if (out.contains(QLatin1String("[  SKIPPED ]"))) {
        const auto m = QRegularExpression(QStringLiteral("Skipped\\s*\\n([^\\n]*)")).match(out);
        GTEST_SKIP() << (m.hasMatch() ? m.captured(1).toStdString()
                                      : std::string("skipped inside the namespace"));
    }
    EXPECT_EQ(inner.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
}

// A fixture's media is made by ffmpeg in a few seconds; on a machine running
// many tests per core it has taken over a minute.
inline bool runTool(const QString &program, const QStringList &args, QString *error = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(150000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                 QString::fromUtf8(p.readAll());
    return ok;
}

// A LAN inside the namespace: a veth pair, 10.77.0.1 on kv0, multicast routed there.
inline bool setUpCastLan(QString *error) {
    const auto ip = [&](const QString &args) {
        return runTool(QStringLiteral("ip"), args.split(QLatin1Char(' ')), error);
    };
    return ip(QStringLiteral("link set lo up")) &&
           ip(QStringLiteral("link add kv0 type veth peer name kv1")) &&
           ip(QStringLiteral("addr add 10.77.0.1/24 dev kv0")) && ip(QStringLiteral("link set kv0 up")) &&
           ip(QStringLiteral("link set kv1 up")) && ip(QStringLiteral("route add 224.0.0.0/4 dev kv0"));
}

// For tests whose peers are reached through a proxy, which never carries
// loopback: their targets listen on the namespace's 10.77.0.1, never on an
// address of the machine. Outside the namespace this runs the current test
// again inside one and answers false (the body then ends there); inside, it
// sets up the LAN and answers true.
inline bool onTheTestLan(int limitMs = 300000) {
    if (!insideCastNamespace()) {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + '.' + info->name();
        runInsideCastNamespace(name.c_str(), limitMs, true);
        return false;
    }
    QString error;
    if (!setUpCastLan(&error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    return true;
}

// The address of the test LAN inside the namespace.
inline QString testLanAddress() {
    return QStringLiteral("10.77.0.1");
}

} // namespace kivo::test
