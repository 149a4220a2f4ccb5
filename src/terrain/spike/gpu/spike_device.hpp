// The spike renderer's own device: unlike the engine's other renderers it
// does not share the process GPU context, so that each instance keeps a
// device, with every limit the adapter offers, for its whole life.
//
// Finding the adapter and opening its device are two steps: the device is
// asked for exactly the adapter's limits, so sizes checked against those
// between the steps hold for the device, and a refused size never costs a
// device.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"

namespace qv::terrain::spike {

inline constexpr const char* kDeviceLabel = "terrain-device";

struct SpikeAdapter {
    gpu::Instance instance;  // first: outlives the adapter found through it
    gpu::Adapter adapter;
    gpu::Limits limits;      // the adapter's, and so the device's
};

// A high-performance adapter on every backend. No adapter: Device error
// "No suitable GPU adapter".
Result<SpikeAdapter> find_spike_adapter();

// The adapter's device with all its limits; the optional features it offers
// are asked for, and dropped for a second request when the first fails.
Result<gpu::DeviceContext> open_spike_device(const SpikeAdapter& adapter);

}  // namespace qv::terrain::spike
