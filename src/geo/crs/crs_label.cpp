/*
 * Prints CRS records as labels and maps, and reads text back into records through
 * CrsSpec::from_string.
 */
#include "geo/crs/crs_label.hpp"

#include "geo/crs/ascii_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::crs {

// A record may hold an authority and a WKT together, as an IAU code does beside its WKT; the short
// code then wins over the long text.
gis::GisResult<std::string> canonical_label(const CrsSpec& spec) {
    if (spec.projection) return "quarvex:" + spec.projection->text();
    if (spec.authority) return ascii_upper(spec.authority->name) + ":" + spec.authority->code;
    if (spec.wkt) return *spec.wkt;
    return gis::fail(gis::GisError::missing_crs("missing_crs: CRS definition is empty"));
}

std::string label_or_unknown(const CrsSpec& spec) {
    auto label = canonical_label(spec);
    return label ? std::move(*label) : std::string("<unknown>");
}

std::optional<std::map<std::string, std::string>> authority_map(const CrsSpec& spec) {
    if (!spec.authority) return std::nullopt;
    return std::map<std::string, std::string>{{"name", ascii_upper(spec.authority->name)},
                                              {"code", spec.authority->code}};
}

gis::GisResult<CrsSpec> parse_crs_string(std::string_view text) {
    const std::string_view trimmed = foundation::util::trim_white_space(text);
    if (const auto colon = trimmed.find(':'); colon != std::string_view::npos) {
        if (equals_ignore_ascii_case(trimmed.substr(0, colon), "EPSG")) {
            // from_string takes bare digits after the colon, so the sign in "epsg:+4326" must go
            // first. A code that cannot be read falls through, and from_string words the refusal.
            if (const auto code = code_number(trimmed.substr(colon + 1))) {
                return CrsSpec::from_string("EPSG:" + std::to_string(*code));
            }
        }
    }
    return CrsSpec::from_string(text);
}

}  // namespace qv::geo::crs
