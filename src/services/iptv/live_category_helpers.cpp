/*
 * Picks, orders and tidies live categories and channels with free functions that keep nothing
 * between calls except the compiled patterns of the name cleaner. The list builders copy
 * categories out of their input and match them by name, id or position, so the caller's lists stay
 * untouched. Page loading is the one coroutine; it runs the two callables it is handed in a fixed
 * order. Towards the end, a typed number becomes a channel, counted from 1, and a step becomes a
 * list index, counted from 0.
 */
#include "services/iptv/live_category_helpers.h"

#include "core/stable_hash.h"
#include "services/iptv/iptv_locale_hints.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstdint>

namespace kivo {

QList<IptvCategory> liveCategoriesToWarm(const QList<IptvCategory> &categories,
                                         const QStringList &rankedNames,
                                         const std::optional<QSet<QString>> &sourceIds) {
    constexpr qsizetype kMost = 3;
    QSet<QString> allowed;
    if (sourceIds) {
        for (const QString &id : *sourceIds) {
            if (!id.isEmpty())
                allowed.insert(id);
        }
    }
    const auto matches = [&allowed](const IptvCategory &category) {
        if (category.kind != IptvCategoryKind::live)
            return false;
        // Blank ids were dropped above, so a set of blanks alone lets every source through. Once
        // one real id is present, a category without a source id is refused.
        return allowed.isEmpty() || (category.sourceId && allowed.contains(*category.sourceId));
    };
    QList<IptvCategory> taken;
    QSet<QString> takenIds;
    const auto take = [&](const IptvCategory &category) {
        if (takenIds.contains(category.id))
            return;
        takenIds.insert(category.id);
        taken.append(category);
    };
    if (!rankedNames.isEmpty()) {
        QHash<QString, qsizetype> byName;
        for (qsizetype i = 0; i < categories.size(); ++i) {
            // insert replaces, so a ranked name finds the last matching category of that name. The
            // pass further down can still take the earlier ones, because repeats are judged by id.
            if (matches(categories[i]))
                byName.insert(categories[i].name, i);
        }
        for (const QString &name : rankedNames) {
            if (taken.size() >= kMost)
                break;
            if (const auto it = byName.constFind(name); it != byName.cend())
                take(categories[*it]);
        }
    }
    for (const IptvCategory &category : categories) {
        if (taken.size() >= kMost)
            break;
        if (matches(category))
            take(category);
    }
    return taken;
}

QList<IptvCategory> liveBrowseCategories(const QStringList &groupNames,
                                         const QList<IptvCategory> &categories) {
    if (groupNames.isEmpty())
        return categories;
    QHash<QString, qsizetype> byName;
    // Among stored categories that share a name, the last one stands for the group.
    for (qsizetype i = 0; i < categories.size(); ++i)
        byName.insert(categories[i].name, i);
    QList<IptvCategory> out;
    QSet<QString> names;
    for (const QString &name : groupNames) {
        if (const auto it = byName.constFind(name); it != byName.cend())
            out.append(categories[*it]);
        else
            out.append(IptvCategory{name, name, IptvCategoryKind::live, std::nullopt, std::nullopt, false});
        names.insert(name);
    }
    // Names that no group claimed keep their first stored category, unlike the lookup above.
    for (const IptvCategory &category : categories) {
        if (names.contains(category.name))
            continue;
        names.insert(category.name);
        out.append(category);
    }
    return out;
}

QList<IptvCategory> tvLiveCategoriesForBrowse(const QList<IptvCategory> &categories,
                                              const QList<IptvCategory> &scoped) {
    return scoped.isEmpty() ? categories : scoped;
}

QCoro::Task<std::vector<MediaItem>>
pageLiveCategoryWithEnsure(std::function<QCoro::Task<>()> ensure,
                           std::function<QCoro::Task<std::vector<MediaItem>>()> loadPage) {
    // Both callables are held by value, so they outlive the suspensions. An empty page counts as
    // not loaded yet: a category that really is empty costs one `ensure` and a second load, whose
    // result is returned as it is.
    std::vector<MediaItem> first = co_await loadPage();
    if (!first.empty())
        co_return first;
    co_await ensure();
    co_return co_await loadPage();
}

std::uint64_t tvLiveScaffoldFreezeStamp(const QString &search, const QStringList &favorites,
                                        std::int64_t listStamp, const QStringList &categoryIds,
                                        int scopedCount, bool scopedLoading, int tabIndex) {
    const auto listHash = [](const QStringList &list) {
        Fnv1a64 h;
        // The count and the separators keep apart lists whose joined text is equal, such as {ab,
        // c} and {a, bc}.
        h.addUInt64(std::uint64_t(list.size()));
        for (const QString &entry : list) {
            h.add(entry);
            h.addSeparator();
        }
        return h.value;
    };
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(listStamp));
    h.addUInt64(std::uint64_t(std::int64_t(tabIndex)));
    h.add(search);
    h.addSeparator();
    h.addUInt64(std::uint64_t(std::int64_t(scopedCount)));
    h.addByte(scopedLoading ? 1 : 0);
    h.addUInt64(listHash(favorites));
    h.addUInt64(listHash(categoryIds));
    return h.value;
}

