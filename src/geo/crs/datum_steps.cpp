/*
 * Works out which published datum operations lie between two Earth CRSs and words them as
 * warnings; no coordinate is changed here. The warnings are formatted from the step list, which is
 * built by asking the gate first, then reducing each CRS to a datum and joining the two by way of
 * WGS 84. No state is shared, and a lower level's error is passed up as it is.
 */
#include "geo/crs/datum_steps.hpp"

#include "geo/crs/crs_codes.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/transform_gate.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::crs {

namespace {

constexpr std::uint32_t kGeocentricTranslationsMethod = 9603;

bool is_wgs84_code(std::uint32_t code) {
    switch (code) {
        case 3395: case 3857: case 4326: case 4978: case 4979: case 5041: case 5042: return true;
        default: break;
    }
    // Both ranges include their ends and leave a gap: 32660 and 32701 pass, 32661 and 32700 do
    // not.
    return (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760);
}

// The published transformation of a datum to WGS 84.
DatumStep step_of(BuiltinDatum datum, bool reverse) {
    // Meant for datums other than WGS 84: the else branch takes whatever is not RGF93 v1 as NAD83,
    // so a further datum needs a branch of its own. translation_m keeps its default of zeros.
    DatumStep step;
    step.method = "Geocentric translations (geog2D domain)";
    step.method_epsg_code = kGeocentricTranslationsMethod;
    step.datum = datum;
    step.reverse = reverse;
    if (datum == BuiltinDatum::Rgf93v1) {
        step.epsg_code = 1671;
        step.name = "RGF93 v1 to WGS 84 (1)";
        step.accuracy_m = 1.0;
    } else {
        step.epsg_code = 1188;
        step.name = "NAD83 to WGS 84 (1)";
        step.accuracy_m = 4.0;
    }
    return step;
}

}  // namespace

std::string_view datum_name(BuiltinDatum datum) {
    switch (datum) {
        case BuiltinDatum::Wgs84: return "WGS 84";
        case BuiltinDatum::Rgf93v1: return "RGF93 v1";
        case BuiltinDatum::Nad83: return "NAD83";
    }
    return "WGS 84";
}

gis::GisResult<BuiltinDatum> datum_of(const CrsSpec& spec) {
    // Decided before the code is looked at, so a planetocentric projection would count as WGS 84
    // too; datum_steps has to filter those out before calling.
    if (spec.projection) return BuiltinDatum::Wgs84;
    if (const auto code = epsg_code(spec)) {
        if (*code == 2154) return BuiltinDatum::Rgf93v1;
        if (*code == 5070 || *code == kNad83Geographic) return BuiltinDatum::Nad83;
        if (is_wgs84_code(*code)) return BuiltinDatum::Wgs84;
    }
    return gis::fail(gis::GisError::backend_unavailable("CRS " + label_or_unknown(spec) +
                                                        " has no built-in datum definition"));
}

gis::GisResult<std::vector<DatumStep>> datum_steps(const CrsSpec& source, const CrsSpec& target) {
    if (auto supported = transform_pair_supported(source, target); !supported) {
        return gis::fail(std::move(supported).error());
    }
    std::vector<DatumStep> steps;
    if (source.equivalent_to(target)) return steps;
    const auto planetary = [](const CrsSpec& spec) {
        return iau_code(spec) || body_fixed_code(spec) || has_planetocentric_projection(spec);
    };
    if (planetary(source) || planetary(target)) return steps;
    const auto from = datum_of(source);
    if (!from) return gis::fail(from.error());
    const auto to = datum_of(target);
    if (!to) return gis::fail(to.error());
    if (*from == *to) return steps;
    // WGS 84 is the hub. EPSG:2154 to EPSG:5070, once past the gate, gives the RGF93 v1 step
    // forward and then the NAD83 step in reverse, while EPSG:5070 to EPSG:4269 has already
    // returned an empty list because both are NAD83.
    if (*from != BuiltinDatum::Wgs84) steps.push_back(step_of(*from, false));
    if (*to != BuiltinDatum::Wgs84) steps.push_back(step_of(*to, true));
    return steps;
}

gis::GisResult<std::vector<gis::RasterWarning>> datum_step_warnings(const CrsSpec& source, const CrsSpec& target) {
    const auto steps = datum_steps(source, target);
    if (!steps) return gis::fail(steps.error());
    std::vector<gis::RasterWarning> warnings;
    // The operation's name keeps its published direction even in a reverse step: EPSG:4326 to
    // EPSG:5070 starts "WGS 84 -> NAD83" but still names "NAD83 to WGS 84 (1)", with the suffix
    // marking the reversal.
    for (const DatumStep& step : *steps) {
        warnings.emplace_back("datum_null_transformation",
                              std::string(step.source_datum()) + " -> " + std::string(step.target_datum()) +
                                  " via EPSG:" + std::to_string(step.epsg_code) + " (" + step.name +
                                  "; null geocentric translation, published accuracy " +
                                  foundation::util::plain_number(step.accuracy_m) + " m" +
                                  (step.reverse ? ", applied in reverse" : "") + ")",
                              "crs");
    }
    return warnings;
}

}  // namespace qv::geo::crs
