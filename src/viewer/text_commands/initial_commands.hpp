// The start-up texts of the process's viewer runs: written once, by the
// first launcher or command-line call that has any, and read by every run.
#pragma once

#include <string>
#include <vector>

namespace qv::viewer::text {

// Stores the texts unless the cell is already set or the list is empty;
// true when this call stored them.
bool set_initial_commands(std::vector<std::string> texts);

// The stored texts; nothing when the cell was never set.
const std::vector<std::string>* initial_commands() noexcept;

}  // namespace qv::viewer::text
