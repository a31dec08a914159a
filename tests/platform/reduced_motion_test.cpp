/*
 * Checks how the program learns whether to reduce motion. ReducedMotion::start looks at the
 * environment first and otherwise hands a callback to a MotionSettingReader, which may answer at
 * once or much later; an answer from a reader that has since been replaced is dropped. The Windows
 * and gsettings readers are also tested directly, with a fake parameter source and a small shell
 * script. The switch is a single process-wide object, so the fixture resets it after each test.
 */
#include "platform/reduced_motion.h"

#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A reader that answers when the test says so.
class FakeMotionReader : public MotionSettingReader {
public:
    // The counter belongs to the test, because the reader itself is handed to ReducedMotion and
    // may be gone when the count is checked.
    explicit FakeMotionReader(int *reads) : m_reads(reads) {}
    // Only stores the callback. The test calls it later and so chooses when, and in which order,
    // the answers arrive.
    void read(std::function<void(std::optional<bool>)> done) override {
        ++*m_reads;
        pending = std::move(done);
    }
    std::function<void(std::optional<bool>)> pending;

private:
    int *m_reads;
};

// Stands in for the system query; no value means that the system gave no answer.
class FakeAnimationParameters : public SystemAnimationParameters {
public:
    explicit FakeAnimationParameters(std::optional<bool> animates) : m_animates(animates) {}
    std::optional<bool> clientAreaAnimation() const override { return m_animates; }

private:
    std::optional<bool> m_animates;
};

class ReducedMotionTest : public ::testing::Test {
protected:
    void TearDown() override { ReducedMotion::instance().resetForTesting(); }

