/*
 * Builds CRS records from text, from the parts of a dictionary, from raster metadata or from a
 * custom projection, and decides when two records mean the same CRS. Text and parts are validated
 * before a record is made, whereas metadata and projections are taken as they come. An IAU code
 * given with a WKT follows its own path, in which the two are checked against each other.
 * Equivalence starts from equal parts and then allows for different spellings of one system.
 */
#include "geo/crs/crs_spec.hpp"

#include <initializer_list>

#include "geo/crs/ascii_text.hpp"
#include "geo/crs/planetary_codes.hpp"
#include "geo/crs/wkt_literal.hpp"
#include "geo/projection/body.hpp"
#include "geo/projection/iau_codes.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::crs {

namespace {

// True for an empty text, so the caller tests for emptiness itself.
bool only_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A case-sensitive substring search: the text must already be upper-cased, and the names are
// written in capitals.
bool mentions(std::string_view upper_text, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (upper_text.find(name) != std::string_view::npos) return true;
    }
    return false;
}

// The body an IAU code belongs to: its own for a supported code, else the
// body its hundreds name (301xx the Moon, 499xx Mars), else none.
const projection::Body* body_of_iau_number(std::uint32_t number) {
    switch (classify_iau_code(number)) {
        case IauCodeClass::SupportedMoon: return &projection::moon();
        case IauCodeClass::SupportedMars: return &projection::mars();
        case IauCodeClass::WestPositiveMars:
        case IauCodeClass::Unknown: break;
    }
    // Integer division drops the last two digits: 30199 / 100 is 301, so an unsupported code in
    // the Moon's range still finds its body.
    if (number / 100 == 301) return &projection::moon();
    if (number / 100 == 499) return &projection::mars();
    return nullptr;
}

// An IAU code kept with a WKT must describe the same thing: the WKT names
// the code's body and no other, and is geographic for a geographic code and
// projected for a projected one.
gis::GisResult<void> check_iau_wkt_matches(std::string_view code, std::uint32_t number, std::string_view wkt) {
    const projection::Body* body = body_of_iau_number(number);
    // A code such as 99900 belongs to no body known here, which leaves nothing to compare the WKT
    // with, and the pair is accepted.
    if (!body) return {};
    const std::string upper = ascii_upper(wkt);
    const bool names_moon = mentions(upper, {"MOON", "LUNAR"});
    const bool names_mars = mentions(upper, {"MARS", "MARTIAN"});
    const bool names_earth = mentions(upper, {"EARTH", "WGS 84", "WGS_1984"});
    const bool is_moon = body->kind == projection::BodyKind::Moon;
    // The body must be named and the others absent. A Moon code is refused with a WKT that names
    // no body at all, and also with one that says both "MOON" and "WGS 84".
    const bool names_only_body = is_moon ? (names_moon && !names_earth && !names_mars)
                                         : (names_mars && !names_earth && !names_moon);
    if (!names_only_body) {
        return gis::fail(gis::GisError::invalid_crs("IAU:" + std::string(code) +
                                                    " WKT names a different planetary body than " + body->name));
    }
    const bool geographic_code = projection::iau_geographic(*body, number);
    // A code with an ellipsoid that is not geographic counts as projected. When both flags are
    // false, as for a code without an ellipsoid, the kind of WKT is not checked.
    const bool projected_code = !geographic_code && projection::iau_ellipsoid(*body, number).has_value();
    const WktKind kind = wkt_kind(wkt);
    if ((geographic_code && kind != WktKind::Geographic) || (projected_code && kind != WktKind::Projected)) {
        return gis::fail(
            gis::GisError::invalid_crs("IAU:" + std::string(code) + " WKT kind does not match the authority code"));
    }
    return {};
}

// Authorities equal as kept, with EPSG and IAU codes compared by value.
bool same_authority(const std::optional<CrsAuthority>& a, const std::optional<CrsAuthority>& b) {
    // Two absent authorities are equal, which lets records with just a WKT or a projection be
    // compared by those parts.
    if (!a || !b) return !a && !b;
    if (a->name != b->name) return false;
    if (a->code == b->code) return true;
    // "04326" and "4326" are the same EPSG code, but under any other authority except IAU a
    // difference in text is a difference in code.
    if (!equals_ignore_ascii_case(a->name, "EPSG") && !equals_ignore_ascii_case(a->name, "IAU")) return false;
    const auto x = code_number(a->code);
    const auto y = code_number(b->code);
    return x && y && *x == *y;
}

