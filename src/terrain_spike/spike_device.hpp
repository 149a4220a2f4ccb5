// The spike renderer's own device: unlike the engine's other renderers it
// does not share the process GPU context, so that each instance keeps a
// device, with every limit the adapter offers, for its whole life.
#pragma once

#include "core/error.hpp"
#include "gpu/device.hpp"

namespace qv::terrain_spike {

inline constexpr const char* kDeviceLabel = "terrain-device";

// A high-performance adapter on every backend; the optional features it
// offers are asked for, and dropped for a second request when the first
// fails. No adapter: Device error "No suitable GPU adapter".
Result<gpu::DeviceContext> open_spike_device();

}  // namespace qv::terrain_spike
