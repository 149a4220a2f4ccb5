#include "terrain/probes/bake_progress.hpp"

#include "foundation/util/log.hpp"

namespace qv::terrain::probes {

BakeProgress::BakeProgress(std::string what, std::uint32_t probes, std::uint64_t work)
    : what_(std::move(what)), probes_(probes), report_(work >= kProgressWorkThreshold && probes > 0) {
    if (report_) {
        foundation::util::log::record(foundation::util::log::Level::Info, kProbeLogTarget, [&] {
            return what_ + ": " + std::to_string(probes_) + " probes, " + std::to_string(work) + " samples";
        });
    }
}

void BakeProgress::probe_done() {
    ++done_;
    if (!report_) return;
    const auto tenth = static_cast<std::uint32_t>(std::uint64_t{done_} * 10 / probes_);
    if (tenth == last_tenth_) return;
    last_tenth_ = tenth;
    foundation::util::log::record(foundation::util::log::Level::Info, kProbeLogTarget, [&] {
        return what_ + ": " + std::to_string(done_) + "/" + std::to_string(probes_) + " probes (" +
               std::to_string(tenth * 10) + "%)";
    });
}

}  // namespace qv::terrain::probes
