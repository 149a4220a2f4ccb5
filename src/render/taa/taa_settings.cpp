#include "render/taa/taa_settings.hpp"

#include <algorithm>
#include <cmath>

namespace qv::render::taa {

TaaSettings taa_settings_for(std::uint32_t width, std::uint32_t height) noexcept {
    TaaSettings s;
    s.resolution = {static_cast<float>(width), static_cast<float>(height)};
    return s;
}

float clamp_history_weight(float weight) noexcept {
    if (std::isnan(weight)) return 0.0f;
    return std::clamp(weight, 0.0f, 0.99f);
}

TaaSettings settings_for_upload(const TaaSettings& settings, bool history_reset) noexcept {
    TaaSettings upload = settings;
    if (history_reset) upload.history_weight = 0.0f;
    return upload;
}

}  // namespace qv::render::taa
