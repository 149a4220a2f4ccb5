// The start-up cells of the process's viewer runs, each written once and
// read by every run: the start-up texts (by the first launcher or
// command-line call that has any) and the terrain configuration (by the
// first terrain launcher).
#pragma once

#include <string>
#include <vector>

namespace qv::viewer::text_commands {

// Stores the texts unless the cell is already set or the list is empty;
// true when this call stored them.
bool set_initial_commands(std::vector<std::string> texts);

// The stored texts; nothing when the cell was never set.
const std::vector<std::string>* initial_commands() noexcept;

// The terrain renderer's configuration a terrain viewer starts with. The
// loop reads only whether one was stored (it then starts a terrain scene),
// so the record carries no settings of its own.
struct RendererConfig {};

// Stores the configuration unless one is stored; true when this call did.
bool set_initial_terrain_config(RendererConfig config);
const RendererConfig* initial_terrain_config() noexcept;

}  // namespace qv::viewer::text_commands
