/*
 * Decodes a binary table of periodic terms and evaluates it as planet positions. parse_theory
 * reads six bodies, each with a list of series indices, then the 107 series the indices refer to;
 * theory() keeps the decoded table for the process. spherical_lbr sums a body's series at one
 * instant into three spherical values, and heliocentric_ecliptic turns those into rectangular
 * coordinates. The parser checks the layout, while the indices are checked only when a body is
 * evaluated.
 */
#include "geo/astro/vsop_theory.hpp"

#include <bit>
#include <cmath>
#include <optional>
#include <string_view>

#include "geo/astro/embedded_tables.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::geo::astro::vsop {
namespace {

constexpr std::size_t kBodyCount = 6;
constexpr std::size_t kSeriesCount = 107;
// The 16 bytes before this offset are skipped unread.
constexpr std::size_t kFirstRecord = 16;
constexpr std::size_t kTermBytes = 24;
constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerMillennium = 365250.0;

AstroError table_error() { return AstroError::invalid_data("vsop87d.bin"); }

// Reads forward through the table; every read is checked against its end.
class Reader {
public:
    // The start must not exceed the table's size, or remaining() would wrap round; parse_theory
    // checks the size first.
    explicit Reader(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::optional<std::uint8_t> u8() { return take<std::uint8_t>(); }
    std::optional<std::uint16_t> u16() { return take<std::uint16_t>(); }
    std::optional<std::uint32_t> u32() { return take<std::uint32_t>(); }
    // The caller must know that 8 bytes are left; parse_theory establishes it once per series
    // through remaining().
    double f64_unchecked() {
        const double value = std::bit_cast<double>(foundation::util::load_le<std::uint64_t>(bytes_.data() + at_));
        at_ += 8;
        return value;
    }
    std::size_t remaining() const { return bytes_.size() - at_; }

private:
    template <class T>
    std::optional<T> take() {
        const auto value = foundation::util::read_le<T>(bytes_, at_);
        // A failed read leaves the position where it was.
        if (value) at_ += sizeof(T);
        return value;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

constexpr std::string_view code_of(Planet planet) {
    switch (planet) {
        case Planet::Mercury: return "mer";
        case Planet::Venus: return "ven";
        case Planet::Earth: return "ear";
        case Planet::Mars: return "mar";
        case Planet::Jupiter: return "jup";
        case Planet::Saturn: return "sat";
    }
    return "";
}

}  // namespace

AstroResult<Theory> parse_theory(std::span<const std::uint8_t> table) {
    if (table.size() < kFirstRecord) return unexpected(table_error());
    Reader reader(table, kFirstRecord);
    Theory theory;
    theory.bodies.reserve(kBodyCount);
    for (std::size_t b = 0; b < kBodyCount; ++b) {
        BodyRecord body{};
        for (char& c : body.code) {
            const auto byte = reader.u8();
            if (!byte) return unexpected(table_error());
            c = static_cast<char>(*byte);
        }
        const auto count = reader.u8();
        if (!count) return unexpected(table_error());
        body.series.reserve(*count);
        for (std::uint8_t i = 0; i < *count; ++i) {
            const auto index = reader.u32();
            if (!index) return unexpected(table_error());
            // The series come later in the table, so an index is range-checked at use, in
            // spherical_lbr.
            body.series.push_back(*index);
        }
        theory.bodies.push_back(std::move(body));
    }
    theory.series.reserve(kSeriesCount);
    for (std::size_t s = 0; s < kSeriesCount; ++s) {
        const auto variable = reader.u8();
        const auto power = reader.u8();
        const auto padding = reader.u16();
        const auto count = reader.u32();
        // The four fields take 8 bytes. The padding is only consumed, while variable becomes an
        // index into a three-component vector, hence the limit of 2.
        if (!variable || !power || !padding || !count || *variable > 2) return unexpected(table_error());
        // The count is checked against the bytes left before anything is
        // allocated for it.
        if (*count > reader.remaining() / kTermBytes) return unexpected(table_error());
        Series series{static_cast<Variable>(*variable), *power, {}};
        series.terms.reserve(*count);
        for (std::uint32_t t = 0; t < *count; ++t) {
            // The check above leaves room for 24 bytes per term, which these three 8-byte reads
            // use up exactly.
            const double a = reader.f64_unchecked();
            const double b = reader.f64_unchecked();
            const double c = reader.f64_unchecked();
            series.terms.push_back({a, b, c});
        }
        theory.series.push_back(std::move(series));
    }
    // Bytes left over fail the table just as missing ones do.
    if (reader.remaining() != 0) return unexpected(table_error());
    return theory;
}

AstroResult<const Theory*> theory() {
    // Initialised once even when threads race here; the returned pointer stays valid because the
    // static is const and lives as long as the process.
    static const AstroResult<Theory> parsed = parse_theory(embedded::vsop87d());
    if (!parsed) return unexpected(parsed.error());
    return &*parsed;
}

AstroResult<foundation::math::DVec3> spherical_lbr(const Theory& theory, Planet planet, double jd_tt) {
    const std::string_view code = code_of(planet);
    const BodyRecord* body = nullptr;
    for (const BodyRecord& candidate : theory.bodies) {
        if (std::string_view(candidate.code.data(), candidate.code.size()) == code) {
            body = &candidate;
            break;
        }
    }
    if (!body) return unexpected(table_error());

    // Time in Julian millennia from J2000: JD 2488070, a century on, gives 0.1.
    const double tau = (jd_tt - kJ2000) / kDaysPerMillennium;
    foundation::math::DVec3 lbr{0.0, 0.0, 0.0};
    for (std::uint32_t index : body->series) {
        if (index >= theory.series.size()) return unexpected(table_error());
        const Series& series = theory.series[index];
        double sum = 0.0;
        for (const Term& term : series.terms) sum += term.amplitude * std::cos(term.phase + term.frequency * tau);
        // Power 0 leaves 1, so the sum counts as it is; power 2 at tau 0.1 scales it by 0.01.
        double tau_power = 1.0;
        for (std::uint8_t p = 0; p < series.power; ++p) tau_power *= tau;
        // Series of one variable with different powers add up to a polynomial in tau.
        lbr[static_cast<std::size_t>(series.variable)] += sum * tau_power;
    }
    return lbr;
}

AstroResult<foundation::math::DVec3> heliocentric_ecliptic(const Theory& theory, Planet planet, double jd_tt) {
    const auto lbr = spherical_lbr(theory, planet, jd_tt);
    if (!lbr) return lbr;
    const auto [l, b, r] = *lbr;
    // l is used as summed, possibly many turns from zero; sine and cosine need no reduction.
    return foundation::math::DVec3{r * std::cos(b) * std::cos(l), r * std::cos(b) * std::sin(l), r * std::sin(b)};
}

AstroResult<foundation::math::DVec3> heliocentric_ecliptic(Planet planet, double jd_tt) {
    const auto parsed = theory();
    if (!parsed) return unexpected(parsed.error());
    return heliocentric_ecliptic(**parsed, planet, jd_tt);
}

}  // namespace qv::geo::astro::vsop
