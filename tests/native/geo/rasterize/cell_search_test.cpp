// The indexed cell search burns exactly the cells the exhaustive one does:
// random and adversarial polygons on north-up, fractional, rotated, sheared,
// huge- and tiny-coordinate grids, under both rules and both merge modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "geo/rasterize/burn_loop.hpp"
#include "pixel_paths.hpp"

namespace qv::geo::rasterize {
namespace {

using nlohmann::json;
using testing::GridSize;
using testing::PixelPath;
using testing::snapped;
using testing::star;

struct GridCase {
    const char* name;
    gis::Coefficients k;
};

const GridCase kGrids[] = {
    {"unit north-up", {1, 0, 0, 0, -1, 19}},
    {"fractional north-up", {0.1, 0, 100.3, 0, -0.1, 200.7}},
    {"south-up mirrored", {-0.7, 0, 30, 0, 0.3, -4}},
    {"rotated 30 degrees", {0.8660254037844387, 0.5, 3, 0.5, -0.8660254037844387, 21}},
    {"sheared", {1, 0.3, -2, 0.2, -1, 10}},
    {"quarter turn", {0, 1, 0, 1, 0, 0}},
    {"huge coordinates", {0.5, 0, 1e7 + 0.25, 0, -0.5, 5e6}},
    {"far from the origin", {1, 0, 1e15, 0, -1, 1e15}},
    {"tiny cells", {1e-9, 0, 1e-7, 0, -1e-9, 2e-7}},
    {"small rotated cells", {2e-6, 1e-6, 1e-3, 1e-6, -2e-6, 5e-3}},
};

TargetGrid grid_of(const gis::Coefficients& k, GridSize size) {
    gis::RasterInfo info = gis::RasterInfo::create("", size.width, size.height, 1);
    info.transform = k;
    auto transform = gis::AffineTransform::create(k);
    EXPECT_TRUE(transform.ok());
    return TargetGrid{info, geo::crs::CrsSpec{}, transform.value(), transform->bounds(size.width, size.height)};
}

json world_ring(const gis::AffineTransform& t, const PixelPath& path, bool close) {
    json ring = json::array();
    for (const auto& p : path) {
        const gis::WorldPoint w = t.apply(p[0], p[1]);
        ring.push_back({w.x, w.y});
    }
    if (close) ring.push_back(ring.front());
    return ring;
}

json feature_of(json polygons) {
    json geometry = polygons.size() == 1 ? json{{"type", "Polygon"}, {"coordinates", polygons[0]}}
                                         : json{{"type", "MultiPolygon"}, {"coordinates", polygons}};
    return {{"type", "Feature"}, {"geometry", geometry}};
}

json single_ring_feature(json ring) { return feature_of(json::array({json::array({std::move(ring)})})); }

// A ring with repeated vertices and edges far shorter than a cell.
PixelPath with_tiny_edges(std::mt19937& rng, PixelPath path) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PixelPath out;
    for (const auto& p : path) {
        out.push_back(p);
        const double u = unit(rng);
        if (u < 0.25) out.push_back(p);
        else if (u < 0.6) out.push_back({p[0] + std::pow(10.0, -3 - 10 * unit(rng)), p[1]});
        else if (u < 0.8) out.push_back({p[0], p[1] - std::pow(10.0, -3 - 10 * unit(rng))});
    }
    return out;
}

std::vector<json> case_features(std::mt19937& rng, const gis::AffineTransform& t, GridSize size, int shape) {
    std::uniform_real_distribution<double> cx(-3.0, size.width + 3.0), cy(-3.0, size.height + 3.0), r(1.0, 12.0);
    std::uniform_int_distribution<int> n(3, 40);
    std::vector<json> features;
    for (int f = 0; f < 3; ++f) {
        const double x = cx(rng), y = cy(rng), radius = r(rng);
        switch (shape) {
            case 0:  // plain random star
                features.push_back(single_ring_feature(world_ring(t, star(rng, x, y, radius, n(rng)), true)));
                break;
            case 1: {  // star with a hole
                json rings = json::array({world_ring(t, star(rng, x, y, radius, n(rng)), true),
                                          world_ring(t, star(rng, x, y, radius * 0.25, n(rng)), true)});
                features.push_back(feature_of(json::array({rings})));
                break;
            }
            case 2:  // snapped to cell corners and centres
                features.push_back(single_ring_feature(world_ring(t, snapped(rng, size, 2 * n(rng)), true)));
                break;
            case 3:  // tiny and repeated edges
                features.push_back(
                    single_ring_feature(world_ring(t, with_tiny_edges(rng, star(rng, x, y, radius, n(rng))), true)));
                break;
            case 4: {  // multipolygon of overlapping parts, one snapped with tiny edges
                json parts = json::array();
                parts.push_back(json::array({world_ring(t, star(rng, x, y, radius, n(rng)), true)}));
                parts.push_back(json::array({world_ring(t, with_tiny_edges(rng, snapped(rng, size, 8)), true)}));
                parts.push_back(json::array({world_ring(t, star(rng, x + 2, y - 1, radius / 2, n(rng)), true)}));
                features.push_back(feature_of(parts));
                break;
            }
            case 5:  // an open ring: its missing closing edge counts for nothing
                features.push_back(single_ring_feature(world_ring(t, star(rng, x, y, radius, n(rng) + 3), false)));
                break;
            default: {  // a sliver far smaller than a cell
                const PixelPath sliver = {{x, y}, {x + 1e-9, y + 2e-9}, {x + 3e-9, y - 1e-9}};
                features.push_back(single_ring_feature(world_ring(t, sliver, true)));
                break;
            }
        }
    }
    return features;
}

std::string differences(const BurnedGrid& indexed, const BurnedGrid& exhaustive, std::uint32_t width) {
    std::ostringstream out;
    int shown = 0;
    for (std::size_t k = 0; k < indexed.values.size() && shown < 12; ++k) {
        if (indexed.values[k] != exhaustive.values[k]) {
            ++shown;
            out << " (col " << k % width << ", row " << k / width << "): " << indexed.values[k] << " vs "
                << exhaustive.values[k];
        }
    }
    return out.str();
}

RasterizeOptions float_burn(bool all_touched, MergeAlg merge, std::vector<double> values) {
    RasterizeOptions options;
    options.all_touched = all_touched;
    options.merge_alg = merge;
    options.dtype = gis::DType::Float64;
    options.burn_values = std::move(values);
    return options;
}

// Burns the features through the row scan and through the exhaustive cell
// tests, expects the same cells in the same values, and gives the number of
// cells burnt (0 when a burn failed), so a caller can tell that its cases
// were not empty grids.
std::uint64_t expect_same_burn(const std::vector<json>& features, const TargetGrid& grid,
                               const RasterizeOptions& options, std::uint32_t width, const std::string& label) {
    auto indexed = rasterize_source(features, grid, options, CellSearch::Indexed);
    auto exhaustive = rasterize_source(features, grid, options, CellSearch::Exhaustive);
    EXPECT_TRUE(indexed.ok() && exhaustive.ok()) << label;
    if (!indexed.ok() || !exhaustive.ok()) return 0;
    EXPECT_EQ(indexed->burned_pixels, exhaustive->burned_pixels) << label;
    EXPECT_TRUE(indexed->values == exhaustive->values) << label << differences(*indexed, *exhaustive, width);
    return exhaustive->burned_pixels;
}

// Two grid sizes: a squarer one, and a wide one whose rows hold several of
// the runs rotated grids are tested in.
class CellSearchSameness : public ::testing::TestWithParam<GridSize> {};

TEST_P(CellSearchSameness, IndexedBurnsExactlyTheExhaustiveCells) {
    const GridSize size = GetParam();
    std::mt19937 rng(20261230 + size.width);
    int burned_cases = 0;
    for (const auto& grid_case : kGrids) {
        const TargetGrid grid = grid_of(grid_case.k, size);
        for (int shape = 0; shape < 7; ++shape) {
            for (int repeat = 0; repeat < 3; ++repeat) {
                const std::vector<json> features = case_features(rng, grid.transform, size, shape);
                for (const bool all_touched : {false, true}) {
                    for (const MergeAlg merge : {MergeAlg::Replace, MergeAlg::Add}) {
                        const std::string label = std::string(grid_case.name) + " shape " + std::to_string(shape) +
                                                  " all_touched " + std::to_string(all_touched);
                        if (expect_same_burn(features, grid, float_burn(all_touched, merge, {1.0, 2.0, 4.0}),
                                             size.width, label) > 0) {
                            ++burned_cases;
                        }
                    }
                }
            }
        }
    }
    // The cases burn something, so the comparison is not of empty grids.
    EXPECT_GT(burned_cases, 300);
}

// A tessellation of quadrilaterals on a jittered lattice: neighbours share
// their edges exactly, as the cells of a coverage do. Lattice points fall at
// random, on cell corners, on cell centres, or a few units in the last place
// beside a grid line (where the side tests' signs are rounding noise); the
// lattice reaches past the grid on every side.
std::vector<json> tessellation(std::mt19937& rng, const gis::AffineTransform& t, GridSize size, int across,
                               int down) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 3);
    const double step_col = (size.width + 4.0) / across, step_row = (size.height + 4.0) / down;
    std::vector<std::vector<std::array<double, 2>>> lattice(across + 1, std::vector<std::array<double, 2>>(down + 1));
    for (int i = 0; i <= across; ++i) {
        for (int j = 0; j <= down; ++j) {
            double col = -2.0 + i * step_col + (i > 0 && i < across ? (unit(rng) - 0.5) * step_col * 0.6 : 0.0);
            double row = -2.0 + j * step_row + (j > 0 && j < down ? (unit(rng) - 0.5) * step_row * 0.6 : 0.0);
            switch (kind(rng)) {
                case 1: col = std::round(col), row = std::round(row); break;
                case 2: col = std::floor(col) + 0.5, row = std::floor(row) + 0.5; break;
                case 3: {
                    const double ulps = std::ldexp(1.0, -45) * std::floor(unit(rng) * 8.0 - 4.0);
                    col = std::round(col) * (1.0 + ulps), row = std::round(row) + ulps;
                    break;
                }
                default: break;
            }
            lattice[i][j] = {col, row};
        }
    }
    std::vector<json> features;
    for (int i = 0; i < across; ++i) {
        for (int j = 0; j < down; ++j) {
            const PixelPath quad = {lattice[i][j], lattice[i + 1][j], lattice[i + 1][j + 1], lattice[i][j + 1]};
            features.push_back(single_ring_feature(world_ring(t, quad, true)));
        }
    }
    return features;
}

