#include <QString>

namespace kivo {
namespace {

// Clashes with first.cpp once both are in one batch.
const QString kTag = QStringLiteral("second");
constexpr int kLimits[2] = {4, 5};
struct Row {
    QString name;
};
QString label(const QString &other, int times) {
    return other.left(times);
}
const auto kDouble = [](int v) { return v + v; };

// Allowed beside first.cpp: the same alias, an overload, another namespace.
using Rows = std::vector<Row>;
int weight(double value) {
    return int(value);
}
namespace inner {
const QString kTag = QStringLiteral("inner");
}

} // namespace

static bool blank(const QString &value) {
    return value.isEmpty();
}

Holder::Holder(int a) : m_a{a}, m_b{a} {}

} // namespace kivo
