/*
 * Small definitions, most with internal linkage, several of whose names second.cpp defines again,
 * so the two files cannot share one translation unit.
 */
#include <QString>

namespace kivo {
namespace {

const QString kTag = QStringLiteral("first");
constexpr int kLimits[] = {1, 2, 3};
struct Row {
    int id = 0;
};
using Rows = std::vector<Row>;
QString label(const QString &text, int count = 2) {
    return text.repeated(count);
}
int weight(int value) {
    return value;
}
const auto kDouble = [](int v) { return v * 2; };

} // namespace

static bool blank(const QString &text) {
    return text.trimmed().isEmpty();
}

Holder::Holder() : m_a{1}, m_b{2} {}

} // namespace kivo
