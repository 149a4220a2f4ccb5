#include "formats/image/filter_taps.hpp"

#include <algorithm>
#include <cmath>

namespace qv::formats::image {

std::vector<FilterTaps> filter_taps(std::uint32_t source_size, std::uint32_t target_size, double radius,
                                    double (*kernel)(double)) {
    std::vector<FilterTaps> taps(target_size);
    if (source_size == target_size) {
        for (std::uint32_t i = 0; i < target_size; ++i) taps[i] = {i, {1.0f}};
        return taps;
    }
    const double scale = static_cast<double>(source_size) / target_size;
    const double widen = std::max(scale, 1.0);
    const double support = radius * widen;
    for (std::uint32_t i = 0; i < target_size; ++i) {
        const double centre = (i + 0.5) * scale;
        const auto left = static_cast<std::int64_t>(std::max(std::floor(centre - support), 0.0));
        const auto right = std::min(static_cast<std::int64_t>(std::ceil(centre + support)),
                                    static_cast<std::int64_t>(source_size));
        std::vector<double> weights;
        double sum = 0.0;
        for (std::int64_t j = left; j < right; ++j) {
            const double w = kernel((static_cast<double>(j) + 0.5 - centre) / widen);
            weights.push_back(w);
            sum += w;
        }
        FilterTaps& t = taps[i];
        t.first = static_cast<std::uint32_t>(left);
        t.weights.reserve(weights.size());
        for (double w : weights) t.weights.push_back(static_cast<float>(sum != 0.0 ? w / sum : 0.0));
    }
    return taps;
}

}  // namespace qv::formats::image
