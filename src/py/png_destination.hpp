// The destination of a render_png: every check of it that needs no pixels
// runs before the frame is rendered, so that a bad path costs no render.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "py/exceptions.hpp"

namespace qv::py {

// A str or os.PathLike path (path_argument: TypeError for another object,
// ValueError for an embedded null character) whose extension is ".png" and
// whose folder exists; the refusals the write would make later are raised
// now as the RuntimeError the render_png raises for a failed write, with
// its text in the `text` form. Returns the path in the file system's
// encoding.
std::string png_destination_argument(const pyb::handle& value, const char* name, ErrorText text);

}  // namespace qv::py
