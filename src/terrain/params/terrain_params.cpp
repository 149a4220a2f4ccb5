#include "terrain/params/terrain_params.hpp"

#include <string>

namespace qv::terrain::params {

Result<std::shared_ptr<const terrain::frame_compiler::CompiledFrame>> matching_compiled_frame(
    std::string_view canonical_json, std::optional<std::uint64_t> aa_seed, std::uint32_t aa_samples) {
    auto parsed = terrain::frame_compiler::CompiledFrame::from_canonical(canonical_json);
    // The settings refuse the whole text, parser detail included; running
    // out of memory is no fault of the text's.
    if (!parsed && parsed.error().is_out_of_memory()) return unexpected(std::move(parsed).error());
    if (!parsed) return unexpected(Error::invalid_argument(parsed.error().full_text()));
    const terrain::frame_compiler::VidovezFrameState& state = parsed->state();
    if (!aa_seed || *aa_seed != state.frame_seed) {
        const std::string given = aa_seed ? "Some(" + std::to_string(*aa_seed) + ")" : "None";
        return unexpected(Error::invalid_argument("vidovez frame mismatch: aa_seed " + given +
                                                  " != compiled frame_seed " + std::to_string(state.frame_seed)));
    }
    if (aa_samples != state.samples)
        return unexpected(Error::invalid_argument("vidovez frame mismatch: aa_samples " + std::to_string(aa_samples) +
                                                  " != compiled samples " + std::to_string(state.samples)));
    return std::make_shared<const terrain::frame_compiler::CompiledFrame>(std::move(parsed).value());
}

}  // namespace qv::terrain::params
