/*
 * Turns a caller's text into a ResamplingMethod and back into its canonical name. The text is
 * normalised first, so only two exact spellings need comparing.
 */
#include "geo/gis/resampling_method.hpp"

#include <string>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::gis {

GisResult<ResamplingMethod> ResamplingMethod::parse(std::optional<std::string_view> text) {
    const std::string_view trimmed = foundation::util::trim_white_space(text.value_or(std::string_view()));
    // An absent text became an empty view above, so it shares this error with a blank one.
    if (trimmed.empty()) return fail(GisError::resampling_required("resampling_required: resampling method is required"));
    const std::string name = foundation::util::ascii_lower(trimmed);
    if (name == "nearest") return ResamplingMethod(Nearest);
    if (name == "bilinear") return ResamplingMethod(Bilinear);
    // The message quotes the normalised name, so " Cubic" is reported as cubic.
    return fail(GisError::unsupported_resampling_method(
        "unsupported_resampling_method: unsupported resampling method " + foundation::util::debug_quote(name) +
        "; supported methods are nearest and bilinear"));
}

std::string_view ResamplingMethod::name() const noexcept { return value_ == Bilinear ? "bilinear" : "nearest"; }

}  // namespace qv::geo::gis
