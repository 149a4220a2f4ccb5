#include "terrain/spike/gpu/spike_device.hpp"

#include "foundation/core/capabilities.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"

namespace qv::terrain::spike {

Result<SpikeAdapter> find_spike_adapter() {
    auto instance = gpu::create_instance();
    if (!instance) return unexpected(std::move(instance).error());
    auto found = gpu::request_adapter(*instance, {gpu::PowerPreference::HighPerformance, false});
    if (!found) return unexpected(std::move(found).error());
    if (!*found) return unexpected(Error::device("No suitable GPU adapter"));
    auto limits = gpu::adapter_limits(**found);
    if (!limits) return unexpected(std::move(limits).error());
    return SpikeAdapter{std::move(*instance), std::move(**found), *limits};
}

Result<gpu::DeviceContext> open_spike_device(const SpikeAdapter& found) {
    const gpu::Adapter& adapter = found.adapter;
    CapabilitySet caps = CapabilitySet::negotiate(gpu::optional_features_in(gpu::adapter_features(adapter)));
    auto options = [&](gpu::FeatureList features) {
        gpu::DeviceOptions o;
        o.label = kDeviceLabel;
        o.required_features = std::move(features);
        o.required_limits = found.limits;
        return o;
    };
    auto first = gpu::request_device(adapter, options(gpu::requestable_features(caps.granted)));
    if (first) return first;
    caps.downgrade_after_request_failure(first.error().message());
    auto second = gpu::request_device(adapter, options({}));
    if (second) return second;
    return unexpected(Error::device(second.error().message()));
}

}  // namespace qv::terrain::spike
