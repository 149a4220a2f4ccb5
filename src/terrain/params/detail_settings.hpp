// Surface detail: a tiling detail normal map faded in near the camera, with
// the three strictly checked values (path, blur sigma, strength).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::terrain::params {

struct DetailSettingsNative {
    std::optional<std::string> detail_normal_path;
    float detail_scale = 2.0f;
    float normal_strength = 0.3f;
    float albedo_noise = 0.1f;
    float fade_start = 50.0f;
    float fade_end = 200.0f;
    float detail_sigma_px = 3.0f;
    float detail_strength = 0.0f;
    bool enabled = false;

    bool operator==(const DetailSettingsNative&) const = default;
};

// "detail_normal_path must be a non-empty string or None": the path is
// neither a text nor None.
Error detail_normal_path_type_error();
// An empty or all-white-space text fails with "detail_normal_path must not
// be empty"; any other text is kept exactly, untrimmed.
Result<std::string> check_detail_normal_path(std::string_view path);
// "detail_sigma_px must be > 0".
Result<void> check_detail_sigma_px(float sigma);
// "detail_strength must be in [0, 1]".
Result<void> check_detail_strength(float strength);
// Enabled detail with a positive strength needs a normal map.
Result<void> check_detail_path_present(const DetailSettingsNative& detail);

}  // namespace qv::terrain::params
