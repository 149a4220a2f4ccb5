// A command left without a value (a copy into it threw halfway) copies and
// moves as one without a value, as the variant's own members do.
#pragma once

#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer::commands::detail {

// Makes `self` valueless like `empty`, which must be valueless. Moving from a
// valueless variant only reads its index, so `empty` is never written.
inline void become_valueless(ViewerCmdVariant& self, const ViewerCmdVariant& empty) {
    self = std::move(const_cast<ViewerCmdVariant&>(empty));
}

}  // namespace qv::viewer::commands::detail
