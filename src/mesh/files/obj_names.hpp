// Names the OBJ writer puts into its files (materials, groups, objects,
// texture names) are written as they are, each ending its line; a control
// character in one (a line break above all) would let the name start
// statements of its own, so such names are refused before a file is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::mesh::files {

// Nothing for a name free of control characters (C0, DEL and C1); else the
// InvalidArgument error "OBJ names must not contain control characters:
// <name in double quotes, control characters escaped>".
std::optional<Error> refuse_control_characters(std::string_view name);

// The reader splits its lines at white space and keeps a name's first
// word, so a name holding any (a space, a no-break space, ...) would read
// back as another name. Nothing for a name free of it; else the
// InvalidArgument error "OBJ names must not contain white space: <name
// quoted as above>".
std::optional<Error> refuse_white_space(std::string_view name);

// `name` with each white space character replaced by "_": for names the
// writer chooses itself, such as its library's file name.
std::string white_space_to_underscores(std::string_view name);

}  // namespace qv::mesh::files
