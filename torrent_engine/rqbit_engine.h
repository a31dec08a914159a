#pragma once

// C entry points of the torrent engine library. Strings are NUL-terminated
// UTF-8; the library copies what it keeps.

#include <stdint.h>

#if defined(_WIN32)
#define RQBIT_ENGINE_EXPORT __declspec(dllexport)
#else
#define RQBIT_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Starts the engine with its download folder and an optional SOCKS5 proxy URL
// ("socks5://[user:pass@]host:port"), or applies both to the running engine.
// Returns the loopback HTTP port, already accepting requests, or <= 0 on
// failure (see rqbit_engine_last_error).
RQBIT_ENGINE_EXPORT int32_t rqbit_engine_start(const char *output_folder, const char *socks_proxy_url);
// Stops the HTTP interface and the session; a later start begins afresh.
RQBIT_ENGINE_EXPORT void rqbit_engine_stop(void);
// The HTTP port of the running engine, 0 when stopped.
RQBIT_ENGINE_EXPORT int32_t rqbit_engine_port(void);
// Switches the proxy (null or empty: direct). Returns the HTTP port in use,
// or <= 0 on failure.
RQBIT_ENGINE_EXPORT int32_t rqbit_engine_set_socks_proxy(const char *socks_proxy_url);
// The access token every HTTP request must carry (header X-Kivo-Engine-Token,
// or the query value "token" of a stream URL), owned by the library and kept
// until the engine stops; null when stopped. A start on a running engine
// keeps the token.
RQBIT_ENGINE_EXPORT const char *rqbit_engine_access_token(void);
// Text of the last failure, owned by the library, or null.
RQBIT_ENGINE_EXPORT const char *rqbit_engine_last_error(void);

#ifdef __cplusplus
}
#endif
