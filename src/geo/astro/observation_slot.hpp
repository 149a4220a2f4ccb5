// Where the current sky observation is published: a slot holding a shared
// reference to the latest snapshot, behind a reader-writer lock that is
// held only to exchange or copy that reference. Readers then use their
// snapshot without any lock, and a publisher never waits for a reader to
// finish drawing.
#pragma once

#include <shared_mutex>

#include "geo/astro/observation_snapshot.hpp"

namespace qv::geo::astro::observation {

class ObservationSlot {
public:
    // Replaces the held snapshot; the old one is freed when its last reader
    // lets go of it.
    void publish(SnapshotRef snapshot);
    // The latest published snapshot, or null before the first.
    SnapshotRef current() const;

private:
    mutable std::shared_mutex lock_;
    SnapshotRef snapshot_;
};

// The process-wide slot that set_observation publishes into and the viewer
// reads; created empty on first use, never emptied again.
ObservationSlot& slot();

// slot().current().
SnapshotRef current_observation();

}  // namespace qv::geo::astro::observation