// Unsupported codes give nothing, so equivalent_to cannot match them by number alone.
std::optional<std::uint32_t> supported_iau_number(const std::optional<CrsAuthority>& authority) {
    if (!authority || !equals_ignore_ascii_case(authority->name, "IAU")) return std::nullopt;
    const auto number = code_number(authority->code);
    if (!number) return std::nullopt;
    const IauCodeClass kind = classify_iau_code(*number);
    if (kind != IauCodeClass::SupportedMoon && kind != IauCodeClass::SupportedMars) return std::nullopt;
    return number;
}

bool is_epsg_4326(const std::optional<CrsAuthority>& authority) {
    return authority && equals_ignore_ascii_case(authority->name, "EPSG") && code_number(authority->code) == 4326u;
}

// The kind alone would let in every geographic CRS; the validation narrows it to a WKT the engine
// computes.
bool is_geographic_wgs84_wkt(const std::optional<std::string>& wkt) {
    return wkt && wkt_kind(*wkt) == WktKind::Geographic && raster_write::validate_wkt_literal(*wkt).ok();
}

}  // namespace

gis::GisResult<CrsSpec> CrsSpec::from_string(std::string_view text) {
    const std::string_view trimmed = foundation::util::trim_white_space(text);
    if (trimmed.empty()) return gis::fail(gis::GisError::invalid_crs("CRS string cannot be empty"));
    if (const auto colon = trimmed.find(':'); colon != std::string_view::npos) {
        const std::string_view name = trimmed.substr(0, colon);
        const std::string_view code = trimmed.substr(colon + 1);
        // A signed or spaced code such as "EPSG:+4326" is not taken as an authority and goes on to
        // the WKT test. With digits, the validator's answer is final: an unknown authority is
        // refused here.
        if (!name.empty() && !code.empty() && only_digits(code)) {
            auto authority = raster_write::validate_authority_code(name, code);
            if (!authority) return gis::fail(std::move(authority).error());
            return CrsSpec{.projection = std::nullopt, .authority = std::move(*authority), .wkt = std::nullopt};
        }
    }
    if (raster_tags::looks_like_wkt(trimmed)) {
        auto wkt = raster_write::validate_wkt_literal(trimmed);
        if (!wkt) return gis::fail(std::move(wkt).error());
        return CrsSpec{.projection = std::nullopt, .authority = std::nullopt, .wkt = std::move(*wkt)};
    }
    return gis::fail(gis::GisError::invalid_crs(
        "CRS must be an authority string such as EPSG:4326, a WKT string, or a CRS dict"));
}

