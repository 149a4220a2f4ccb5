/*
 * Wraps the state text, unescaped, in single quotes for debug output.
 */
#include "render/interaction/lasso_state.hpp"

namespace qv::render::interaction {

std::string LassoState::repr() const { return "LassoState('" + state + "')"; }

}  // namespace qv::render::interaction
