#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace kivo {

class Uri;

// File path rules of one platform: separators, roots, folder of a path, joining and normalising.
class PathRules {
public:
    virtual ~PathRules() = default;

    virtual bool isSeparator(QChar c) const = 0;
    // The local path of a file: URI in this platform's form, or none when it cannot be one.
    virtual std::optional<QString> filePathFromUri(const Uri &uri) const = 0;
    // Folder part of a path ("." for a bare name).
    QString dirName(const QString &path) const;
    // `base` joined with `relative`, separators unified, "." and ".." resolved.
    QString joinNormalized(const QString &base, const QString &relative) const;
    QString normalize(const QString &path) const;

    static const PathRules &windows();
    static const PathRules &posix();
    // The rules of the platform the program runs on.
    static const PathRules &native();

protected:
    virtual QChar separator() const = 0;
    // Length of the root of `path` ("C:\", "\\server\share\", "/" ...); 0 for a relative path.
    virtual qsizetype rootLength(QStringView path) const = 0;
};

class PosixPathRules final : public PathRules {
public:
    bool isSeparator(QChar c) const override { return c == QLatin1Char('/'); }
    std::optional<QString> filePathFromUri(const Uri &uri) const override;

protected:
    QChar separator() const override { return QLatin1Char('/'); }
    qsizetype rootLength(QStringView path) const override;
};

// Both slash and backslash separate folders; roots are drives ("C:\"), UNC shares and "\".
class WindowsPathRules final : public PathRules {
public:
    bool isSeparator(QChar c) const override { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }
    std::optional<QString> filePathFromUri(const Uri &uri) const override;

protected:
    QChar separator() const override { return QLatin1Char('\\'); }
    qsizetype rootLength(QStringView path) const override;
};

} // namespace kivo
