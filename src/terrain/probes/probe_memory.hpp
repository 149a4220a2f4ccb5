// What the terrain's probe grids hold on the GPU, as the latest bake left
// them: the irradiance grid's uniform block and probe records, the
// reflection probes' cube array.
#pragma once

#include <cstdint>

namespace qv::terrain::probes {

struct ProbeMemoryReport {
    std::uint64_t grid_uniform_bytes = 0;
    std::uint64_t probe_storage_bytes = 0;
};

struct ReflectionProbeReport {
    std::uint32_t probe_count = 0;
    std::uint32_t face_resolution = 0;
    std::uint32_t mip_count = 0;
    std::uint64_t grid_uniform_bytes = 0;
    std::uint64_t cube_texture_bytes = 0;
};

}  // namespace qv::terrain::probes
