// Geodesics on an ellipsoid of revolution: the direct problem (start,
// azimuth and distance give the end point) and the inverse problem (two
// points give the distance, both azimuths and the area under the path).
// Karney's method (2013): order-6 series in the third flattening and in ε,
// Newton's method on the start azimuth with a bisection fallback, and an
// astroid starting value for nearly antipodal points. Accurate to a few
// nanometres on the Earth.
//
// Nothing is validated: a latitude beyond ±90 becomes NaN on entry and the
// NaN runs through to the results. Callers check their arguments first.
#pragma once

#include "geo/spheroid/geodesic_series.hpp"

namespace qv::geo::spheroid {

// Degrees; a12 is the arc length on the auxiliary sphere.
struct GeodesicDirect {
    double lat2 = 0.0;
    double lon2 = 0.0;  // always reduced to (-180, 180]
    double azi2 = 0.0;
    double a12 = 0.0;
};

// s12 in metres (never -0), azimuths and a12 in degrees, S12 in square
// metres: the area between the geodesic and the equator, signed by the
// direction of travel (swapping the points negates it).
struct GeodesicInverse {
    double s12 = 0.0;
    double azi1 = 0.0;
    double azi2 = 0.0;
    double a12 = 0.0;
    double S12 = 0.0;
};

// One ellipsoid's solver: every coefficient that depends only on the
// ellipsoid is computed at construction, so a call allocates nothing.
// Immutable, and so safe to share between threads.
class Geodesic {
public:
    // Semi-major axis (any length unit; results come in that unit) and
    // flattening (0 for a sphere, negative for a prolate ellipsoid).
    Geodesic(double a, double f);
    // WGS 84, built once on first use.
    static const Geodesic& wgs84();

    GeodesicDirect direct(double lat1, double lon1, double azi1, double s12) const;
    GeodesicInverse inverse(double lat1, double lon1, double lat2, double lon2) const;

    double a() const { return a_; }
    double f() const { return f_; }
    double b() const { return b_; }
    double e2() const { return e2_; }
    double ep2() const { return ep2_; }
    double n() const { return n_; }
    // The squared authalic radius: the area of the whole ellipsoid is
    // 4π·c2.
    double c2() const { return c2_; }
    // Below this sin σ12 a short line is solved without iterating.
    double short_line_tolerance() const { return etol2_; }

    friend bool operator==(const Geodesic&, const Geodesic&) = default;

private:
    struct Lambda;
    struct Start;
    struct Lengths {
        double s12b = 0.0;  // distance / b (0 when not asked for)
        double m12b = 0.0;  // reduced length / b
        double m0 = 0.0;    // (A1 - 1) - (A2 - 1)
    };

    static Lengths lengths(double eps, double sig12, double ssig1, double csig1, double dn1, double ssig2,
                           double csig2, double dn2, bool want_distance);
    double eps_of(double k2) const;
    Lambda lambda12(double sbet1, double cbet1, double dn1, double sbet2, double cbet2, double dn2, double salp1,
                    double calp1, double slam12, double clam12, bool with_derivative) const;
    Start inverse_start(double sbet1, double cbet1, double dn1, double sbet2, double cbet2, double dn2,
                        double lam12, double slam12, double clam12) const;

    // The inverse problem's steps.
    struct InverseFrame;
    struct InverseSolution;
    InverseFrame inverse_frame(double lat1, double lon1, double lat2, double lon2) const;
    // False when the meridian is not the shortest path after all.
    bool solve_meridian(const InverseFrame& frame, InverseSolution& solution) const;
    void solve_general(const InverseFrame& frame, InverseSolution& solution) const;
    Lambda newton_on_azimuth(const InverseFrame& frame, double& salp1, double& calp1) const;
    double inverse_area(const InverseFrame& frame, InverseSolution& solution) const;

    double a_;
    double f_;
    double f1_;
    double e2_;
    double ep2_;
    double n_;
    double b_;
    double c2_;
    double etol2_;
    series::EllipsoidCoefficients coefficients_;
};

}  // namespace qv::geo::spheroid
