// Where a point lies with respect to a ring, by the winding number of the
// ring's edges (no edge closes the ring from its last point to its first).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vector/overlay/faces/ring_bands.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::validity {

enum class Location { Outside, Inside, Boundary };

// On the closed edge a-b: exactly on its line and within its box.
bool lies_on_edge(const model::Point& p, const model::Point& a, const model::Point& b) noexcept;

// Boundary as soon as p lies on an edge; otherwise Inside when the winding
// number is not zero.
Location locate(const model::Point& p, std::span<const model::Point> ring) noexcept;

// The same answers as locate() for a ring of finite points, from the edges a
// ray from the point in one of the four axis directions can meet: those whose
// range across the ray holds the point and that reach its side. A point
// whose band across y holds few edges scans them all along +x, most of them
// decided by comparisons alone; from a crowded band the ray that meets the
// fewest candidates is taken, so a point near any side of a long ring looks
// at few edges. Around a closed ring any ray gives the same
// winding number, and an edge through the point is a candidate of every ray;
// an open path is counted by the ray to +x alone, as locate() counts it.
// Ordering the crowded bands (and filing the ring across x for the rays
// along y) costs about what scanning every filed entry thirty-odd times
// does (measured on jagged rings of 10^5 edges), so a ring scans its
// crowded bands whole, along +x, until its queries have scanned
// kScansBeforeOrdering times its entries, and orders them then: a ring
// asked a few thousand times near its side pays the scans and never the
// ordering, and one asked more pays at most about half again the ordering.
class BandedRing {
public:
    explicit BandedRing(std::span<const model::Point> ring);
    BandedRing(const BandedRing&) = delete;
    BandedRing& operator=(const BandedRing&) = delete;

    // Not noexcept: the query that turns to ordered bands allocates them.
    Location locate(const model::Point& p);

    // Whether the crowded bands have been ordered: never on an open path or
    // a ring without one.
    bool ordered() const noexcept { return ordered_; }

    // Bands of at most this many entries are scanned whole: ordering them
    // would cost more than it saves.
    static constexpr std::size_t kScannedBand = 32;

    // Filings per edge in the bands, on average: the hairs of a jagged ring
    // cross many thin bands, and filing each in all of them would cost more
    // than the longer bands cost the queries.
    static constexpr std::size_t kEntriesPerEdge = 4;

    // Entries scanned whole in crowded bands, per entry filed, before the
    // crowded bands are ordered.
    static constexpr std::size_t kScansBeforeOrdering = 16;

    // Edges along one axis: bands across the other axis, and once ordered,
    // the entries of each band of more than kScannedBand ordered by their
    // far and by their near end along the axis (a shorter band's as filed,
    // in both lists).
    struct Axis {
        explicit Axis(std::vector<model::Segment> edges);
        // Fills the four lists below.
        void order();
        std::vector<model::Segment> edges;  // in the axis's frame: rays run along x
        faces::RingBands bands;      // views edges
        std::vector<std::size_t> by_high;
        std::vector<double> high;
        std::vector<std::size_t> by_low;
        std::vector<double> low;
    };

private:
    // Orders along_x_ and files and orders along_y_.
    void order();

    // Ordered by the query that first needs it; the bands never change.
    Axis along_x_;
    // Coordinates swapped; only for a closed ring whose crowded bands have
    // been ordered. An open path is counted along +x through whole bands
    // alone, and a ring without a crowded band scans each band whole:
    // neither orders.
    std::unique_ptr<Axis> along_y_;
    bool closed_ = false;
    // Whether the crowded bands of a closed ring have been ordered; until
    // then they are scanned whole.
    bool ordered_ = false;
    std::size_t scanned_ = 0;  // entries of crowded bands scanned whole
};

// Where points lie against one ring of finite points, with locate()'s
// answers. The first queries walk the ring, which costs each one a compare or
// two per edge and nothing to set up; a long ring asked again and again then
// files its edges into bands once. Filing costs about a thousand walks (on
// rings of 10^4 points), so a ring asked about a few points (whether a hole
// lies in its shell, whether a small piece lies inside) is never filed, and a
// ring asked about many pays at most a quarter more than filing at once.
// The ring must outlive the locator.
class RingLocator {
public:
    explicit RingLocator(std::span<const model::Point> ring) : ring_(ring) {}

    Location locate(const model::Point& p);

private:
    // Up to this many points a ring is always walked: its bands would cost
    // more to build than they save.
    static constexpr std::size_t kAlwaysWalked = 64;
    // Queries a long ring answers by walking before it is filed.
    static constexpr std::size_t kWalkedQueries = 256;
    std::span<const model::Point> ring_;
    std::size_t walked_ = 0;
    std::unique_ptr<BandedRing> banded_;
};

}  // namespace qv::vector::overlay::validity