    // A stand-in for gsettings that prints `output` and exits with `code`.
    QString fakeGsettings(const QByteArray &output, int code = 0) {
        const QString path = dir.filePath(QStringLiteral("gsettings"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script exits with 3 unless it gets exactly the expected arguments, so a reader that
        // asks for another key sees a failure. The output goes through printf, which turns the
        // written \n into a line end.
        f.write("#!/bin/sh\n[ \"$*\" = \"get org.gnome.desktop.interface enable-animations\" ] || exit 3\n"
                "printf '" + output + "'\nexit " + QByteArray::number(code) + "\n");
        f.close();
        // The script is started as a program, so it needs the execute bit.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // The outer optional tells whether the callback ran, the inner one what it said. An answer of
    // "unknown" is thus different from no answer at all.
    std::optional<std::optional<bool>> readWith(MotionSettingReader &reader) {
        std::optional<std::optional<bool>> answer;
        reader.read([&](std::optional<bool> value) { answer = value; });
        // A reader may answer after read has returned, so the events are run until the callback
        // has set the answer.
        test::runUntil([&] { return answer.has_value(); });
        return answer;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ReducedMotionTest, TheEnvironmentOverridesTheDesktop) {
    const std::vector<std::pair<QString, std::optional<bool>>> cases = {
        {QStringLiteral("1"), true},       {QStringLiteral("true"), true}, {QStringLiteral(" YES "), true},
        {QStringLiteral("0"), false},      {QStringLiteral("no"), false},  {QStringLiteral("False"), false},
        {QStringLiteral("reduce"), std::nullopt}, {QString(), std::nullopt},
    };
    for (const auto &[value, expected] : cases) {
        EnvironmentMap env;
        // A null string stands for the variable not being set, which must give no override, just
        // as an unknown word does.
        if (!value.isNull())
            env.insert(QStringLiteral("KIVO_REDUCED_MOTION"), value);
        EXPECT_EQ(ReducedMotion::environmentOverride(env), expected) << value.toStdString();
    }

    int reads = 0;
    ReducedMotion &motion = ReducedMotion::instance();
    // The override settles the matter, so the reader is accepted but its read is not called.
    motion.start({{QStringLiteral("KIVO_REDUCED_MOTION"), QStringLiteral("1")}},
                 std::make_unique<FakeMotionReader>(&reads));
    EXPECT_TRUE(motion.reduced());
    EXPECT_EQ(reads, 0) << "the desktop is not asked";
}

TEST_F(ReducedMotionTest, TheDesktopsAnswerArrivesLaterAndOnlyTheLastReaderCounts) {
    ReducedMotion &motion = ReducedMotion::instance();
    int changes = 0;
    const auto counting = QObject::connect(&motion, &ReducedMotion::changed, [&] { ++changes; });
    int reads = 0;
    auto first = std::make_unique<FakeMotionReader>(&reads);
    FakeMotionReader *firstReader = first.get();
    motion.start({}, std::move(first));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(motion.reduced()) << "off until an answer comes";
    // Copied now, because the next start may destroy the first reader and leave firstReader
    // pointing at nothing.
    auto answerFirst = firstReader->pending;

    auto second = std::make_unique<FakeMotionReader>(&reads);
    FakeMotionReader *secondReader = second.get();
    motion.start({}, std::move(second));
    answerFirst(true);
    EXPECT_FALSE(motion.reduced()) << "a replaced reader's answer is dropped";
    secondReader->pending(std::nullopt);
    EXPECT_FALSE(motion.reduced()) << "no answer keeps animations";
    // Neither the dropped answer nor the empty one altered the value, so no signal may have been
    // sent.
    EXPECT_EQ(changes, 0);

    auto third = std::make_unique<FakeMotionReader>(&reads);
    FakeMotionReader *thirdReader = third.get();
    motion.start({}, std::move(third));
    thirdReader->pending(true);
    EXPECT_TRUE(motion.reduced());
    EXPECT_EQ(changes, 1);
    // The lambda refers to a local counter while the switch lives on, so a change during TearDown
    // would otherwise write to a variable that is gone.
    QObject::disconnect(counting);
}

TEST_F(ReducedMotionTest, WindowsReadsTheClientAreaAnimationParameter) {
    // The meaning is reversed: the system says whether it animates, the reader whether to reduce.
    // So false becomes true, and no value stays no value.
    const std::vector<std::pair<std::optional<bool>, std::optional<bool>>> cases = {
        {false, true}, {true, false}, {std::nullopt, std::nullopt}};
    for (const auto &[animates, reduced] : cases) {
        WindowsMotionReader reader(std::make_unique<FakeAnimationParameters>(animates));
        EXPECT_EQ(readWith(reader), std::optional<std::optional<bool>>(std::in_place, reduced));
    }
    WindowsMotionReader none(nullptr);
    // Built with in_place, this is an outer value holding an empty inner one: even without a
    // parameter source the callback has to run.
    EXPECT_EQ(readWith(none), std::optional<std::optional<bool>>(std::in_place));
}

TEST_F(ReducedMotionTest, GsettingsIsAskedForTheGnomeAnimationSwitch) {
    ASSERT_TRUE(dir.isValid());
    // The output counts only with exit code 0. The last row prints false, which would mean reduce,
    // but exits with 1 and so gives no value.
    const std::vector<std::tuple<QByteArray, int, std::optional<bool>>> cases = {
        {"false\\n", 0, true},
        {"true\\n", 0, false},
        {"'maybe'\\n", 0, std::nullopt},
        {"false\\n", 1, std::nullopt},
    };
    for (const auto &[output, code, reduced] : cases) {
        GsettingsMotionReader reader(fakeGsettings(output, code));
        EXPECT_EQ(readWith(reader), std::optional<std::optional<bool>>(std::in_place, reduced)) << output.toStdString();
    }
    // A program that cannot be started must still lead to an answer; otherwise the caller would
    // wait for one that never comes.
    GsettingsMotionReader missing(dir.filePath(QStringLiteral("no-such-program")));
    EXPECT_EQ(readWith(missing), std::optional<std::optional<bool>>(std::in_place));

    // Through the process-wide switch.
    ReducedMotion &motion = ReducedMotion::instance();
    motion.start({}, std::make_unique<GsettingsMotionReader>(fakeGsettings("false\\n")));
    // The script runs as a separate process, so the switch turns on only after events have been
    // handled.
    EXPECT_TRUE(test::runUntil([&] { return motion.reduced(); }));
}
