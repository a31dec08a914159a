#include "sync_worker/sync_scheduler_state.h"