// The row scan of a tessellation, every cell covered and most edges shared,
// against the exhaustive cell tests: the shared edges, cells whose centres
// or corners lie on them, and the edges beside grid lines burn the same
// cells, in the same feature's value, under both rules and both merges.
TEST(CellSearchTessellation, IndexedBurnsExactlyTheExhaustiveCells) {
    std::mt19937 rng(20270101);
    const GridSize size{31, 23};
    int burned_cases = 0;
    for (const auto& grid_case : kGrids) {
        const TargetGrid grid = grid_of(grid_case.k, size);
        for (int repeat = 0; repeat < 4; ++repeat) {
            const std::vector<json> features = tessellation(rng, grid.transform, size, 5 + repeat, 4 + repeat);
            std::vector<double> values;
            for (std::size_t k = 0; k < features.size(); ++k) values.push_back(static_cast<double>(k % 7 + 1));
            for (const bool all_touched : {false, true}) {
                for (const MergeAlg merge : {MergeAlg::Replace, MergeAlg::Add}) {
                    const std::string label = std::string(grid_case.name) + " repeat " + std::to_string(repeat) +
                                              " all_touched " + std::to_string(all_touched);
                    if (expect_same_burn(features, grid, float_burn(all_touched, merge, values), size.width, label) ==
                        std::uint64_t{size.width} * size.height) {
                        ++burned_cases;
                    }
                }
            }
        }
    }
    // The lattice covers the grid: most cases burn every cell.
    EXPECT_GT(burned_cases, 100);
}

