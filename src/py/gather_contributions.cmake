# Writes contributions.cpp: one call of every contribute_<topic>() function
# the binding files define. Run as a script (cmake -P) whenever a binding
# file changes.
#
# Inputs: OUTPUT, LIST_FILE (one binding source path a line).

file(STRINGS "${LIST_FILE}" sources)
set(names "")
foreach(source IN LISTS sources)
  if(source STREQUAL "")
    continue()
  endif()
  file(STRINGS "${source}" lines REGEX "^void contribute_[A-Za-z0-9_]+\\(BindingCatalog& [a-z_]+\\) *\\{")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^void (contribute_[A-Za-z0-9_]+)\\(.*$" "\\1" name "${line}")
    list(APPEND names "${name}")
  endforeach()
endforeach()
list(SORT names)

set(declarations "")
set(calls "")
foreach(name IN LISTS names)
  string(APPEND declarations "void ${name}(BindingCatalog& catalog);\n")
  string(APPEND calls "    ${name}(catalog);\n")
endforeach()

set(text "// Generated from the binding files: every topic's contribute function.
// The order of these calls does not matter (registration_order.cpp fixes the
// order of the module).
// Only the catalog's name is needed here, not the binding headers.
namespace qv::py {

class BindingCatalog;

${declarations}
void contribute_all(BindingCatalog& catalog) {
${calls}}

}  // namespace qv::py
")
file(WRITE "${OUTPUT}" "${text}")
