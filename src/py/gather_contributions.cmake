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
  # A topic folder's functions sit in its namespace (qv::py::<folder>).
  file(RELATIVE_PATH relative "${CMAKE_CURRENT_LIST_DIR}" "${source}")
  get_filename_component(folder "${relative}" DIRECTORY)
  file(STRINGS "${source}" lines REGEX "^void contribute_[A-Za-z0-9_]+\\(BindingCatalog& [a-z_]+\\) *\\{")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^void (contribute_[A-Za-z0-9_]+)\\(.*$" "\\1" name "${line}")
    if(folder STREQUAL "")
      list(APPEND names "${name}")
    else()
      list(APPEND names "${folder}::${name}")
    endif()
  endforeach()
endforeach()
list(SORT names)

set(declarations "")
set(calls "")
set(open "")
foreach(name IN LISTS names)
  set(folder "")
  set(function "${name}")
  if(name MATCHES "^([a-z0-9_]+)::(.*)$")
    set(folder "${CMAKE_MATCH_1}")
    set(function "${CMAKE_MATCH_2}")
  endif()
  if(NOT folder STREQUAL open)
    if(NOT open STREQUAL "")
      string(APPEND declarations "}  // namespace ${open}\n")
    endif()
    if(NOT folder STREQUAL "")
      string(APPEND declarations "namespace ${folder} {\n")
    endif()
    set(open "${folder}")
  endif()
  string(APPEND declarations "void ${function}(BindingCatalog& catalog);\n")
  string(APPEND calls "    ${name}(catalog);\n")
endforeach()
if(NOT open STREQUAL "")
  string(APPEND declarations "}  // namespace ${open}\n")
endif()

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
