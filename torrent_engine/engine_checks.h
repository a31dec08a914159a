#pragma once

// Input checks of the engine: proxy URLs, output folders, Host headers and
// the access token.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rqbit {

// Paths from and to UTF-8 text.
std::filesystem::path pathOf(const std::string &utf8);
std::string textOf(const std::filesystem::path &path);

struct SocksProxy {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
};

// "socks5://[user:pass@]host:port" with percent-escaped credentials; the host
// is split from the port at the last ":". Sets `error` and gives nothing
// when the URL is malformed.
std::optional<SocksProxy> parseSocksUrl(const std::string &url, std::string &error);

// Decodes %XX escapes; false on a malformed escape.
bool percentDecode(const std::string &in, std::string &out);

// An absolute path without "." or ".." segments, lexically normalised; sets
// `error` and gives nothing otherwise.
std::optional<std::string> checkedFolder(const std::string &path, std::string &error);

// True when `folder` (already checked) lies in or is one of `roots`, after
// resolving symbolic links of the parts that exist.
bool isUnderRoots(const std::string &folder, const std::vector<std::string> &roots);

// The Host header names the loopback interface with the server's port.
bool isAllowedHost(const std::string &host, int port);

// A fresh secret of 32 random bytes from the system's secure source, as 64
// lower-case hexadecimal digits; throws std::runtime_error when none is had.
std::string randomToken();

// True when `given` equals the non-empty `expected`, in a time that does not
// depend on where they differ.
bool tokenMatches(const std::string &given, const std::string &expected);

// Folders listed in an environment variable, separated by ':' (';' on Windows).
std::vector<std::string> rootsFromList(const char *list);

} // namespace rqbit
