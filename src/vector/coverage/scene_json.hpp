// The analytic vector scene as JSON text. Decoding checks the syntax, the
// members and their JSON types only: every record refuses members it does
// not know and members given twice, names the first required one missing,
// and may be written as an array of its members' values. Each fault is an
// Upload error "vector_coverage_scene_json: <fault> at line L column C".
// The canonical text is the compact form of a decoded scene with every
// member spelled out in a fixed order, so texts that decode alike (white
// space, member order, object or array form, number spelling, defaults
// left out or given) have one canonical text.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "vector/coverage/scene_input.hpp"

namespace qv::vector::coverage {

Result<CoverageSceneInput> decode_coverage_scene(std::string_view text);

std::string canonical_coverage_scene_json(const CoverageSceneInput& scene);

}  // namespace qv::vector::coverage
