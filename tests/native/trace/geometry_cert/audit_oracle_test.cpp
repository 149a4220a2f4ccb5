// The enclosures the audit validation computes, checked against GNU MPFR at
// 256 bits over seeded operands: the gap between a ray and a cell's
// bilinear surface, and the sky's transmittance and haze gain.
#include <gtest/gtest.h>

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "trace/geometry_cert/audit_ray.hpp"
#include "trace/geometry_cert/source_radiance.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

// Draws seeded random operands, asks the interval code for an enclosure, recomputes the same
// formula in 256-bit MPFR and requires the result to lie inside. The oracle starts from the very
// f32 and double operands given to the code under test, so a miss points to the enclosure and not
// to differing inputs. Its own rounding to nearest is far finer than the 53 bits of a double.
// Fixed seeds keep the operand sequence repeatable for a given standard library, and failures
// print the loop index.
constexpr mpfr_prec_t kAuditOracleBits = 256;

// Owns one MPFR number. A member-wise copy would share the limb storage and clear it twice, hence
// the deleted copies.
struct AuditBig {
    mpfr_t v;
    AuditBig() { mpfr_init2(v, kAuditOracleBits); }
    // Delegation initialises the number before it is set. A double fits into 256 bits, so the
    // conversion is exact.
    explicit AuditBig(double x) : AuditBig() { mpfr_set_d(v, x, MPFR_RNDN); }
    ~AuditBig() { mpfr_clear(v); }
    AuditBig(const AuditBig&) = delete;
    AuditBig& operator=(const AuditBig&) = delete;
};

// Both ends count as inside, and the comparison is made without rounding the exact value to double
// first.
bool audit_oracle_contains(const gc::Iv& r, const AuditBig& exact) {
    return mpfr_cmp_d(exact.v, r.lo) >= 0 && mpfr_cmp_d(exact.v, r.hi) <= 0;
}

// The result is computed in float, so the operand is a genuine f32; rounding the draw can make it
// reach hi.
float audit_oracle_f32(std::mt19937_64& rng, float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(std::uniform_real_distribution<double>(0.0, 1.0)(rng));
}

}  // namespace

