// The holder's home-shelf caches: dropping them, the snapshot's prune and
// revision.
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library_provider.h"

#include "providers/library/library_state.h"
#include "providers/library/vod/library_vod.h"

namespace kivo {

// Empties the derived home-shelf data and passes the snapshot calls on to the home group. The
// hashes go to -1 together with the caches they describe, so an emptied cache is not left paired
// with an old hash. The previews kept in the VOD group's state are reset in the same call.
void LibraryProvider::invalidateHomeShelfCaches() {
    LibraryState &st = *m_state;
    st.recommendationsCache.reset();
    st.recommendationsCacheHash = -1;
    st.catalogGroupBucketsCache.reset();
    st.catalogGroupBucketsHash = -1;
    st.continueWatchingCache.reset();
    st.continueWatchingHash = -1;
    st.vodPreviewMoviesCache.reset();
    st.vodPreviewMoviesHash = -1;
    st.vodPreviewSeriesCache.reset();
    st.vodPreviewSeriesHash = -1;
    m_vod->state().moviePreviewCache = {};
    m_vod->state().seriesPreviewCache = {};
    st.vodCategoriesCache.reset();
    st.seriesCategoriesCache.reset();
    // One stamp covers both category caches, so they are dropped together.
    st.onDemandCategoriesStamp = -1;
}

void LibraryProvider::pruneHomeShelfSnapshotToVisibleSources() {
    m_home->pruneHomeShelfSnapshotToVisibleSources();
}

int LibraryProvider::homeShelfSnapshotRevisionValue() const {
    return m_home->homeShelfSnapshotRevision();
}

} // namespace kivo
