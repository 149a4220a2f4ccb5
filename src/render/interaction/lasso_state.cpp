#include "render/interaction/lasso_state.hpp"

namespace qv::interaction {

std::string LassoState::repr() const { return "LassoState('" + state + "')"; }

}  // namespace qv::interaction
