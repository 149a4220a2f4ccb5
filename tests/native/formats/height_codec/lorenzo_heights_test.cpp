// The dense Lorenzo pass's AVX2 form against its baseline one on pages built
// to reach each of its inputs: base residuals alone, with fine residuals, or
// with fine one-byte codes at a scale of one or more, rows that end in part
// of a vector or are narrower than one, codes that are not one-byte ones,
// and values on either side of the proven range's edge.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/height_codec/lorenzo_heights.hpp"
#include "formats/height_codec/vector_decode.hpp"

namespace qv::formats::height_codec::decode {
namespace {

constexpr std::int32_t kEdge = 1 << 28;  // the proven range is [−2^28, 2^28)
constexpr std::int32_t kLargestCodeScale = 1 << 22;

enum class FineForm { None, Residuals, Codes };

struct PageCase {
    const char* what;
    std::uint32_t w, h;
    FineForm form;
    std::int32_t scale;  // of the fine codes
    // Changes the random page: its base residuals, fine residuals, codes.
    void (*shape)(std::uint32_t w, std::uint32_t h, std::vector<std::int32_t>& base,
                  std::vector<std::int32_t>& fine, std::vector<std::uint8_t>& codes);
    bool decodes;  // whether the pass takes the page (both forms must agree)
};

void as_drawn(std::uint32_t, std::uint32_t, std::vector<std::int32_t>&, std::vector<std::int32_t>&,
              std::vector<std::uint8_t>&) {}

// Codes at the ends of the one-byte tokens: residuals ±62 and ±61.
void extreme_codes(std::uint32_t, std::uint32_t, std::vector<std::int32_t>&, std::vector<std::int32_t>&,
                   std::vector<std::uint8_t>& codes) {
    const std::uint8_t ends[] = {3, 4, 126, 127};
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = ends[(i * 7) % 4];
}

// A code that is not a one-byte one, `at` samples from the page's end
// (inside the vector blocks or in a row's tail).
template <std::uint8_t Code, std::size_t FromEnd>
void other_code(std::uint32_t, std::uint32_t, std::vector<std::int32_t>&, std::vector<std::int32_t>&,
                std::vector<std::uint8_t>& codes) {
    codes[codes.size() - FromEnd] = Code;
}

// Every base value at `top`: the first residual makes the climb, the
// others are zero, so the running sums hold it in every vector block and
// every row's tail.
template <std::int32_t Top>
void base_climbs_to(std::uint32_t, std::uint32_t, std::vector<std::int32_t>& base, std::vector<std::int32_t>&,
                    std::vector<std::uint8_t>&) {
    std::fill(base.begin(), base.end(), 0);
    base[0] = Top;
}

// A base residual itself at `value` in the middle of a page of zeros,
// balanced by its negation right after it: the values below it are `value`
// too, the others zero.
template <std::int32_t Value>
void base_residual_at(std::uint32_t w, std::uint32_t h, std::vector<std::int32_t>& base, std::vector<std::int32_t>&,
                      std::vector<std::uint8_t>&) {
    std::fill(base.begin(), base.end(), 0);
    const std::size_t at = std::size_t{h / 2} * w + 1;
    base[at] = Value;
    base[at + 1] = -Value;
}

// Every value in range but one residual past the edge: −100, 2^28, then
// back to zero (the values −100, 2^28 − 100, 0) in a row of zeros.
void residual_past_the_edge_alone(std::uint32_t w, std::uint32_t h, std::vector<std::int32_t>& base,
                                  std::vector<std::int32_t>&, std::vector<std::uint8_t>&) {
    std::fill(base.begin(), base.end(), 0);
    const std::size_t at = std::size_t{h / 2} * w + 2;
    base[at] = -100;
    base[at + 1] = kEdge;
    base[at + 2] = -kEdge + 100;
}

// Every residual in range, the values from the second sample on at
// 2^27 + `second`: past the edge for a second of 2^27.
template <std::int32_t Second>
void values_climb_by_two(std::uint32_t, std::uint32_t, std::vector<std::int32_t>& base, std::vector<std::int32_t>&,
                         std::vector<std::uint8_t>&) {
    std::fill(base.begin(), base.end(), 0);
    base[0] = 1 << 27;
    base[1] = Second;
}

template <std::int32_t Value>
void fine_residual_at(std::uint32_t w, std::uint32_t h, std::vector<std::int32_t>&, std::vector<std::int32_t>& fine,
                      std::vector<std::uint8_t>&) {
    fine[std::size_t{h - 1} * w + w - 1] = Value;
    fine[std::size_t{h / 2} * w + 3] = Value;
}

// A page's base residuals, fine residuals and fine codes, drawn at random in
// the ranges one-byte tokens give.
struct PageInput {
    std::vector<std::int32_t> base;
    std::vector<std::int32_t> fine;
    std::vector<std::uint8_t> codes;

