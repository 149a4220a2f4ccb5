// The bound on the grids the resampling kernels and the window reads
// allocate. They compute in 64-bit floats, and a caller names the output
// size: a shape, a resolution or a boundless window can ask for any number
// of samples. A grid whose samples would pass the decode budget as doubles
// is refused before anything is reserved; the binding raises MemoryError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "formats/files/decode_budget.hpp"
#include "foundation/core/result.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::warp {

inline constexpr std::uint64_t kMaxGridBytes = formats::files::kMaxDecodedImageBytes;

struct GridBudgetExceeded {
    std::uint64_t bands = 0;
    std::uint64_t height = 0;
    std::uint64_t width = 0;
    // "output grid of 3 x 100000 x 100000 samples needs 240000000000 bytes
    // as 64-bit floats, beyond the budget of 2147483648 bytes"; a size past
    // 64 bits reads "more than 18446744073709551615 bytes".
    std::string message() const;
};

// Nothing when bands × height × width doubles fit kMaxGridBytes.
std::optional<GridBudgetExceeded> check_grid_budget(std::uint64_t bands, std::uint64_t height, std::uint64_t width);

// A refusal of a kernel or window read: the raster model's own error (a
// shape with a zero extent), or a grid past the budget.
using GridError = std::variant<gis::GisError, GridBudgetExceeded>;
template <class T>
using GridResult = Result<T, GridError>;

// The raster model's refusal as a kernel's.
inline Unexpected<GridError> grid_refusal(gis::GisError error) { return unexpected(GridError(std::move(error))); }

}  // namespace qv::geo::warp