bool iptvCategoryIsFavorite(const IptvCategory &category, const QStringList &favorites) {
    return favorites.contains(category.id) || favorites.contains(category.name);
}

QList<IptvCategory> iptvCategoriesWithFavoritesFirst(const QList<IptvCategory> &categories,
                                                     const QStringList &favorites) {
    if (categories.isEmpty())
        return categories;
    QList<IptvCategory> out;
    // Marks positions rather than ids, so two categories that share an id remain separate entries.
    std::vector<bool> taken(std::size_t(categories.size()), false);
    for (const QString &fav : favorites) {
        qsizetype hit = -1;
        // An id match anywhere beats a name match: with (id 7, name 12) and (id 12, name News),
        // the favourite 12 picks the second.
        for (qsizetype i = 0; i < categories.size() && hit < 0; ++i)
            if (!taken[std::size_t(i)] && categories[i].id == fav)
                hit = i;
        for (qsizetype i = 0; i < categories.size() && hit < 0; ++i)
            if (!taken[std::size_t(i)] && categories[i].name == fav)
                hit = i;
        if (hit >= 0) {
            taken[std::size_t(hit)] = true;
            out.append(categories[hit]);
        }
    }
    QList<IptvCategory> rest;
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (!taken[std::size_t(i)])
            rest.append(categories[i]);
    const ContentLocale locale = IptvLocaleHints::contentLocale();
    // Names that compare equal keep their list order, and one locale serves the whole sort.
    std::stable_sort(rest.begin(), rest.end(), [&](const IptvCategory &a, const IptvCategory &b) {
        return IptvLocaleHints::compareGroupNames(a.name, b.name, locale) < 0;
    });
    out.append(rest);
    return out;
}

QString cleanIptvDisplayName(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return name;
    // The closing run must repeat the opening one: `## News ##` gives `News` here, while `## News
    // ==` doesn't match and is left to the two end patterns.
    static const QRegularExpression frame(QStringLiteral(R"(^([=#*_~\-.]{2,})\s*(.+?)\s*\1$)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression leading(QStringLiteral(R"(^[-=*_#~.]{2,}\s*)"));
    static const QRegularExpression trailing(QStringLiteral(R"(\s*[-=*_#~.]{2,}$)"));
    static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
    QString text = trimmed;
    // Nested frames come off one per pass: `== ** News ** ==` becomes `** News **`, then `News`.
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = frame.match(text);
        if (!m.hasMatch())
            break;
        text = m.captured(2).trimmed();
    }
    text.remove(leading);
    text.remove(trailing);
    for (int i = 0; i < 3 && text.size() >= 2; ++i) {
        const QChar first = text.front();
        const QChar last = text.back();
        const bool paired = (first == u'[' && last == u']') || (first == u'{' && last == u'}') ||
                            (first == u'(' && last == u')');
        if (!paired)
            break;
        const QString inner = text.mid(1, text.size() - 2).trimmed();
        // Brackets around nothing stay, so `[ ]` is returned whole.
        if (inner.isEmpty())
            break;
        text = inner;
    }
    text = text.replace(blanks, QStringLiteral(" ")).trimmed();
    // A name such as `----` is emptied by the end patterns and falls back to its trimmed form.
    return text.isEmpty() ? trimmed : text;
}

std::optional<MediaItem> resolveLiveZapNumber(const QList<MediaItem> &channels, int n) {
    if (n < 1 || channels.isEmpty())
        return std::nullopt;
    const QString text = QString::number(n);
    const auto names = [&](const std::optional<QString> &id) {
        if (!id)
            return false;
        if (*id == text)
            return true;
        bool ok = false;
        // Read as 64 bits, so a long id can't wrap onto a small number; `12a` doesn't parse and
        // names nothing.
        const qlonglong value = id->toLongLong(&ok);
        return ok && value == n;
    };
    // Ids are tried over the whole list before positions: 2 finds the channel with stream id 2
    // even when it stands ninth.
    for (const MediaItem &channel : channels) {
        if (names(channel.channelId) || names(channel.streamId))
            return channel;
    }
    if (n <= channels.size())
        return channels.at(n - 1);
    return std::nullopt;
}

std::optional<int> liveZapRelativeIndexSkipping(int current, int step, int length,
                                                const std::function<bool(int)> &skip) {
    if (length <= 0 || step == 0)
        return std::nullopt;
    const auto wrap = [length](std::int64_t index) {
        // The remainder takes the sign of the dividend: from index 0, step -1 in a list of 5 gives
        // -1, lifted to 4. The sum is made in 64 bits so that a large step can't overflow.
        const std::int64_t r = index % length;
        return int(r < 0 ? r + length : r);
    };
    int candidate = current < 0 ? 0 : current % length;
    // A step that shares a factor with the length reaches only some indexes: length 6, step 2 from
    // 0 tries 2, 4 and 0, twice over.
    for (int tries = 0; tries < length; ++tries) {
        candidate = wrap(std::int64_t(candidate) + step);
        if (!skip || !skip(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace kivo