// A quadrilateral with one side a few units in the last place (or a few
// hundredths of a unit of tolerance) beside a grid line, on either side of
// it or across it, its other corners a cell or several away.
PixelPath beside_grid_line(std::mt19937& rng, GridSize size, bool horizontal) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> offset_kind(0, 3);
    const auto off = [&](double line) {
        switch (offset_kind(rng)) {
            case 0: return line;
            case 1: return line + std::ldexp(1.0, -50) * (line == 0 ? 1.0 : std::fabs(line)) * std::floor(unit(rng) * 7 - 3);
            case 2: return line + (unit(rng) - 0.5) * 1e-12;
            default: return line + (unit(rng) - 0.5) * 1e-9;
        }
    };
    const double along = static_cast<double>(horizontal ? size.width : size.height);
    const double line = std::floor(unit(rng) * ((horizontal ? size.height : size.width) + 1.0));
    const double from = unit(rng) * along, to = from + (unit(rng) - 0.3) * along * 0.6;
    const double depth = (unit(rng) < 0.5 ? -1.0 : 1.0) * (0.3 + 3.0 * unit(rng));
    PixelPath path = {{from, off(line)}, {to, off(line)}, {to + unit(rng), line + depth}, {from - unit(rng), line + depth}};
    if (!horizontal) {
        for (auto& point : path) std::swap(point[0], point[1]);
    }
    return path;
}

