// The attachment state of the main pass as the flat sheets' pipelines
// (ground plane, water surface) take it: both colour targets in order, the
// depth format, the scene's sample count; and how
// such a family is installed.
#pragma once

#include "gpu/context/gpu_context.hpp"
#include "render/ground_plane/gpu/sheet_pipeline.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/raster/gpu/scene_family.hpp"

namespace qv::scene {

inline render::ground_plane::SheetPassFormat sheet_pass_format(const MainPassFormat& format) {
    render::ground_plane::SheetPassFormat sheet;
    sheet.color_formats = {format.color, format.normal};
    sheet.depth_format = format.depth.value_or(WGPUTextureFormat_Undefined);
    sheet.sample_count = format.sample_count;
    return sheet;
}

// Builds a sheet family (F::create(device, MainPassFormat)) for the
// current main pass, booked to the scene, and installs it in place of any
// present one; a failure leaves the scene as it was.
template <class F>
Result<void> install_sheet_family(Scene& scene) {
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto family = F::create((*ctx)->device(), scene.main_pass_format());
    if (!family) return unexpected(family.error());
    scene.install_family(std::move(*family));
    return {};
}

}  // namespace qv::scene
