/*
 * Decides whether a pair of CRSs can be transformed, through a chain of rules in which the first
 * match gives the answer. The order carries meaning: planetary codes are validated first, so later
 * rules can dereference body lookups without testing them, and equivalent CRSs pass next.
 * Planetocentric projections, other custom projections, IAU codes and body-fixed frames are then
 * settled in turn, each rule relying on what the earlier ones have ruled out. What remains goes to
 * earth_pair_supported, which decides by EPSG code.
 */
#include "geo/crs/transform_gate.hpp"

#include <string>

#include "geo/crs/crs_codes.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/planetary_codes.hpp"
#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::crs {

namespace {

qv::Unexpected<gis::GisError> refuse(std::string message) {
    return gis::fail(gis::GisError::invalid_crs(std::move(message)));
}

// The reference is to the name inside the body referred to, not inside the by-value wrapper, so it
// outlives this call.
const std::string& name_of(BodyRef body) { return body.get().name; }

bool same_body(BodyRef a, BodyRef b) { return a.get() == b.get(); }

// The answer for a planetocentric projection whose partner fits none of the planetary rules.
gis::GisResult<void> mixed_worlds() {
    return refuse("planetocentric custom projections cannot be mixed with Earth or untyped custom CRSs");
}

// A planetocentric projection against a body-fixed frame: one body, or
// "body mismatch: {projection body} projection cannot transform to {frame
// body} body-fixed CRS".
gis::GisResult<void> projection_meets_frame(const projection::ProjectionDefinition& projection, std::uint32_t frame_code) {
    // A projection whose body cannot be determined is refused with the lookup's own error, ahead
    // of any problem with the frame.
    const auto projection_body = planetocentric_projection_body(projection);
    if (!projection_body) return gis::fail(projection_body.error());
    const auto frame_body = body_fixed_body(frame_code);
    if (!frame_body) return gis::fail(frame_body.error());
    if (same_body(*projection_body, *frame_body)) return {};
    return refuse("body mismatch: " + name_of(*projection_body) + " projection cannot transform to " +
                  name_of(*frame_body) + " body-fixed CRS");
}

// An IAU CRS against a body-fixed frame, whichever is the source: the IAU
// body is named first.
gis::GisResult<void> iau_meets_frame(std::uint32_t iau, std::uint32_t frame_code) {
    const BodyRef iau_side = *iau_body(iau);  // checked by the first rule
    const auto frame_body = body_fixed_body(frame_code);
    if (!frame_body) return gis::fail(frame_body.error());
    if (same_body(iau_side, *frame_body)) return {};
    return refuse("body mismatch: " + name_of(iau_side) + " planetary CRS cannot transform to " +
                  name_of(*frame_body) + " body-fixed CRS");
}

// Both sides need an EPSG code to be accepted; a pair in which either has none drops to the
// unavailable-backend error.
gis::GisResult<void> earth_pair_supported(const CrsSpec& source, const CrsSpec& target) {
    const auto from = epsg_code(source);
    const auto to = epsg_code(target);
    if (from && to) {
        // Matches the two codes in either direction, so each supported pair is written once.
        const auto pair_is = [&](std::uint32_t a, std::uint32_t b) {
            return (*from == a && *to == b) || (*from == b && *to == a);
        };
        // The geocentric frame pairs only with geographic WGS 84, in 3D.
        if (pair_is(4326, 4978) || pair_is(4979, 4978)) return {};
        // Codes that have 2D coordinates the engine can compute: the two geographic ones and those
        // with a built-in projection definition.
        const auto planar = [](std::uint32_t code) {
            return code == 4326 || code == kNad83Geographic || projection::epsg_projection_definition(code).has_value();
        };
        // Any two such codes pair, so a new built-in definition is accepted here without a change
        // to this rule.
        if (planar(*from) && planar(*to)) return {};
    }
    return gis::fail(unavailable_transform_error(source, target));
}

}  // namespace

// May return a label's error instead of the unavailable-backend one; the source label is formed
// first, so its error wins.
gis::GisError unavailable_transform_error(const CrsSpec& source, const CrsSpec& target) {
    auto from = canonical_label(source);
    if (!from) return std::move(from).error();
    auto to = canonical_label(target);
    if (!to) return std::move(to).error();
    return gis::GisError::backend_unavailable("CRS transform " + *from + " to " + *to +
                                              " requires an unavailable PROJ backend");
}

