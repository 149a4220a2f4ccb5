/*
 * Encodes a CRS as GeoTIFF tags: a directory of 16-bit key entries, one ASCII text and one list of
 * doubles, the latter two addressed from the entries by offset. write_crs_geokeys lays out the
 * text first, because the ASCII offsets follow from it, then lets one of three encoders fill a
 * KeyList, and writes the doubles and the directory last. An encoder's offsets must agree with
 * that text layout, so a change to one needs a change to the other.
 */
#include "geo/raster_write/crs_geokeys.hpp"

#include <string>

#include "foundation/util/debug_text.hpp"
#include "geo/crs/ascii_text.hpp"
#include "geo/crs/authority_code.hpp"
#include "geo/crs/planetary_codes.hpp"
#include "geo/projection/body.hpp"
#include "geo/projection/iau_codes.hpp"
#include "geo/raster_write/encoder_status.hpp"
#include "geo/raster_write/geokey_directory.hpp"

namespace qv::geo::raster_write {

namespace {

namespace key {
// The ids fall into GeoTIFF's ranges: from 1024 for the raster as a whole, from 2048 for the
// geographic system, from 3072 for the projected one.
inline constexpr std::uint16_t kModelType = 1024, kRasterType = 1025, kCitation = 1026, kGeographicType = 2048,
                               kGeogCitation = 2049, kGeodeticDatum = 2050, kPrimeMeridian = 2051,
                               kAngularUnits = 2054, kEllipsoid = 2056, kSemiMajor = 2057, kSemiMinor = 2058,
                               kProjectedType = 3072, kProjCitation = 3073, kProjection = 3074,
                               kCoordTransformation = 3075, kLinearUnits = 3076, kStdParallel1 = 3078,
                               kNatOriginLat = 3081, kFalseEasting = 3082, kFalseNorthing = 3083,
                               kCenterLong = 3088, kCenterLat = 3089, kScaleAtNatOrigin = 3092,
                               kStraightVertPoleLong = 3095;
}

constexpr std::uint16_t kDoubleParamsTag = 34736;
constexpr std::uint16_t kAsciiParamsTag = 34737;
constexpr std::uint16_t kKeyDirectoryTag = 34735;
constexpr std::uint16_t kModelProjected = 1, kModelGeographic = 2, kPixelIsArea = 1;
// 32767 is GeoTIFF's mark for a user-defined item, which other keys or a citation then describe.
constexpr std::uint16_t kUserDefined = 32767, kGreenwich = 8901, kDegree = 9102, kMetre = 9001;
constexpr std::uint16_t kPolarStereographic = 15, kEquirectangular = 17;
constexpr std::uint32_t kGeocentricWgs84 = 4978;

// Key entries in the order added, and the doubles they refer to.
class KeyList {
public:
    // Each entry is four words: id, location, count, value. Location 0 means the value sits in the
    // entry itself, so value(1024, 2) appends 1024, 0, 1, 2. KeyList does not sort; the encoders
    // add their ids in ascending order, as GeoTIFF wants them, and a new key must be put in its
    // place.
    void value(std::uint16_t id, std::uint16_t v) { words_.insert(words_.end(), {id, 0, 1, v}); }
    // Count and offset are cut to 16 bits without a check here; write_crs_geokeys refuses longer
    // texts before an encoder runs.
    void ascii(std::uint16_t id, std::size_t count, std::size_t offset) {
        words_.insert(words_.end(), {id, kAsciiParamsTag, static_cast<std::uint16_t>(count),
                                     static_cast<std::uint16_t>(offset)});
    }
    // The entry stores the index the double is about to get, so it is added before the push. Index
    // 65535 still fits in 16 bits; the next one is refused.
    gis::GisResult<void> number(std::uint16_t id, double v) {
        if (doubles_.size() > 0xFFFF) {
            return gis::fail(gis::GisError::invalid_crs("too many GeoTIFF double parameters for planetary CRS"));
        }
        words_.insert(words_.end(), {id, kDoubleParamsTag, 1, static_cast<std::uint16_t>(doubles_.size())});
        doubles_.push_back(v);
        return {};
    }
    const std::vector<std::uint16_t>& words() const noexcept { return words_; }
    const std::vector<double>& doubles() const noexcept { return doubles_; }

private:
    std::vector<std::uint16_t> words_;
    std::vector<double> doubles_;
};

// substr shortens the length to what is there, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Case A (EPSG) and the refusal of the body-fixed frames.
gis::GisResult<void> authority_keys(KeyList& keys, const crs::CrsAuthority& authority,
                                    const std::optional<std::string>& wkt) {
    auto checked = crs::raster_write::validate_authority_code(authority.name, authority.code);
    QV_TRY(checked);
    if (checked->name == "QUARVEX") {
        return gis::fail(gis::GisError::invalid_crs("QUARVEX body-fixed 3D frames cannot label a 2D raster"));
    }
    const std::optional<std::uint32_t> code = crs::code_number(checked->code);
    // The code is stored in a single 16-bit key value, so nothing above 65535 can be written.
    if (!code || *code > 0xFFFF) {
        return gis::fail(gis::GisError::invalid_crs("invalid EPSG code " + foundation::util::debug_quote(checked->code)));
    }
    // Must come before the range test below, where 4978 would count as geographic.
    if (*code == kGeocentricWgs84) {
        return gis::fail(gis::GisError::invalid_crs("EPSG:4978 geocentric frames cannot label a 2D raster"));
    }
    // The accepted codes of the geographic range are geographic systems.
    const bool geographic = *code >= 4000 && *code <= 4999;
    // For example, 4326 takes the geographic branch and 32633 the projected one.
    keys.value(key::kModelType, geographic ? kModelGeographic : kModelProjected);
    keys.value(key::kRasterType, kPixelIsArea);
    // The count includes the closing "|". The offset is 0 because the text has no IAU prefix on
    // this path.
    if (wkt) keys.ascii(key::kCitation, wkt->size() + 1, 0);
    if (geographic) {
        keys.value(key::kGeographicType, static_cast<std::uint16_t>(*code));
        keys.value(key::kAngularUnits, kDegree);
    } else {
        keys.value(key::kProjectedType, static_cast<std::uint16_t>(*code));
        keys.value(key::kLinearUnits, kMetre);
    }
    return {};
}

// Case C: a built-in IAU code, spelled out as a user-defined system.
gis::GisResult<void> builtin_iau_keys(KeyList& keys, const projection::Body& body, std::uint32_t code,
                                      std::string_view code_text, const std::optional<std::string>& wkt,
                                      std::size_t citation_length) {
    const std::optional<projection::Ellipsoid> ellipsoid = projection::iau_ellipsoid(body, code);
    if (!ellipsoid) return gis::fail(gis::GisError::invalid_crs("unsupported IAU code " + std::string(code_text)));
    const bool geographic = projection::iau_geographic(body, code);
    keys.value(key::kModelType, geographic ? kModelGeographic : kModelProjected);
    keys.value(key::kRasterType, kPixelIsArea);
    // The WKT follows the IAU prefix in the shared text, so its offset is the prefix's length; the
    // name citations below point at the prefix itself, from offset 0.
    if (wkt) keys.ascii(key::kCitation, wkt->size() + 1, citation_length);
    keys.value(key::kGeographicType, kUserDefined);
    keys.ascii(key::kGeogCitation, citation_length, 0);
    keys.value(key::kGeodeticDatum, kUserDefined);
    keys.value(key::kPrimeMeridian, kGreenwich);
    keys.value(key::kAngularUnits, kDegree);
    keys.value(key::kEllipsoid, kUserDefined);
    QV_TRY(keys.number(key::kSemiMajor, ellipsoid->a));
    // The semi-minor axis follows from the flattening: a = 1000 and f = 0.01 give 990, and a
    // sphere with f = 0 gives a again.
    QV_TRY(keys.number(key::kSemiMinor, (1.0 - ellipsoid->f) * ellipsoid->a));
    // A projected system goes on from here, with the geographic keys above serving as its base.
    if (geographic) return {};

    const std::optional<projection::ProjectionDefinition> projection = projection::iau_projection(body, code);
    if (!projection) return gis::fail(gis::GisError::invalid_crs("unsupported IAU code " + std::string(code_text)));
    keys.value(key::kProjectedType, kUserDefined);
    keys.ascii(key::kProjCitation, citation_length, 0);
    keys.value(key::kProjection, kUserDefined);
    if (const auto* eq = projection->params<projection::Equirectangular>()) {
        keys.value(key::kCoordTransformation, kEquirectangular);
        keys.value(key::kLinearUnits, kMetre);
        // The two axes already hold indexes 0 and 1 of the doubles, so this one gets 2 and the
        // centre latitude ends at 6.
        QV_TRY(keys.number(key::kStdParallel1, eq->lat_ts_deg));
        QV_TRY(keys.number(key::kFalseEasting, eq->false_easting));
        QV_TRY(keys.number(key::kFalseNorthing, eq->false_northing));
        QV_TRY(keys.number(key::kCenterLong, eq->lon0_deg));
        return keys.number(key::kCenterLat, eq->lat0_deg);
    }
    if (const auto* polar = projection->params<projection::PolarStereographicA>()) {
        keys.value(key::kCoordTransformation, kPolarStereographic);
        keys.value(key::kLinearUnits, kMetre);
        QV_TRY(keys.number(key::kNatOriginLat, polar->lat0_deg));
        QV_TRY(keys.number(key::kFalseEasting, polar->false_easting));
        QV_TRY(keys.number(key::kFalseNorthing, polar->false_northing));
        QV_TRY(keys.number(key::kScaleAtNatOrigin, polar->k0));
        // The polar form keeps its central longitude under this key and not under kCenterLong,
        // which the equirectangular form uses.
        return keys.number(key::kStraightVertPoleLong, polar->lon0_deg);
    }
    // Any other kind of projection is refused, since the keys so far would name a projected system
    // without its parameters.
    return gis::fail(gis::GisError::invalid_crs("unsupported IAU code " + std::string(code_text)));
}

// Cases C and D: IAU codes, built in or defined by their WKT.
gis::GisResult<void> iau_keys(KeyList& keys, std::string_view code_text, const std::optional<std::string>& wkt,
                              std::size_t citation_length) {
    const std::optional<std::uint32_t> code = crs::code_number(code_text);
    if (!code) return gis::fail(gis::GisError::invalid_crs("invalid IAU code " + foundation::util::debug_quote(code_text)));
    switch (crs::classify_iau_code(*code)) {
        case crs::IauCodeClass::SupportedMoon:
            return builtin_iau_keys(keys, projection::moon(), *code, code_text, wkt, citation_length);
        case crs::IauCodeClass::SupportedMars:
            return builtin_iau_keys(keys, projection::mars(), *code, code_text, wkt, citation_length);
        default: break;
    }
    const std::string prefix = "unsupported IAU code " + std::string(code_text);
    // Outside the built-in codes no parameters are at hand, so the WKT is the only definition the
    // file could carry.
    if (!wkt) return gis::fail(gis::GisError::invalid_crs(prefix + " cannot be written without a defining WKT"));
    const std::string upper = crs::ascii_upper(*wkt);
    const std::size_t first = upper.find_first_not_of(" \t\r\n\f\v");
    // `head` is a view into `upper`, which must outlive it. A blank WKT gives an empty head,
    // refused below as unclassifiable; calling substr with npos would throw.
    const std::string_view head = first == std::string::npos ? std::string_view() : std::string_view(upper).substr(first);
    // Both WKT 1 and WKT 2 keywords are accepted, but only at the start: a compound system opening
    // with COMPD_CS[ is refused even if it holds a PROJCS[.
    const bool projected = starts_with(head, "PROJCRS[") || starts_with(head, "PROJCS[");
    const bool geographic = starts_with(head, "GEOGCRS[") || starts_with(head, "GEOGCS[");
    if (!projected && !geographic) return gis::fail(gis::GisError::invalid_crs(prefix + " has an unclassifiable WKT"));
    keys.value(key::kModelType, projected ? kModelProjected : kModelGeographic);
    keys.value(key::kRasterType, kPixelIsArea);
    keys.ascii(key::kCitation, wkt->size() + 1, citation_length);
    // No axis or projection numbers are written here; the definition itself stays in the WKT that
    // kCitation points to.
    keys.value(projected ? key::kProjectedType : key::kGeographicType, kUserDefined);
    keys.ascii(projected ? key::kProjCitation : key::kGeogCitation, citation_length, 0);
    return {};
}

// Case E: a WKT without an authority.
void wkt_keys(KeyList& keys, const std::string& wkt) {
    // Unlike iau_keys, this searches the whole text, so a compound system that wraps a PROJCS[
    // counts as projected. A text without a match is labelled geographic, and none is refused.
    const bool projected = crs::ascii_upper(wkt).find("PROJ") != std::string::npos;
    keys.value(key::kModelType, projected ? kModelProjected : kModelGeographic);
    keys.value(key::kRasterType, kPixelIsArea);
    keys.ascii(key::kCitation, wkt.size() + 1, 0);
}

}  // namespace

// A CRS with neither an authority nor a WKT leaves the directory untouched and still succeeds.
gis::GisResult<void> write_crs_geokeys(formats::tiff::DirectoryBuilder& directory, const crs::CrsSpec& crs) {
    if (!crs.authority && !crs.wkt) return {};
    const bool iau = crs.authority && crs::equals_ignore_ascii_case(crs.authority->name, "IAU");

    // The citation: "IAU:<code>|" for IAU codes, then the WKT and "|".
    std::string citation;
    // With code 30100 the prefix is "IAU:30100|", 10 characters long, so a WKT starts at offset
    // 10. Without an IAU authority the prefix is empty and the WKT starts at 0.
    if (iau) citation = "IAU:" + crs.authority->code + "|";
    const std::size_t citation_length = citation.size();
    if (crs.wkt) citation += *crs.wkt + "|";
    // An EPSG code without a WKT has no text, so the tag is left out; authority_keys then adds no
    // ASCII key either.
    if (!citation.empty()) {
        QV_TRY(from_encoder(directory.add_ascii(kAsciiParamsTag, citation)));
    }
    if (iau && citation_length > 0xFFFF) {
        return gis::fail(gis::GisError::invalid_crs("IAU citation is too large for GeoTIFF ASCII key"));
    }
    // One less than the 16-bit limit, because the key's count also covers the closing "|": 65534 +
    // 1 = 65535.
    if (crs.wkt && crs.wkt->size() > 0xFFFE) {
        return gis::fail(gis::GisError::invalid_crs("CRS WKT is too large for GeoTIFF ASCII key"));
    }

    KeyList keys;
    // Tested before the general authority case, since authority_keys reads the number as an EPSG
    // code.
    if (iau) {
        QV_TRY(iau_keys(keys, crs.authority->code, crs.wkt, citation_length));
    } else if (crs.authority) {
        QV_TRY(authority_keys(keys, *crs.authority, crs.wkt));
    } else {
        wkt_keys(keys, *crs.wkt);
    }
    // Only the built-in IAU systems add doubles; for the rest the tag is left out.
    if (!keys.doubles().empty()) {
        QV_TRY(from_encoder(directory.add_doubles(kDoubleParamsTag, keys.doubles())));
    }
    return from_encoder(directory.add_shorts(kKeyDirectoryTag, geokey_directory(keys.words())));
}

}  // namespace qv::geo::raster_write
