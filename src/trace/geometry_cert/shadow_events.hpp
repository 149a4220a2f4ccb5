// The shadow ray of a receiver point as derivative intervals, the terrain
// events that can change its visibility as the receiver moves along a
// slice, and their isolation by interval subdivision, sign, monotonicity,
// interval Newton and the Krawczyk test. Every subdivision uses an explicit
// ledger-booked stack.
//
// Derivative slots: 0 the position s along the slice, 1 the slice line's
// coordinate c, 2 the ray parameter t, 3 to 5 the sun direction's x, y, z.
#pragma once

#include <array>
#include <cstdint>

#include "trace/geometry_cert/dem_model.hpp"
#include "trace/geometry_cert/tracked_vec.hpp"

namespace qv::trace::geometry_cert {

inline constexpr std::size_t kSlotS = 0;
inline constexpr std::size_t kSlotC = 1;
inline constexpr std::size_t kSlotT = 2;
inline constexpr std::size_t kSlotSunX = 3;
inline constexpr std::size_t kSlotSunY = 4;
inline constexpr std::size_t kSlotSunZ = 5;

// The ray parameter of events at the ray start.
inline constexpr double kStartParameter = 0.001;

struct CellPair {
    const SliceContext* context = nullptr;
    Cell receiver{};
    Cell occluder{};
};

enum class EventTag : std::uint8_t {
    Tangency = 0,
    StartGap = 1,
    CrossX = 2,
    CrossZ = 3,
    StartCrossX = 4,
    StartCrossZ = 5,
};

// An event kind; the crossings carry the coordinate of their grid line.
struct Kind {
    EventTag tag = EventTag::Tangency;
    Iv line{};
};

// Where the terrain feature behind an event lies.
enum class Site : std::uint8_t {
    CellTangency = 0,
    InteriorXLine = 1,
    InteriorZLine = 2,
    BorderXLine = 3,
    BorderZLine = 4,
    StartOnSurface = 5,
    StartOnXLine = 6,
    StartOnZLine = 7,
};

// One candidate root.
struct Raw {
    Kind kind{};
    Iv s{};
    Iv t{};
    Cell cell{};
    std::uint8_t site = 0;
};

struct RayPoint {
    Ad x, y, z;
};

struct ScalarEvent {
    Ad f;
    Iv t;
};

struct RootBox {
    Iv s, t;
};

struct PointNormal {
    std::array<Iv, 3> point;
    std::array<Iv, 3> normal;
};

// The midpoint of [a, b] in round-to-nearest; a split needs a < mid < b.
double midpoint(double a, double b) noexcept;

CertResult<RayPoint> origin(const CellPair& pair, Iv s);
CertResult<RayPoint> ray(const CellPair& pair, const Ad& t, Iv s);
CertResult<Ad> gap(const CellPair& pair, const Ad& t, Iv s);
CertResult<PointNormal> receiver_point_normal(const SliceContext& context, Iv s);
CertResult<ScalarEvent> scalar_event(const CellPair& pair, Kind kind, Iv s);
// The gap and its rate along the ray over a box; common zeros are tangencies.
CertResult<std::array<Ad, 2>> tangency_system(const CellPair& pair, Iv s, Iv t);

CertResult<TrackedVec<Iv>> isolate_1d(const CellPair& pair, Kind kind, Iv range);
CertResult<TrackedVec<Iv>> isolate_edge(const CellPair& pair, Kind kind, Iv range);
CertResult<TrackedVec<RootBox>> isolate_2d(const CellPair& pair, Iv range, double t_hi);

CertResult<bool> root_in_cell(const Raw& raw, const SliceContext& context);
CertResult<bool> entry_in_cell(const Raw& raw, const SliceContext& context);

// The candidate roots of one receiver cell against every occluder cell,
// sorted along the slice and pairwise separated.
CertResult<TrackedVec<Raw>> enumerate_candidates(const SliceContext& context);

// Largest number of pieces one isolation examines before refusing with
// UnresolvedRoot: the subdivisions stop at machine precision, this bounds
// the work a hostile surface can make them do.
inline constexpr std::uint64_t kMaxIsolationPieces = std::uint64_t{1} << 20;
// Interval Newton steps per root; every step contracts, so stopping keeps a
// valid enclosure of the single root.
inline constexpr int kMaxNewtonSteps = 256;

}  // namespace qv::trace::geometry_cert