gis::GisResult<void> transform_pair_supported(const CrsSpec& source, const CrsSpec& target) {
    // An empty optional means that side does not belong to the family; the rules below combine
    // these four answers.
    const auto source_iau = iau_code(source);
    const auto target_iau = iau_code(target);
    const auto source_frame = body_fixed_code(source);
    const auto target_frame = body_fixed_code(target);

    // The source is checked before the target, so its error is the one reported. Passing this loop
    // is what allows the unchecked *iau_body(...) further down.
    for (const auto& code : {source_iau, target_iau}) {
        if (!code) continue;
        if (auto body = iau_body(*code); !body) return gis::fail(std::move(body).error());
    }
    // Does for frames what the loop above does for IAU codes: after it, a frame code is the Moon's
    // or Mars's.
    for (const auto& code : {source_frame, target_frame}) {
        if (code && *code != kMoonBodyFixedCode && *code != kMarsBodyFixedCode) {
            return refuse("unsupported QUARVEX body-fixed code " + std::to_string(*code));
        }
    }
    // Placed after the code checks so that an unknown code paired with itself is still refused,
    // and before the body rules so that equivalent CRSs need no body lookup.
    if (source.equivalent_to(target)) return {};

    const bool source_planetocentric = has_planetocentric_projection(source);
    const bool target_planetocentric = has_planetocentric_projection(target);
    // Here and in the mirrored rule below, the validator takes the IAU code first and the
    // projection second, whichever is the source. Only its success or error is used; the body it
    // returns is dropped.
    if (source_planetocentric && target_iau) {
        if (auto body = validate_planetocentric_projection(*target_iau, *source.projection); !body) {
            return gis::fail(std::move(body).error());
        }
        return {};
    }
    if (target_planetocentric && source_iau) {
        if (auto body = validate_planetocentric_projection(*source_iau, *target.projection); !body) {
            return gis::fail(std::move(body).error());
        }
        return {};
    }
    // An IAU source has already been answered, so the source is now a planetocentric projection, a
    // body-fixed frame or something outside the planetary CRSs.
    if (target_planetocentric) {
        if (!source_planetocentric && !target_frame && source_frame) {
            return projection_meets_frame(*target.projection, *source_frame);
        }
        if (!source_planetocentric) return mixed_worlds();
        // Both sides are planetocentric projections from here; they may differ in method and
        // parameters as long as their bodies are the same.
        const auto from = planetocentric_projection_body(*source.projection);
        if (!from) return gis::fail(from.error());
        const auto to = planetocentric_projection_body(*target.projection);
        if (!to) return gis::fail(to.error());
        if (same_body(*from, *to)) return {};
        return refuse("body mismatch: " + name_of(*from) + " projection cannot transform to " + name_of(*to) +
                      " projection");
    }
    // The target is neither IAU nor planetocentric at this point, so a body-fixed frame is the
    // only partner left that can pass.
    if (source_planetocentric) {
        if (target_frame && !source_frame) return projection_meets_frame(*source.projection, *target_frame);
        return mixed_worlds();
    }
    // Planetocentric projections have all returned above, so a custom projection seen here is an
    // Earth or untyped one.
    if (has_custom_projection(source) || has_custom_projection(target)) {
        if (source_iau || target_iau || source_frame || target_frame) {
            return refuse("planetary IAU/body-fixed CRSs cannot be mixed with custom Earth projections");
        }
        return {};
    }

    if (source_iau && target_frame) return iau_meets_frame(*source_iau, *target_frame);
    // Different codes on one body pass; the labels are built only for the refusal, and a label
    // that fails replaces the mismatch message.
    if (source_iau && target_iau) {
        const BodyRef from = *iau_body(*source_iau);
        const BodyRef to = *iau_body(*target_iau);
        if (same_body(from, to)) return {};
        auto from_label = canonical_label(source);
        if (!from_label) return gis::fail(std::move(from_label).error());
        auto to_label = canonical_label(target);
        if (!to_label) return gis::fail(std::move(to_label).error());
        return refuse("body mismatch: " + name_of(from) + " CRS " + *from_label + " cannot transform to " +
                      name_of(to) + " CRS " + *to_label);
    }
    // IAU and frame targets have returned, and so have custom projections, which leaves a target
    // outside the planetary CRSs.
    if (source_iau) {
        return refuse("body mismatch: " + name_of(*iau_body(*source_iau)) +
                      " planetary CRS cannot transform to an Earth EPSG CRS");
    }
    // The arguments are swapped because iau_meets_frame expects the IAU code first, even when it
    // belongs to the target.
    if (source_frame && target_iau) return iau_meets_frame(*target_iau, *source_frame);
    // Refuses without comparing bodies: it relies on equivalent_to having accepted two equal
    // frames earlier.
    if (source_frame && target_frame) {
        return refuse("body mismatch: " + name_of(*body_fixed_body(*source_frame)) +
                      " body-fixed CRS cannot transform to " + name_of(*body_fixed_body(*target_frame)) +
                      " body-fixed CRS");
    }
    if (target_iau) {
        return refuse("body mismatch: " + name_of(*iau_body(*target_iau)) +
                      " planetary CRS cannot transform to an Earth EPSG CRS");
    }
    // A body-fixed frame against an Earth CRS ends here, among the Earth
    // codes, and is refused there.
    return earth_pair_supported(source, target);
}

}  // namespace qv::geo::crs
