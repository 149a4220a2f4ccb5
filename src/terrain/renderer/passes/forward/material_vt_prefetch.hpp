// The material virtual texture's prefetch: of the pages a moving camera is
// about to see, those the terrain's own level-of-detail selection keeps
// when run from the camera's predicted position.
#pragma once

#include <cstdint>

#include "terrain/material_vt/requests.hpp"

namespace qv::terrain::renderer {

terrain::material_vt::PrefetchSelector material_vt_prefetch_selector(std::uint32_t width, std::uint32_t height);

}  // namespace qv::terrain::renderer
