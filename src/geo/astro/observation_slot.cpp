#include "geo/astro/observation_slot.hpp"

#include <mutex>
#include <utility>

namespace qv::geo::astro::observation {

void ObservationSlot::publish(SnapshotRef snapshot) {
    // The old snapshot leaves the lock with this local and is released (and
    // perhaps freed) after the lock is, so readers never wait for a free.
    SnapshotRef previous;
    {
        std::unique_lock hold(lock_);
        previous = std::exchange(snapshot_, std::move(snapshot));
    }
}

SnapshotRef ObservationSlot::current() const {
    std::shared_lock hold(lock_);
    return snapshot_;
}

ObservationSlot& slot() {
    // Never destroyed: threads still reading at process exit find it intact.
    static ObservationSlot* const the_slot = new ObservationSlot();
    return *the_slot;
}

SnapshotRef current_observation() { return slot().current(); }

}  // namespace qv::geo::astro::observation
