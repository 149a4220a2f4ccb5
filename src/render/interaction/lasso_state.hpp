// The state of a lasso selection. Three states have names ("inactive",
// "drawing", "complete"); any other text is kept and matches none of them.
#pragma once

#include <string>

namespace qv::render::interaction {

struct LassoState {
    std::string state = "inactive";

    static LassoState inactive() { return {"inactive"}; }
    static LassoState drawing() { return {"drawing"}; }
    static LassoState complete() { return {"complete"}; }

    // Byte-wise, case-sensitive comparisons.
    bool is_inactive() const noexcept { return state == "inactive"; }
    bool is_drawing() const noexcept { return state == "drawing"; }
    bool is_complete() const noexcept { return state == "complete"; }

    // "LassoState('drawing')".
    std::string repr() const;
};

}  // namespace qv::render::interaction
