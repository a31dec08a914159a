#pragma once

#include "services/media_server/jellyfin_client.h"

namespace kivo {

// The client of an Emby server: the Jellyfin client in Emby mode.
class EmbyClient : public JellyfinClient {
public:
    explicit EmbyClient(std::shared_ptr<HttpClient> httpClient, Clock *clock = nullptr)
        : JellyfinClient(std::move(httpClient), true, clock) {}
};

} // namespace kivo