// Edges beside grid lines on north-up grids, where the side tests' crossing
// signs are exact away from where the edge's line meets a side's: the row
// scan, which tests only the cells near each edge, burns what the
// exhaustive tests burn along the whole line.
TEST(CellSearchGridLines, IndexedBurnsExactlyTheExhaustiveCells) {
    std::mt19937 rng(20270102);
    const GridSize size{41, 29};
    int burned_cases = 0;
    for (const auto& grid_case : kGrids) {
        const TargetGrid grid = grid_of(grid_case.k, size);
        for (int repeat = 0; repeat < 12; ++repeat) {
            std::vector<json> features;
            for (int f = 0; f < 6; ++f) {
                features.push_back(single_ring_feature(world_ring(grid.transform, beside_grid_line(rng, size, f % 2 == 0), true)));
            }
            for (const bool all_touched : {true, false}) {
                const std::string label = std::string(grid_case.name) + " repeat " + std::to_string(repeat) +
                                          " all_touched " + std::to_string(all_touched);
                if (expect_same_burn(features, grid, float_burn(all_touched, MergeAlg::Add, {1, 2, 4, 8, 16, 32}),
                                     size.width, label) > 0) {
                    ++burned_cases;
                }
            }
        }
    }
    EXPECT_GT(burned_cases, 200);
}

// Triangles whose shallow side runs through cell centres (one every `run`
// columns, a row apart) or a hair beside them, the third corner above or
// below: under the centre rule only the columns near where a side meets a
// row's middle line are tested, so a centre on such a side, far from the
// row's top and bottom lines, must still be among them.
TEST(CellSearchCentreLines, IndexedBurnsExactlyTheExhaustiveCells) {
    const GridSize size{41, 29};
    int burned_cases = 0;
    for (const auto& grid_case : kGrids) {
        const TargetGrid grid = grid_of(grid_case.k, size);
        for (const double offset : {0.0, 3e-11, -3e-11, 1e-9}) {
            std::vector<json> features;
            for (const int run : {-5, 2, 3, 8}) {
                for (const double third : {-4.0, 4.0}) {
                    const double col = run < 0 ? 30.5 : 3.5, row = 8.5 + third;
                    const PixelPath triangle = {{col, row + offset}, {col + 3.0 * run, row + 3.0 + offset}, {col, row + 3.0 + third}};
                    features.push_back(single_ring_feature(world_ring(grid.transform, triangle, true)));
                }
            }
            std::vector<double> values;
            for (std::size_t k = 0; k < features.size(); ++k) values.push_back(static_cast<double>(k + 1));
            for (const bool all_touched : {false, true}) {
                const std::string label = std::string(grid_case.name) + " offset " + std::to_string(offset) +
                                          " all_touched " + std::to_string(all_touched);
                if (expect_same_burn(features, grid, float_burn(all_touched, MergeAlg::Replace, values), size.width,
                                     label) > 0) {
                    ++burned_cases;
                }
            }
        }
    }
    EXPECT_GT(burned_cases, 60);
}

// A strip of quadrilaterals sharing near-vertical sides that run through
// a column of cell centres (or a few tolerances beside them, or leaning by
// less than a cell over the whole strip): under the centre rule a cell's
// only test point is its centre, so the columns tested beside a side are
// those whose centres its tolerance reaches, and a centre on the side
// must be among them; the cells a scan burns from its runs alone must be
// the exhaustive tests' too.
TEST(CellSearchCentreColumns, IndexedBurnsExactlyTheExhaustiveCells) {
    const GridSize size{37, 23};
    int burned_cases = 0;
    for (const auto& grid_case : kGrids) {
        const TargetGrid grid = grid_of(grid_case.k, size);
        for (const double offset : {0.0, 5e-11, -5e-11, 3e-10, 1e-9}) {
            for (const double lean : {0.0, 0.25, -0.75}) {
                std::vector<json> features;
                std::vector<double> values;
                double left = -2.0;
                for (int k = 0; k < 6; ++k) {
                    const double right = 3.5 + 6.0 * k + offset;
                    const PixelPath quad = {{left, -2.0}, {right, -2.0}, {right + lean, size.height + 2.0},
                                            {k == 0 ? left : left + lean, size.height + 2.0}};
                    features.push_back(single_ring_feature(world_ring(grid.transform, quad, true)));
                    values.push_back(static_cast<double>(k + 1));
                    left = right;
                }
                for (const bool all_touched : {false, true}) {
                    for (const MergeAlg merge : {MergeAlg::Replace, MergeAlg::Add}) {
                        const std::string label = std::string(grid_case.name) + " offset " + std::to_string(offset) +
                                                  " lean " + std::to_string(lean) + " all_touched " +
                                                  std::to_string(all_touched);
                        if (expect_same_burn(features, grid, float_burn(all_touched, merge, values), size.width,
                                             label) > 0) {
                            ++burned_cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(burned_cases, 500);
}

INSTANTIATE_TEST_SUITE_P(GridSizes, CellSearchSameness,
                         ::testing::Values(GridSize{23, 19}, GridSize{70, 13}),
                         [](const ::testing::TestParamInfo<GridSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace qv::geo::rasterize
