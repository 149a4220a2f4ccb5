// The shadow-boundary events of one slice across the terrain whose receiver
// projects into one drawn pixel, each proven: the visibility on both sides
// by first-hit classification, a transversal crossing of its own axis
// family, a positive camera density, and the gradient weight with respect
// to the sun direction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "trace/geometry_cert/shadow_events.hpp"

namespace qv::trace::geometry_cert {

// The shadow ray's parameter range and normal offset of the certified
// edge kernel; a slice must use exactly these.
inline constexpr double kCertifiedTMin = 0.001;
inline constexpr double kCertifiedTMax = 1e30;
inline constexpr double kCertifiedNormalOffset = 0.001;

struct SceneSlice {
    Dem dem{};
    double line_coord = 0.0;
    std::array<double, 3> sun_dir{};
    Camera camera{};
    double t_min = 0.0, t_max = 0.0;
    double normal_offset = 0.0;
    std::uint8_t axis_flag = 0;
};

struct CertifiedEvent {
    Iv s{};
    std::array<Iv, 3> point{};
    std::uint64_t col = 0, row = 0;
    Iv x0{}, x1{}, z0{}, z1{};
    std::array<Iv, 3> normal{};
    std::uint32_t px = 0, py = 0;
    std::array<Iv, 3> grad_weight{};
    CameraDensity density_record{};
    std::array<double, 3> sun_dir{};
    Camera camera{};
    std::uint8_t site = 0;
};

// Whether a boundary whose event function changes at rate `along` along the
// slice and `across` across it belongs to this slice's axis family: it
// crosses the slice more steeply than 45 degrees, an exact tie going to the
// slices along x. nullopt when the enclosures cannot decide.
std::optional<bool> in_axis_family(Iv along, Iv across, std::uint8_t axis_flag);

// Every certified event of the slice, sorted along it ("inverse-cert-scene-events").
CertResult<TrackedVec<CertifiedEvent>> certify_scene_slice(const SceneSlice& slice);

// The f32-rounded receiver (fx, fz) and the event's point both stay strictly
// inside the event's receiver cell.
bool receiver_stays_in_cell(const CertifiedEvent& event, float fx, float fz);

}  // namespace qv::trace::geometry_cert
