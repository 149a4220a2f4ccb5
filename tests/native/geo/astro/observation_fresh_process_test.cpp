// The revision counter is process-wide and never reset, so what the first
// snapshots of a process are numbered is seen only in a process of its own.
#include <gtest/gtest.h>

#include "geo/astro/observation_slot.hpp"
#include "geo/astro/set_observation.hpp"

namespace qv::geo::astro::observation {
namespace {

TEST(ObservationFreshProcess, TheFirstSnapshotsAreOneAndTwo) {
    EXPECT_EQ(current_observation(), nullptr);
    const Observer observer{52.3676, 4.9041, 0.0};
    const SnapshotRef first = set_observation(UtcDateTime::create(2026, 7, 26, 22, 0, 0.0).value(), observer).value();
    const SnapshotRef second = set_observation(UtcDateTime::create(2026, 7, 26, 23, 0, 0.0).value(), observer).value();
    EXPECT_EQ(first->revision, 1u);
    EXPECT_EQ(second->revision, 2u);
    EXPECT_EQ(current_observation(), second);
}

}  // namespace
}  // namespace qv::geo::astro::observation