TEST(AuditOracle, TheCellGapEnclosesTheExactGapOfTheExaggeratedSurface) {
    std::mt19937_64 rng(0x5eed6a9);
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
        std::vector<float> heights(9);
        for (float& h : heights) h = audit_oracle_f32(rng, -50.0f, 50.0f);
        gc::AuditContext ctx;
        ctx.heights = heights;
        ctx.width = ctx.height = 3;
        ctx.origin_x = audit_oracle_f32(rng, -100.0f, 100.0f);
        ctx.origin_z = audit_oracle_f32(rng, -100.0f, 100.0f);
        ctx.spacing_x = audit_oracle_f32(rng, 0.01f, 30.0f);
        ctx.spacing_z = audit_oracle_f32(rng, 0.01f, 30.0f);
        ctx.exaggeration = audit_oracle_f32(rng, 0.1f, 4.0f);
        // Three texels per axis make two cells per axis, so 0 and 1 are the valid indices.
        const std::uint64_t col = rng() % 2, row = rng() % 2;
        // Braced initialisers evaluate from left to right, which keeps the order of draws fixed.
        // About a quarter of the rays get a zero z direction.
        const gc::AuditRay ray{{audit_oracle_f32(rng, -120.0f, 120.0f), audit_oracle_f32(rng, -60.0f, 60.0f),
                                audit_oracle_f32(rng, -120.0f, 120.0f)},
                               {audit_oracle_f32(rng, -1.0f, 1.0f), audit_oracle_f32(rng, -1.0f, 1.0f),
                                rng() % 4 == 0 ? 0.0f : audit_oracle_f32(rng, -1.0f, 1.0f)}};
        const double t = std::uniform_real_distribution<double>(0.0, 200.0)(rng);
        auto gap = gc::audit_cell_gap(ctx, ray, col, row, gc::Iv::point(t));
        // A refusal claims nothing and is skipped; the count after the loop keeps refusals from
        // emptying the test.
        if (!gap.ok()) continue;
        const gc::AuditCellBounds b = gc::audit_cell_bounds(ctx, col, row);
        // The exact gap: y(t) - H(x(t), z(t)) with u = (x - x0) / sx.
        AuditBig tt(t), x(ray.origin[0]), y(ray.origin[1]), z(ray.origin[2]), tmp;
        mpfr_mul_d(tmp.v, tt.v, ray.direction[0], MPFR_RNDN);
        mpfr_add(x.v, x.v, tmp.v, MPFR_RNDN);
        mpfr_mul_d(tmp.v, tt.v, ray.direction[1], MPFR_RNDN);
        mpfr_add(y.v, y.v, tmp.v, MPFR_RNDN);
        mpfr_mul_d(tmp.v, tt.v, ray.direction[2], MPFR_RNDN);
        mpfr_add(z.v, z.v, tmp.v, MPFR_RNDN);
        AuditBig u, v;
        // u and v are not clamped to [0, 1]: at a random t the ray is often outside the cell, and
        // the gap is then measured to the extended bilinear surface.
        mpfr_sub_d(u.v, x.v, b.x0, MPFR_RNDN);
        mpfr_div_d(u.v, u.v, ctx.spacing_x, MPFR_RNDN);
        mpfr_sub_d(v.v, z.v, b.z0, MPFR_RNDN);
        mpfr_div_d(v.v, v.v, ctx.spacing_z, MPFR_RNDN);
        AuditBig h[4];
        // Row-major with stride 3, in the order h00, h10, h01, h11: cell (1, 0) reads texels 1, 2,
        // 4 and 5.
        const std::uint64_t at[4] = {row * 3 + col, row * 3 + col + 1, (row + 1) * 3 + col, (row + 1) * 3 + col + 1};
        for (int k = 0; k < 4; ++k) {
            mpfr_set_d(h[k].v, heights[at[k]], MPFR_RNDN);
            mpfr_mul_d(h[k].v, h[k].v, ctx.exaggeration, MPFR_RNDN);
        }
        // H = h00 (1-u)(1-v) + h10 u (1-v) + h01 (1-u) v + h11 u v.
        AuditBig one_u, one_v, surface, term;
        mpfr_ui_sub(one_u.v, 1, u.v, MPFR_RNDN);
        mpfr_ui_sub(one_v.v, 1, v.v, MPFR_RNDN);
        mpfr_mul(term.v, one_u.v, one_v.v, MPFR_RNDN);
        mpfr_mul(surface.v, term.v, h[0].v, MPFR_RNDN);
        mpfr_mul(term.v, u.v, one_v.v, MPFR_RNDN);
        mpfr_mul(term.v, term.v, h[1].v, MPFR_RNDN);
        mpfr_add(surface.v, surface.v, term.v, MPFR_RNDN);
        mpfr_mul(term.v, one_u.v, v.v, MPFR_RNDN);
        mpfr_mul(term.v, term.v, h[2].v, MPFR_RNDN);
        mpfr_add(surface.v, surface.v, term.v, MPFR_RNDN);
        mpfr_mul(term.v, u.v, v.v, MPFR_RNDN);
        mpfr_mul(term.v, term.v, h[3].v, MPFR_RNDN);
        mpfr_add(surface.v, surface.v, term.v, MPFR_RNDN);
        AuditBig exact;
        mpfr_sub(exact.v, y.v, surface.v, MPFR_RNDN);
        ASSERT_TRUE(audit_oracle_contains(gap.value(), exact)) << i;
        ++checked;
    }
    EXPECT_GT(checked, 3900);
}

TEST(AuditOracle, TheAtmosphereTermsEncloseTheExactTransmittanceAndHaze) {
    std::mt19937_64 rng(0xa7305);
    // These are f32 constants written out as doubles: the first is the f32 nearest 0.1. A plain
    // 0.1 would give a different exponent.
    const double beta[3] = {0.10000000149011612, 0.15999999642372131, 0.25999999046325684};
    for (int i = 0; i < 3000; ++i) {
        // Every tenth case has zero excess, where haze and transmittance are exactly 1.
        const float excess = i % 10 == 0 ? 0.0f : audit_oracle_f32(rng, 0.0f, 9.0f);
        // The range starts below zero so that the floor on y in the exponent is exercised as well.
        const double y = std::uniform_real_distribution<double>(-0.2, 1.0)(rng);
        auto terms = gc::atmosphere_terms(excess, gc::Iv::point(y));
        ASSERT_TRUE(terms.ok()) << excess << " " << y;
        AuditBig haze(excess);
        mpfr_mul_d(haze.v, haze.v, 0.11999999731779099, MPFR_RNDN);
        mpfr_add_ui(haze.v, haze.v, 1, MPFR_RNDN);
        ASSERT_TRUE(audit_oracle_contains(terms.value().haze, haze)) << i;
        for (int c = 0; c < 3; ++c) {
            AuditBig e(-beta[c]);
            mpfr_mul_d(e.v, e.v, excess, MPFR_RNDN);
            // With excess 1, y = -0.1 and the first beta, the floor gives about -0.1 / 0.05 = -2,
            // so the transmittance is near 0.135.
            mpfr_div_d(e.v, e.v, std::fmax(y, 0.05000000074505806), MPFR_RNDN);
            mpfr_exp(e.v, e.v, MPFR_RNDN);
            ASSERT_TRUE(audit_oracle_contains(terms.value().transmittance[c], e)) << i << " " << c;
        }
    }
}