gis::GisResult<CrsSpec> CrsSpec::from_parts(std::optional<std::string> name, std::optional<std::string> code,
                                            std::optional<std::string> wkt) {
    // From here on a present name implies a present code, which the dereferences of `code` below
    // rely on.
    if (name.has_value() != code.has_value()) {
        return gis::fail(gis::GisError::invalid_crs("CRS dict must include both name and code"));
    }
    const bool iau_with_wkt =
        name && wkt && equals_ignore_ascii_case(foundation::util::trim_white_space(*name), "IAU");

    std::optional<CrsAuthority> authority;
    std::optional<std::uint32_t> iau_number;
    // This path skips validate_authority_code, so a code outside the supported set can be kept
    // when its WKT passes the later match. West-positive Mars codes are still refused.
    if (iau_with_wkt) {
        std::string trimmed_code(foundation::util::trim_white_space(*code));
        iau_number = code_number(trimmed_code);
        if (!iau_number) return gis::fail(gis::GisError::invalid_crs("CRS authority code must be numeric"));
        if (classify_iau_code(*iau_number) == IauCodeClass::WestPositiveMars) {
            return gis::fail(gis::GisError::invalid_crs(west_positive_iau_message(trimmed_code)));
        }
        // The name is stored in capitals because same_authority compares names exactly; the code
        // keeps its spelling, as in "+30100".
        authority = CrsAuthority{"IAU", std::move(trimmed_code)};
    } else if (name) {
        auto checked = raster_write::validate_authority_code(*name, *code);
        if (!checked) return gis::fail(std::move(checked).error());
        authority = std::move(*checked);
    }

    std::optional<std::string> kept_wkt;
    if (wkt) {
        const std::string_view trimmed = foundation::util::trim_white_space(*wkt);
        if (!iau_with_wkt && !raster_tags::looks_like_wkt(trimmed)) {
            return gis::fail(gis::GisError::invalid_crs("CRS WKT dict entry does not look like WKT"));
        }
        // A planetary WKT beside its IAU code is matched against the code
        // below; alone, a WKT must be one the engine computes.
        auto checked = iau_with_wkt ? raster_tags::validate_wkt_literal(trimmed)
                                    : raster_write::validate_wkt_literal(trimmed);
        if (!checked) return gis::fail(std::move(checked).error());
        kept_wkt = std::move(*checked);
    }

    // All three values are set by now: this path needs a name and a WKT, and every failure above
    // has returned.
    if (iau_with_wkt) {
        if (auto matched = check_iau_wkt_matches(authority->code, *iau_number, *kept_wkt); !matched) {
            return gis::fail(std::move(matched).error());
        }
    }
    if (!authority && !kept_wkt) return gis::fail(gis::GisError::invalid_crs("CRS dict must include name/code or WKT"));
    // Tested last, so a bad code or WKT is reported with its own error before the pair is refused
    // for being given together.
    if (authority && kept_wkt && !iau_with_wkt) {
        return gis::fail(gis::GisError::invalid_crs("CRS dict must use either name/code or WKT, not both"));
    }
    return CrsSpec{.projection = std::nullopt, .authority = std::move(authority), .wkt = std::move(kept_wkt)};
}

std::optional<CrsSpec> CrsSpec::from_raster_info(const gis::RasterInfo& info) {
    std::optional<CrsAuthority> authority;
    if (info.crs_authority) {
        const auto name = info.crs_authority->find("name");
        const auto code = info.crs_authority->find("code");
        if (name != info.crs_authority->end() && code != info.crs_authority->end()) {
            // The code is copied without validation, so its readers must cope with text that is no
            // number. An authority map lacking either key is ignored, and the WKT alone can then
            // make the record.
            authority = CrsAuthority{ascii_upper(name->second), code->second};
        }
    }
    if (!authority && !info.crs_wkt) return std::nullopt;
    return CrsSpec{.projection = std::nullopt, .authority = std::move(authority), .wkt = info.crs_wkt};
}

CrsSpec CrsSpec::from_projection(projection::ProjectionDefinition definition) {
    return CrsSpec{.projection = std::move(definition), .authority = std::nullopt, .wkt = std::nullopt};
}

bool CrsSpec::equivalent_to(const CrsSpec& other) const {
    // An absent part equals just another absent part, so the cases below are needed when one
    // record has a WKT and the other does not.
    if (same_authority(authority, other.authority) && wkt == other.wkt && projection == other.projection) return true;
    const auto iau = supported_iau_number(authority);
    // The first test matters: two records without a supported IAU code would otherwise compare as
    // equal empty optionals. With the same code they match even if one also carries a WKT.
    if (iau && iau == supported_iau_number(other.authority)) return true;
    // Tried both ways round, so that EPSG:4326 and a WGS 84 longitude and latitude WKT match
    // whichever record is asked.
    return (is_epsg_4326(authority) && is_geographic_wgs84_wkt(other.wkt)) ||
           (is_epsg_4326(other.authority) && is_geographic_wgs84_wkt(wkt));
}

bool CrsSpec::equivalent_to_info(const gis::RasterInfo& info) const {
    // A raster with no recorded CRS is equivalent to nothing, so unknown is never taken for a
    // match.
    const auto recorded = from_raster_info(info);
    return recorded && equivalent_to(*recorded);
}

}  // namespace qv::geo::crs
