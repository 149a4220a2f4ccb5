/*
 * Checks that set_observation computes a snapshot for an instant and a place, numbers it and
 * publishes it, and that current_observation returns the latest. Snapshot contents are compared
 * with the same quantities computed singly. The published slot and the revision counter belong to
 * the process and are shared by these tests, so revisions are compared with one another and not
 * with fixed numbers. The last test runs publishers and readers together and looks for snapshots
 * that mix two instants.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "geo/astro/observation_slot.hpp"
#include "geo/astro/set_observation.hpp"
#include "geo/astro/star_appearance.hpp"

namespace qv::geo::astro::observation {
namespace {

UtcDateTime at(int y, int mo, int d, int h, int mi, double s = 0.0) {
    // The casts narrow before create can check anything: a month of 257 would arrive as 1. Callers
    // must pass values that fit in a byte.
    return UtcDateTime::create(y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                               static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), s)
        .value();
}

const Observer kMaunaKea{19.8207, -155.4681, 4205.0};

// Stands in for the catalogue loader through set_observation's third argument, so that a call
// fails on its star data.
AstroResult<std::span<const catalog::CatalogStar>> broken_catalog() {
    return unexpected(AstroError::invalid_data("bright_stars.bin"));
}

TEST(Observation, SnapshotOfTheSkyForAnInstantAndAPlace) {
    const UtcDateTime utc = at(2026, 12, 27, 14, 0);
    const SnapshotRef snapshot = set_observation(utc, kMaunaKea).value();
    ASSERT_TRUE(snapshot);
    // Comparing two references compares pointers: the slot must hold this very object, not an
    // equal copy.
    EXPECT_EQ(current_observation(), snapshot);
    EXPECT_GE(snapshot->revision, 1u);
    EXPECT_EQ(snapshot->utc.day(), 27);
    EXPECT_EQ(snapshot->observer.height_m, 4205.0);

    // The bodies in their order, geometric (unrefracted) places.
    for (std::size_t i = 0; i < kBodies.size(); ++i) {
        EXPECT_EQ(snapshot->bodies[i].body, kBodies[i]);
        // The last argument turns refraction off. The exact comparisons below require the snapshot
        // to get the same bits as a single call.
        const BodyPosition alone = body_position(kBodies[i], utc, kMaunaKea, false).value();
        EXPECT_EQ(snapshot->bodies[i].position.azimuth_deg, alone.azimuth_deg);
        EXPECT_EQ(snapshot->bodies[i].position.altitude_deg, alone.altitude_deg);
        EXPECT_EQ(snapshot->bodies[i].position.distance_au, alone.distance_au);
    }
    const MoonPhase phase = moon_phase(utc).value();
    EXPECT_EQ(snapshot->moon.illuminated_fraction, phase.illuminated_fraction);

    // Every catalogue star, below the horizon too, in catalogue order.
    const auto catalog = catalog::bright_star_catalog().value();
    ASSERT_EQ(snapshot->stars.size(), 9096u);
    std::size_t above = 0;
    // The darkness depends on the Sun's altitude alone, so one value is expected for the whole
    // star list.
    const double darkness = sky_darkness(snapshot->bodies[0].position.altitude_deg);
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const ObservedStar& star = snapshot->stars[i];
        EXPECT_EQ(star.v_mag, catalog[i].v_mag);
        EXPECT_EQ(star.flux, star_flux(catalog[i].v_mag));
        EXPECT_EQ(star.color_linear, star_color_linear(catalog[i].b_minus_v));
        EXPECT_EQ(star.sky_darkness, darkness);
        EXPECT_GE(star.azimuth_deg, 0.0);
        // The range is half open: due north is 0, not 360.
        EXPECT_LT(star.azimuth_deg, 360.0);
        if (star.altitude_deg > 0.0) ++above;
    }
    // Half the sphere, give or take the catalogue's uneven spread.
    EXPECT_GT(above, 3000u);
    // Half of 9096 is 4548, and the bounds lie about 1550 to either side.
    EXPECT_LT(above, 6100u);
}

TEST(Observation, SiriusAndPolarisWhereTheyStand) {
    // From Mauna Kea (19.8° N), Polaris stands about the latitude above the
    // northern horizon at any hour.
    const SnapshotRef snapshot = set_observation(at(2026, 12, 27, 14, 0), kMaunaKea).value();
    const auto catalog = catalog::bright_star_catalog().value();
    const auto index_of = [&](auto pick) {
        // Without a match this returns catalog.size(), which is why both indices are asserted
        // before they are used.
        return static_cast<std::size_t>(std::find_if(catalog.begin(), catalog.end(), pick) - catalog.begin());
    };
    const std::size_t polaris_at = index_of([](const catalog::CatalogStar& s) { return s.dec_deg > 89.0f && s.v_mag < 2.1f; });
    // An exact float comparison, so the catalogue must hold the float nearest to -1.46.
    const std::size_t sirius_at = index_of([](const catalog::CatalogStar& s) { return s.v_mag == -1.46f; });
    ASSERT_LT(polaris_at, catalog.size());
    ASSERT_LT(sirius_at, catalog.size());
    const ObservedStar& polaris = snapshot->stars[polaris_at];
    EXPECT_FLOAT_EQ(polaris.v_mag, 2.02f);
    // A star within 1° of the pole circles it daily, so its altitude stays within about a degree
    // of the latitude.
    EXPECT_NEAR(polaris.altitude_deg, 19.82, 0.8);
    // Azimuth wraps at north: 359.5 and 0.5 are both half a degree from it, so two ranges are
    // needed.
    EXPECT_TRUE(polaris.azimuth_deg < 2.0 || polaris.azimuth_deg > 358.0) << polaris.azimuth_deg;
    const ObservedStar& sirius = snapshot->stars[sirius_at];
    EXPECT_FLOAT_EQ(sirius.v_mag, -1.46f);
    // The exponent is -0.4 * -1.46 = 0.584, which gives a flux of about 1.22e-8.
    EXPECT_NEAR(sirius.flux, 3.19e-9 * std::pow(10.0, 0.584), 1e-15);
}

TEST(Observation, TwilightFollowsTheSun) {
    // Mauna Kea at local noon and at local midnight (UTC−10:22).
    const SnapshotRef noon = set_observation(at(2026, 6, 21, 22, 22), kMaunaKea).value();
    // Longitude -155.47° at 15° an hour is 10 h 22 min behind UTC, so local noon falls at 22:22.
    // The Sun's June declination of about 23.4° puts it some 86° high here.
    EXPECT_GT(noon->bodies[0].position.altitude_deg, 80.0);
    EXPECT_EQ(noon->stars.front().sky_darkness, 0.0);
    const SnapshotRef midnight = set_observation(at(2026, 6, 22, 10, 22), kMaunaKea).value();
    EXPECT_LT(midnight->bodies[0].position.altitude_deg, -18.0);
    EXPECT_EQ(midnight->stars.back().sky_darkness, 1.0);
}

TEST(Observation, RevisionsCountTheSnapshotsOfTheProcess) {
    const SnapshotRef first = set_observation(at(2030, 1, 1, 0, 0), kMaunaKea).value();
    const SnapshotRef second = set_observation(at(2030, 1, 1, 1, 0), kMaunaKea).value();
    // The difference is exactly one because nothing else takes a revision between the two calls.
    EXPECT_EQ(second->revision, first->revision + 1);
    EXPECT_EQ(current_observation(), second);
    // The first is still whole for whoever holds it.
    EXPECT_EQ(first->utc.hour(), 0);
    EXPECT_EQ(first->stars.size(), 9096u);
}

TEST(Observation, AFailedCallLeavesThePublishedSnapshot) {
    const SnapshotRef published = set_observation(at(2030, 2, 1, 0, 0), kMaunaKea).value();
    const auto failed = set_observation(at(2030, 2, 1, 6, 0), kMaunaKea, &broken_catalog);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "invalid committed astronomical data: bright_stars.bin");
    EXPECT_EQ(current_observation(), published);
    // The failure came after the revision was taken: it leaves a gap.
    const SnapshotRef next = set_observation(at(2030, 2, 1, 7, 0), kMaunaKea).value();
    // If the published snapshot has revision n, the failed call used n + 1 and this one gets n +
    // 2.
    EXPECT_EQ(next->revision, published->revision + 2);
}

TEST(Observation, ASlotStartsEmptyAndKeepsTheLatest) {
    // A slot of its own starts empty whatever the process has published; set_observation does not
    // write to it.
    ObservationSlot slot;
    EXPECT_EQ(slot.current(), nullptr);
    const SnapshotRef a = set_observation(at(2030, 3, 1, 0, 0), kMaunaKea).value();
    slot.publish(a);
    EXPECT_EQ(slot.current(), a);
    // A weak pointer watches the first snapshot without keeping it alive. After the replacement, a
    // is still an owner, so it has not expired.
    std::weak_ptr<const ObservationSnapshot> old = a;
    slot.publish(set_observation(at(2030, 3, 1, 1, 0), kMaunaKea).value());
    EXPECT_NE(slot.current(), a);
    // The replaced snapshot lives while someone holds it, and no longer.
    EXPECT_FALSE(old.expired());
    const std::uint64_t kept = a->revision;
    EXPECT_EQ(old.lock()->revision, kept);
}

// Eight threads publish at once while readers take the current snapshot
// over and over. Each publisher observes its own instant (an hour of its
// own); every snapshot a reader sees must be one that some publisher got
// back whole: its bodies and stars those of its instant.
TEST(Observation, ConcurrentPublishersAndReaders) {
    constexpr int kPublishers = 8;
    constexpr int kRounds = 2;
    // What each instant looks like, computed alone beforehand.
    std::map<int, SnapshotRef> expected;
    // Filled before any thread starts and only read afterwards, so the threads need no lock on the
    // map. Hours 0 to 7 are the keys.
    for (int t = 0; t < kPublishers; ++t) expected[t] = set_observation(at(2040, 5, 5, t, 30), kMaunaKea).value();

    std::atomic<bool> publishing{true};
    std::atomic<int> mixed{0};
    std::atomic<long> reads{0};
    auto check = [&](const SnapshotRef& s) {
        // The hour names the publisher. at() does not insert, unlike operator[], which could
        // change the map while other threads read it.
        const SnapshotRef& want = expected.at(s->utc.hour());
        bool same = s->utc.minute() == 30 && s->stars.size() == want->stars.size();
        for (std::size_t i = 0; same && i < s->bodies.size(); ++i)
            same = s->bodies[i].position.azimuth_deg == want->bodies[i].position.azimuth_deg;
        // Every 97th star gives 94 samples out of 9096, keeping the check quick while readers
        // loop. The last star is compared separately, as the stride misses it.
        for (std::size_t i = 0; same && i < s->stars.size(); i += 97)
            same = s->stars[i].altitude_deg == want->stars[i].altitude_deg;
        same = same && s->stars.back().altitude_deg == want->stars.back().altitude_deg &&
               s->moon.phase_angle_deg == want->moon.phase_angle_deg;
        // Mismatches are counted in an atomic and asserted once, after the threads have joined.
        if (!same) ++mixed;
    };

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (publishing.load()) {
                // The local reference keeps the snapshot alive during the check, even if a
                // publisher replaces it meanwhile.
                if (const SnapshotRef s = current_observation()) check(s);
                ++reads;
            }
        });
    }
    // Sized before the threads start: each publisher appends to its own inner vector and the outer
    // one does not move.
    std::vector<std::vector<std::uint64_t>> revisions(kPublishers);
    std::vector<std::thread> publishers;
    for (int t = 0; t < kPublishers; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        publishers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const SnapshotRef s = set_observation(at(2040, 5, 5, t, 30), kMaunaKea).value();
                check(s);
                revisions[t].push_back(s->revision);
            }
        });
    }
    // The order matters: readers loop until the flag clears, so joining them before clearing it
    // would hang.
    for (std::thread& p : publishers) p.join();
    publishing = false;
    for (std::thread& r : readers) r.join();

    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GT(reads.load(), 0);
    std::set<std::uint64_t> distinct;
    for (const auto& mine : revisions) distinct.insert(mine.begin(), mine.end());
    // Eight publishers with two rounds make 16 revisions; a number handed out twice would shrink
    // the set.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kPublishers * kRounds));
    // The slot holds one of the published snapshots (the last exchange wins).
    const SnapshotRef last = current_observation();
    // The snapshots computed beforehand are not in this set, so a slot still holding one of them
    // would fail here.
    EXPECT_TRUE(distinct.count(last->revision));
    check(last);
}

}  // namespace
}  // namespace qv::geo::astro::observation