    FineResiduals fine_residuals(FineForm form, std::int32_t scale) const {
        FineResiduals input;
        if (form == FineForm::Residuals) input.residuals = fine.data();
        if (form == FineForm::Codes) input.codes = codes.data();
        input.scale = scale;
        return input;
    }
};

PageInput random_page(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
    const std::size_t n = std::size_t{w} * h;
    std::uniform_int_distribution<std::int32_t> small(-62, 62), token(3, 127);
    PageInput page{std::vector<std::int32_t>(n), std::vector<std::int32_t>(n), std::vector<std::uint8_t>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        page.base[i] = small(rng);
        page.fine[i] = small(rng) * 1000;
        page.codes[i] = static_cast<std::uint8_t>(token(rng));
    }
    return page;
}

TEST(LorenzoHeights, TheVectorPassGivesTheBaselineResultOnEveryInput) {
    if (!avx2_decoding_enabled()) GTEST_SKIP() << "no AVX2";
    const PageCase cases[] = {
        {"base only", 64, 64, FineForm::None, 1, as_drawn, true},
        {"base only, row tails", 13, 7, FineForm::None, 1, as_drawn, true},
        {"fine residuals", 64, 64, FineForm::Residuals, 1, as_drawn, true},
        {"fine residuals, narrower than a vector", 5, 9, FineForm::Residuals, 1, as_drawn, true},
        {"fine codes at scale 1", 64, 64, FineForm::Codes, 1, as_drawn, true},
        {"fine codes at scale 3, row tails", 21, 11, FineForm::Codes, 3, as_drawn, true},
        {"fine codes at scale 1, narrower than a vector", 7, 5, FineForm::Codes, 1, as_drawn, true},
        {"fine codes at scale 1, one row", 64, 1, FineForm::Codes, 1, as_drawn, true},
        {"extreme codes at the largest scale", 64, 64, FineForm::Codes, kLargestCodeScale, extreme_codes, true},
        {"extreme codes at the largest scale, row tails", 13, 6, FineForm::Codes, kLargestCodeScale, extreme_codes,
         true},
        {"code 2 in a vector block", 64, 8, FineForm::Codes, 1, other_code<2, 20>, false},
        {"code 128 in a vector block, scale 5", 64, 8, FineForm::Codes, 5, other_code<128, 9>, false},
        {"code 0 in a row's tail", 13, 6, FineForm::Codes, 1, other_code<0, 1>, false},
        {"code 255 in a row's tail, scale 5", 13, 6, FineForm::Codes, 5, other_code<255, 2>, false},
        {"base values up to the edge", 64, 4, FineForm::Codes, 1, base_climbs_to<kEdge - 1>, true},
        {"base values past the edge", 64, 4, FineForm::Codes, 1, base_climbs_to<kEdge>, false},
        {"base values past the edge, row tails", 13, 4, FineForm::Codes, 1, base_climbs_to<kEdge>, false},
        {"base values down to the edge", 64, 4, FineForm::Codes, 3, base_climbs_to<-kEdge>, true},
        {"base values below the edge", 13, 4, FineForm::None, 1, base_climbs_to<-kEdge - 1>, false},
        {"a base residual past the edge", 64, 8, FineForm::Codes, 1, base_residual_at<kEdge>, false},
        {"a base residual at the edge", 64, 8, FineForm::Residuals, 1, base_residual_at<kEdge - 1>, true},
        {"a base residual past the edge, the values within", 64, 8, FineForm::Codes, 1,
         residual_past_the_edge_alone, false},
        {"a base residual past the edge, the values within, row tails", 13, 8, FineForm::None, 1,
         residual_past_the_edge_alone, false},
        {"values climbing to the edge", 64, 4, FineForm::Codes, 1, values_climb_by_two<(1 << 27) - 1>, true},
        {"values climbing past the edge", 64, 4, FineForm::Codes, 1, values_climb_by_two<1 << 27>, false},
        {"values climbing past the edge, row tails", 13, 4, FineForm::Residuals, 1, values_climb_by_two<1 << 27>,
         false},
        {"fine residuals at the edge", 13, 8, FineForm::Residuals, 1, fine_residual_at<-kEdge>, true},
        {"fine residuals past the edge", 13, 8, FineForm::Residuals, 1, fine_residual_at<kEdge>, false},
    };
    std::mt19937 rng(20261231);
    for (const PageCase& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            const std::string what = std::string(c.what) + ", trial " + std::to_string(trial);
            PageInput page = random_page(rng, c.w, c.h);
            c.shape(c.w, c.h, page.base, page.fine, page.codes);
            const FineResiduals input = page.fine_residuals(c.form, c.scale);
            const std::vector<std::int32_t>& base = page.base;
            // Rows three samples apart beyond the page: the gaps must stay
            // untouched.
            const std::size_t stride = c.w + 3;
            const float step = 0.25f;
            auto run = [&](LorenzoHeights heights, std::vector<float>& grid, bool& decoded) {
                grid.assign(stride * c.h, -7.5f);
                std::vector<std::int32_t> row(c.w, 12345);
                decoded = heights(base.data(), input, c.w, c.h, step, grid.data(), stride, row.data());
            };
            std::vector<float> vector_grid, scalar_grid;
            bool vector_decoded = false, scalar_decoded = false;
            run(lorenzo_heights_avx2, vector_grid, vector_decoded);
            run(lorenzo_heights_scalar, scalar_grid, scalar_decoded);
            EXPECT_EQ(scalar_decoded, c.decodes) << what;
            ASSERT_EQ(vector_decoded, scalar_decoded) << what;
            for (std::uint32_t y = 0; y < c.h; ++y)
                for (std::uint32_t x = c.w; x < stride; ++x)
                    ASSERT_EQ(vector_grid[y * stride + x], -7.5f) << what << " wrote past row " << y;
            if (!vector_decoded) continue;
            for (std::size_t i = 0; i < vector_grid.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(vector_grid[i]), std::bit_cast<std::uint32_t>(scalar_grid[i]))
                    << what << " at " << i;
        }
    }
}

// The pass continued below rows already decoded (as for the rows under a
// page's escapes) gives the whole page's bits: a page decoded in two parts,
// the second from the first's last row, on either form of the pass, with
// the same verdict.
TEST(LorenzoHeights, APageDecodedInTwoPartsGivesTheWholePagesBits) {
    struct Split {
        const char* what;
        std::uint32_t w, h;
        FineForm form;
        std::int32_t scale;
        void (*shape)(std::uint32_t, std::uint32_t, std::vector<std::int32_t>&, std::vector<std::int32_t>&,
                      std::vector<std::uint8_t>&);
    };
    const Split cases[] = {
        {"base only", 64, 64, FineForm::None, 1, as_drawn},
        {"fine residuals, row tails", 13, 7, FineForm::Residuals, 1, as_drawn},
        {"fine codes at scale 1", 64, 9, FineForm::Codes, 1, as_drawn},
        {"fine codes at scale 3, row tails", 21, 11, FineForm::Codes, 3, as_drawn},
        {"narrower than a vector", 5, 9, FineForm::Residuals, 1, as_drawn},
        {"base values past the edge", 64, 4, FineForm::Codes, 1, base_climbs_to<kEdge>},
        {"base values up to the edge", 13, 4, FineForm::None, 1, base_climbs_to<kEdge - 1>},
    };
    struct Form {
        LorenzoHeights whole, below;
    };
    std::vector<Form> forms{{lorenzo_heights_scalar, lorenzo_heights_below_scalar}};
    if (avx2_decoding_enabled()) forms.push_back({lorenzo_heights_avx2, lorenzo_heights_below_avx2});
    std::mt19937 rng(73);
    for (const Split& c : cases) {
        PageInput page = random_page(rng, c.w, c.h);
        c.shape(c.w, c.h, page.base, page.fine, page.codes);
        const FineResiduals input = page.fine_residuals(c.form, c.scale);
        const std::vector<std::int32_t>& base = page.base;
        const std::size_t stride = c.w + 2;
        for (const Form& form : forms) {
            std::vector<float> whole(stride * c.h, -1.0f);
            std::vector<std::int32_t> row(c.w, 99);
            const bool whole_decodes =
                form.whole(base.data(), input, c.w, c.h, 0.5f, whole.data(), stride, row.data());
            for (const std::uint32_t k : {1u, c.h / 2, c.h - 1}) {
                const std::string what = std::string(c.what) + ", split at row " + std::to_string(k) +
                                         (form.whole == lorenzo_heights_scalar ? ", baseline" : ", vector");
                std::vector<float> parts(stride * c.h, -1.0f);
                std::vector<std::int32_t> carried(c.w, 99);
                const bool first = form.whole(base.data(), input, c.w, k, 0.5f, parts.data(), stride, carried.data());
                FineResiduals rest = input;
                if (rest.residuals) rest.residuals += std::size_t{k} * c.w;
                if (rest.codes) rest.codes += std::size_t{k} * c.w;
                const bool second = form.below(base.data() + std::size_t{k} * c.w, rest, c.w, c.h - k, 0.5f,
                                               parts.data() + k * stride, stride, carried.data());
                ASSERT_EQ(first && second, whole_decodes) << what;
                if (!whole_decodes) continue;
                for (std::size_t i = 0; i < parts.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(parts[i]), std::bit_cast<std::uint32_t>(whole[i]))
                        << what << " at " << i;
                EXPECT_EQ(carried, row) << what << ": the last row's values";
            }
        }
    }
}

}  // namespace
}  // namespace qv::formats::height_codec::decode
