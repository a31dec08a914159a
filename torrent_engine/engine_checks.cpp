/*
 * Checks and converts the text settings an engine is given: proxy URLs, folders, host names and
 * access tokens. Proxy credentials pass through percentDecode, which relies on hexValue. Folder
 * lists are split by rootsFromList, which puts each entry through checkedFolder. That check works
 * on the path text alone, while isUnderRoots also consults the file system, so the two complement
 * each other. The functions share no mutable state, and those with an error parameter write it
 * only when they refuse the input.
 */
#include "engine_checks.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace rqbit {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The five-digit cap keeps the later std::stoi within int range, so it cannot throw. An empty
// string fails too.
bool allDigits(const std::string &text) {
    return !text.empty() && text.size() <= 5
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Follows symlinks in the part of the path that exists and normalizes the rest, so a folder not
// yet created still resolves. On a file system error it falls back to plain text normalization.
fs::path resolved(const fs::path &path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : out;
}

} // namespace

// Going through u8string makes the path read the bytes as UTF-8 on every platform, instead of the
// native narrow encoding.
std::filesystem::path pathOf(const std::string &utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Clears out first, so in and out must be different strings. On failure out keeps whatever was
// decoded before the bad escape. A plus sign passes through unchanged.
bool percentDecode(const std::string &in, std::string &out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size())
            return false;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

std::optional<SocksProxy> parseSocksUrl(const std::string &url, std::string &error) {
    static const std::string scheme = "socks5://";
    // A URL shorter than the scheme fails the comparison below, so the later substr cannot start
    // past the end.
    std::string lower = url.substr(0, scheme.size());
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower != scheme) {
        error = "SOCKS proxy URL must start with socks5://";
        return std::nullopt;
    }
    std::string rest = url.substr(scheme.size());
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    SocksProxy proxy;
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The first colon ends the user name, so later colons belong to the password.
        const size_t colon = credentials.find(':');
        const std::string user = credentials.substr(0, colon);
        const std::string pass = colon == std::string::npos ? std::string() : credentials.substr(colon + 1);
        if (!percentDecode(user, proxy.user) || !percentDecode(pass, proxy.password)) {
            error = "SOCKS proxy credentials hold a malformed escape";
            return std::nullopt;
        }
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = "SOCKS proxy URL needs a host and a port";
        return std::nullopt;
    }
    proxy.host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    if (!allDigits(port) || std::stoi(port) < 1 || std::stoi(port) > 65535) {
        error = "SOCKS proxy port must lie in 1 to 65535";
        return std::nullopt;
    }
    proxy.port = std::stoi(port);
    return proxy;
}

std::optional<std::string> checkedFolder(const std::string &path, std::string &error) {
    if (path.empty()) {
        error = "output folder is empty";
        return std::nullopt;
    }
    if (path.find('\0') != std::string::npos) {
        error = "output folder holds a NUL character";
        return std::nullopt;
    }
    const fs::path p = pathOf(path);
    if (!p.is_absolute()) {
        error = "output folder must be an absolute path: " + path;
        return std::nullopt;
    }
    // This must precede lexically_normal, which would fold /a/../b into /b and hide the dots.
    for (const auto &part : p) {
        if (part == "..") {
            error = "output folder must not contain \"..\": " + path;
            return std::nullopt;
        }
    }
    std::string normal = textOf(p.lexically_normal());
    // The size test keeps a lone / from becoming empty.
    while (normal.size() > 1 && (normal.back() == '/' || normal.back() == '\\'))
        normal.pop_back();
    return normal;
}

bool isUnderRoots(const std::string &folder, const std::vector<std::string> &roots) {
    const fs::path target = resolved(pathOf(folder));
    for (const auto &root : roots) {
        if (root.empty())
            continue;
        const fs::path base = resolved(pathOf(root));
        // Comparing whole components stops /database from passing as a child of /data: the result
        // is ../database. A folder equal to the root gives a single dot and is accepted.
        const fs::path relative = target.lexically_relative(base);
        if (relative.empty())
            continue;
        const auto first = *relative.begin();
        if (first != ".." && !relative.is_absolute())
            return true;
    }
    return false;
}

// The port is required and must match exactly; only letter case is ignored.
bool isAllowedHost(const std::string &host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "127.0.0.1" + suffix || lower == "localhost" + suffix;
}

// Yields 64 lowercase hex characters from 32 random bytes; byte 0xA7 becomes a7. Throws rather
// than return a weaker token.
std::string randomToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no secure random bytes for the engine's access token");
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof bytes);
    for (const unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0f]);
    }
    // Unlike a plain memset, this wipe is not optimized away.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return text;
}

bool tokenMatches(const std::string &given, const std::string &expected) {
    // An empty expected token matches nothing, not even an empty given one.
    if (expected.empty() || given.size() != expected.size())
        return false;
    // The comparison time does not depend on where the bytes differ.
    return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::vector<std::string> rootsFromList(const char *list) {
    std::vector<std::string> roots;
    if (!list)
        return roots;
#ifdef _WIN32
    const char separator = ';';
#else
    const char separator = ':';
#endif
    std::string text(list);
    size_t start = 0;
    while (start <= text.size()) {
        // With no separator left, find returns npos and min turns it into the text's end; start
        // then passes the size and the loop stops.
        const size_t end = std::min(text.find(separator, start), text.size());
        std::string item = text.substr(start, end - start);
        std::string error;
        // Entries that fail the check are dropped silently, so /a::/b yields two roots on a colon
        // platform.
        if (auto folder = checkedFolder(item, error))
            roots.push_back(*folder);
        start = end + 1;
    }
    return roots;
}

} // namespace rqbit
