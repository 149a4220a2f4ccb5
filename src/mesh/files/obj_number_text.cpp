/*
 * Appends a float to the caller's string in the text form of the shared number formatter.
 */
#include "mesh/files/obj_number_text.hpp"

#include "foundation/util/number_text.hpp"

namespace qv::mesh::files {

void append_obj_number(std::string& out, float value) { out += foundation::util::plain_number(value); }

}  // namespace qv::mesh::files
