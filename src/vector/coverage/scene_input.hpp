// The decoded analytic vector scene: image extent and layers, each with its
// polygons, strokes and optional grid of cells, values as the text gave
// them (the ingest checks them). Coordinates are output pixels, y down.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::vector::coverage {

using CoveragePoint = std::array<float, 2>;

struct CoveragePolygonInput {
    std::vector<CoveragePoint> exterior;
    std::vector<std::vector<CoveragePoint>> holes;
};

struct CoveragePolylineInput {
    std::vector<CoveragePoint> path;
    float width = 0.0f;
    std::string cap;
    std::string join;
};

struct CoverageGridInput {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::array<float, 2> origin{};
    std::array<float, 2> cell_size{};
};

struct CoverageLayerInput {
    std::string name;
    std::string quality;
    std::string fill_rule;
    std::array<float, 4> color{};
    std::vector<CoveragePolygonInput> polygons;
    std::vector<CoveragePolylineInput> polylines;
    std::optional<CoverageGridInput> polygon_grid;
};

struct CoverageSceneInput {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<CoverageLayerInput> layers;
};

}  // namespace qv::vector::coverage
