// The attachment state of the main pass as the flat sheets' pipelines
// (ground plane, water surface) take it: both colour targets in order, the
// depth format only with multisampling, the scene's sample count.
#pragma once

#include "ground_plane/sheet_pipeline.hpp"
#include "scene/scene_family.hpp"

namespace qv::scene {

inline ground_plane::SheetPassFormat sheet_pass_format(const MainPassFormat& format) {
    ground_plane::SheetPassFormat sheet;
    sheet.color_formats = {format.color, format.normal};
    sheet.depth_format = format.depth.value_or(WGPUTextureFormat_Undefined);
    sheet.sample_count = format.sample_count;
    return sheet;
}

}  // namespace qv::scene
