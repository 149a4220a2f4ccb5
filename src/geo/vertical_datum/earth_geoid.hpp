// The EGM96 geoid to degree and order 120 in the NGA convention: the height
// anomaly from the disturbing potential on the WGS 84 ellipsoid, turned into
// a geoid undulation by the correction series (centimetres), then referred to
// the WGS 84 ellipsoid by a constant -0.53 m.
//
// The model is built once per process from the embedded "QVXEGM96" asset: the
// asset's potential records hold the full field's coefficients from degree 2,
// from which the even zonal harmonics of the WGS 84 normal field are removed
// before the model is shared.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "geo/vertical_datum/harmonic_surface.hpp"

namespace qv::geo::vertical_datum {

inline constexpr std::uint32_t kGeoidDegree = 120;
// Metres that refer the NGA undulation to the WGS 84 ellipsoid.
inline constexpr double kGeoidOffsetM = -0.53;

// Parses a "QVXEGM96" asset (potential records from degree 2), checks its
// degree and removes the normal field. A failed check is InvalidData
// "invalid embedded geoid data: " followed by the check's text.
Result<SphericalHarmonicSurface> build_geoid_model(std::span<const std::uint8_t> asset);

// The process-wide model from the embedded asset, built on first use by
// whichever thread needs it first; its error, if the build's asset is
// broken, is kept and returned to every caller.
const Result<SphericalHarmonicSurface>& earth_geoid_model();

// Undulation in metres at a geodetic latitude and longitude in degrees, by a
// full synthesis of `model`. The arguments are not checked: non-finite ones
// give a non-finite result.
double undulation_deg(const SphericalHarmonicSurface& model, double latitude_deg, double longitude_deg);

// The same with the process-wide model; its error if the model cannot be
// built.
Result<double> undulation_deg(double latitude_deg, double longitude_deg);

// The synthesis of one latitude collapsed to orders: with these sums, the
// undulation at longitude lambda is
//   sum over m of cos_terms[m] cos(m lambda) + sin_terms[m] sin(m lambda)
// plus kGeoidOffsetM. Points that share a latitude (a row of a raster) then
// cost one sum over the orders each. Both spans hold max_degree + 1 values.
void order_sums_at_latitude(const SphericalHarmonicSurface& model, double latitude_deg, std::span<double> cos_terms,
                            std::span<double> sin_terms);

}  // namespace qv::geo::vertical_datum
