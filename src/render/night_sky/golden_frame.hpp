// The night sky's reference render: a fixed observation (Mauna Kea,
// 2026-12-27 14:00 UTC) drawn with a fixed camera looking high into the
// southern sky, through the overlay into a linear HDR target and resolved to
// 8-bit sRGB. Its pixels are what tests and documentation compare against.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "geo/astro/observation_snapshot.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/frames/frame.hpp"
#include "render/night_sky/night_gpu.hpp"

namespace qv::render::night_sky {

inline constexpr std::uint32_t kMaxDimension = 4096;
inline constexpr std::string_view kDimensionMessage = "night-sky dimensions must be within 1..=4096";

// The HDR target's clear colour: the sky between the stars.
inline constexpr std::array<double, 3> kBackground{0.004, 0.006, 0.018};

// Each of width and height in 1..=4096, else a Render error kDimensionMessage.
Result<void> check_dimensions(std::uint32_t width, std::uint32_t height);

// The fixed camera at the origin looking towards azimuth 180°, altitude 80°
// (right (−1, 0, 0), up (0, sin 10°, −cos 10°)), a 30° vertical field of
// view, near 0.01, far 10, WebGPU depth range, for a width × height target.
CameraUniforms golden_camera(std::uint32_t width, std::uint32_t height);

// Draws the snapshot with the golden camera into a width × height Frame
// (Rgba8Unorm), timing the passes "astro.night.overlay" and
// "astro.night.resolve" into the open capture; waits for the device. The
// dimensions are checked first.
Result<render::frames::Frame> render_night_sky(const gpu::Device& device, const gpu::Queue& queue,
                                       const geo::astro::observation::ObservationSnapshot& snapshot, std::uint32_t width,
                                       std::uint32_t height);

// The reference render: checks the dimensions (a refused size publishes
// nothing), publishes the fixed observation (which stays published even if a
// later step fails), renders it and records the overlay's four model notes
// in the open capture. The observation's error comes back with its text
// (InvalidData), a missing GPU context with the context's error.
Result<render::frames::Frame> night_golden_frame(std::uint32_t width, std::uint32_t height);

}  // namespace qv::render::night_sky
