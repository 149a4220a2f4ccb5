// Progress of a long probe bake in the engine log: a bake whose work
// reaches the threshold reports each further tenth of its probes, so a
// large grid shows it is moving; small bakes stay quiet.
#pragma once

#include <cstdint>
#include <string>

namespace qv::terrain::probes {

inline constexpr const char* kProbeLogTarget = "quarvex::terrain::renderer::probes";

// Work units (rays or texels) from which a bake reports its progress.
inline constexpr std::uint64_t kProgressWorkThreshold = 1u << 18;

class BakeProgress {
public:
    // `what` names the bake in the messages ("irradiance probe bake").
    BakeProgress(std::string what, std::uint32_t probes, std::uint64_t work);
    // Call after each finished probe.
    void probe_done();

private:
    std::string what_;
    std::uint32_t probes_ = 0;
    std::uint32_t done_ = 0;
    std::uint32_t last_tenth_ = 0;
    bool report_ = false;
};

}  // namespace qv::terrain::probes
