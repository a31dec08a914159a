#include "services/sync/sync_remote.h"
