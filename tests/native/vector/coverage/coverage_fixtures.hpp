// Scenes and records for the coverage tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vector/coverage/geometry_ingest.hpp"
#include "vector/coverage/scene_json.hpp"

namespace qv::vector::coverage::testing {

// A one-layer scene of the given extent whose layer holds `members` (JSON
// members after the four required ones, each with its leading comma).
inline std::string one_layer_scene(std::string_view members, std::string_view fill_rule = "nonzero",
                                   unsigned width = 8, unsigned height = 8) {
    return "{\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
           ", \"layers\": [{\"name\": \"a\", \"quality\": \"analytic\", \"fill_rule\": \"" + std::string(fill_rule) +
           "\", \"color\": [1, 0, 0, 1]" + std::string(members) + "}]}";
}

// The scene decoded and ingested, or the first error's display text.
inline Result<CoverageGeometry> geometry_of(std::string_view text) {
    auto scene = decode_coverage_scene(text);
    if (!scene.ok()) return unexpected(std::move(scene).error());
    return ingest_coverage_scene(*scene);
}

inline std::string failure_of(std::string_view text) {
    auto geometry = geometry_of(text);
    return geometry.ok() ? std::string("ok") : geometry.error().display();
}

}  // namespace qv::vector::coverage::testing
