/*
 * Turns the text values of GeoTIFF tags into typed results: numbers, per-band nodata lists, WKT
 * and IAU codes. The functions share one pattern: NULs and white space are trimmed, the text is
 * cut at its separator where it holds several items, and the pieces are matched in order. Both
 * nodata readers rest on parse_decimal for numbers, and both CRS readers go through split_all.
 * Text that is simply not of the expected kind gives an empty optional, while text that is
 * recognised but malformed gives an error, so callers must keep the two apart.
 */
#include "geo/tiff_metadata/tag_texts.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/crs/ascii_text.hpp"

namespace qv::geo::tiff_metadata {

namespace {

// Matched exactly, case included, and only at the start of the text; its length is also where the
// list begins.
constexpr std::string_view kPerBandMarker = "quarvex:nodata_per_band=";

// Only the ends are trimmed, so a NUL inside the text stays. The result is a view into the
// caller's storage.
std::string_view trim_nuls(std::string_view text) {
    while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

std::string_view trim_char(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

// Keeps empty pieces, so positions still count: "1,,3" gives "1", "" and "3", and an empty text
// gives one empty piece. The pieces are views and must not outlive the text.
std::vector<std::string_view> split_all(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // After a trailing separator start equals the size, which substr accepts, so "a|" ends
            // with an empty piece.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Built from its bits so that each NaN returned here has the same payload; "-nan" differs only in
// the sign bit.
const double kQuietNan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    // The sign is split off only for the word forms below; a number is handed on whole, sign
    // included.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::string_view body = text.substr(at);
    const auto word = [&](std::string_view w) { return crs::equals_ignore_ascii_case(body, w); };
    if (word("inf") || word("infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (word("nan")) return negative ? -kQuietNan : kQuietNan;
    return foundation::util::parse_decimal_number(text);
}

// The first piece that looks like WKT decides: if it fails validation, that error is returned and
// later pieces are not tried.
gis::GisResult<std::optional<std::string>> validated_wkt_from_ascii(std::string_view text) {
    for (std::string_view piece : split_all(text, '|')) {
        const std::string_view trimmed = foundation::util::trim_white_space(piece);
        if (!looks_like_wkt(trimmed)) continue;
        auto checked = validate_wkt_literal(trimmed);
        if (!checked) return gis::fail(std::move(checked).error());
        return std::optional<std::string>(std::move(checked).value());
    }
    return std::optional<std::string>{};
}

std::optional<std::string> extract_ascii_range(std::span<const std::uint8_t> bytes, std::uint16_t offset,
                                               std::uint16_t count) {
    // An offset at the very end is refused even for a count of 0. The sum is taken in std::size_t,
    // so 65535 + 65535 compares as 131070 and does not wrap.
    if (offset >= bytes.size() || std::size_t{offset} + count > bytes.size()) return std::nullopt;
    const std::string text = foundation::util::utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, count));
    // The trims depend on their order: in "WGS 84 |" followed by a NUL, the bar is reached only
    // once the NUL is gone, and the space only once the bar is. The copy is needed because the
    // views point into the local text.
    return std::string(foundation::util::trim_white_space(trim_char(trim_nuls(text), '|')));
}

gis::GisResult<std::optional<Authority>> iau_authority_from_ascii(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::string_view piece : split_all(foundation::util::trim_white_space(trim_nuls(text)), '|')) {
        piece = foundation::util::trim_white_space(piece);
        if (!piece.empty()) pieces.push_back(piece);
    }
    // A full pass for explicit codes comes first, so "IAU:49900" wins even behind a descriptive
    // citation.
    for (std::string_view piece : pieces) {
        // Requiring the first colon at index 3 also keeps both substr calls in range.
        // "IAU:2015:49900" passes this test but fails the digit test, as its code part is
        // "2015:49900".
        if (piece.find(':') != 3 || !crs::equals_ignore_ascii_case(piece.substr(0, 3), "iau")) continue;
        const std::string_view code = piece.substr(4);
        bool digits = !code.empty();
        for (char c : code) digits = digits && is_digit(c);
        if (digits) return std::optional<Authority>(Authority{{"name", "IAU"}, {"code", std::string(code)}});
    }
    // The first piece naming both a body and a latitude kind settles the result; no later piece is
    // looked at.
    for (std::string_view piece : pieces) {
        const std::string upper = crs::ascii_upper(piece);
        const bool moon = contains(upper, "MOON (2015)");
        const bool mars = contains(upper, "MARS (2015)");
        const bool ocentric = contains(upper, "/ OCENTRIC");
        const bool ographic = contains(upper, "/ OGRAPHIC");
        if (!(moon || mars) || !(ocentric || ographic)) continue;
        // A descriptive citation holding ":" is some other notation.
        if (contains(piece, ":")) return std::optional<Authority>{};
        // Codes of the geographic system, then equirectangular with central
        // longitude 180 and 0, north and south polar stereographic.
        const std::uint32_t* codes = nullptr;
        static constexpr std::uint32_t kOgraphicMars[] = {49901, 49916, 49911, 49931, 49936};
        static constexpr std::uint32_t kOcentricMoon[] = {30100, 30115, 30110, 30130, 30135};
        static constexpr std::uint32_t kOcentricMarsSphere[] = {49900, 49915, 49910, 49930, 49935};
        static constexpr std::uint32_t kOcentricMarsEllipsoid[] = {49902, 49917, 49912, 49932, 49937};
        // The third branch can only be Mars, since ocentric Moon is taken before it. An ographic
        // Moon leaves codes null and so ends in the error below.
        if (ographic && mars) {
            codes = kOgraphicMars;
        } else if (ocentric && moon) {
            codes = kOcentricMoon;
        } else if (ocentric) {
            codes = contains(upper, " - SPHERE") ? kOcentricMarsSphere : kOcentricMarsEllipsoid;
        }
        // An ographic Moon citation has no IAU 2015 system to map to.
        std::optional<std::uint32_t> code;
        if (codes) {
            // The longitude 180 form must be tested before the plain one, which it contains. "Mars
            // (2015) - Sphere / Ocentric / Equirectangular, clon = 180" selects the sphere table
            // and its second entry, 49915. "GCS NAME =" counts only at the start of the piece.
            if (contains(upper, "EQUIRECTANGULAR, CLON = 180")) code = codes[1];
            else if (contains(upper, "EQUIRECTANGULAR")) code = codes[2];
            else if (contains(upper, "NORTH POLAR")) code = codes[3];
            else if (contains(upper, "SOUTH POLAR")) code = codes[4];
            else if (upper.rfind("GCS NAME =", 0) == 0) code = codes[0];
        }
        if (!code) {
            return gis::fail(gis::GisError::invalid_crs("unsupported IAU planetary citation " + foundation::util::debug_quote(piece)));
        }
        return std::optional<Authority>(Authority{{"name", "IAU"}, {"code", std::to_string(*code)}});
    }
    return std::optional<Authority>{};
}

gis::GisResult<std::optional<double>> parse_nodata_string(std::string_view text) {
    // NULs go first, because a space in front of a terminating NUL would otherwise survive the
    // white space trim.
    const std::string_view trimmed = foundation::util::trim_white_space(trim_nuls(text));
    if (trimmed.empty()) return std::optional<double>{};
    if (crs::equals_ignore_ascii_case(trimmed, "nan")) return std::optional<double>(kQuietNan);
    // The condition tests whether a number was parsed, not its value, so "0" is a valid nodata
    // value.
    if (auto value = parse_decimal(trimmed)) return std::optional<double>(*value);
    return gis::fail(gis::GisError::invalid_raster("invalid GDAL_NODATA tag value: " + foundation::util::debug_quote(trimmed)));
}

gis::GisResult<std::optional<std::vector<std::optional<double>>>> parse_quarvex_nodata(std::string_view text,
                                                                                       std::uint16_t band_count) {
    using List = std::vector<std::optional<double>>;
    text = trim_nuls(text);
    if (text.size() < kPerBandMarker.size() || text.substr(0, kPerBandMarker.size()) != kPerBandMarker) {
        return std::optional<List>{};
    }
    List values;
    // With three bands, "0,none,nan" gives 0, no nodata and NaN. A marker with nothing after it is
    // one empty item, which fits a single-band file, and a trailing comma adds one more item.
    for (std::string_view piece : split_all(text.substr(kPerBandMarker.size()), ',')) {
        piece = foundation::util::trim_white_space(piece);
        if (piece.empty() || crs::equals_ignore_ascii_case(piece, "none")) {
            values.emplace_back(std::nullopt);
        } else if (crs::equals_ignore_ascii_case(piece, "nan")) {
            values.emplace_back(kQuietNan);
        } else if (auto value = parse_decimal(piece)) {
            values.emplace_back(*value);
        } else {
            return gis::fail(gis::GisError::invalid_raster("invalid quarvex per-band nodata value: " +
                                                           foundation::util::debug_quote(piece)));
        }
    }
    // The list is matched to bands by position, so a list of another length is refused rather than
    // padded or cut.
    if (values.size() != band_count) {
        return gis::fail(gis::GisError::invalid_raster("quarvex per-band nodata count " + std::to_string(values.size()) +
                                                       " does not match band count " + std::to_string(band_count)));
    }
    return std::optional<List>(std::move(values));
}

}  // namespace qv::geo::tiff_metadata
