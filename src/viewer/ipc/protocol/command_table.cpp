#include "viewer/ipc/protocol/command_table.hpp"

#include <array>

namespace qv::viewer::ipc::protocol {

namespace {

struct Entry {
    std::string_view name;
    std::string_view alternative;
};

template <class... Remote>
constexpr std::array<Entry, kCommandCount> all_commands(std::tuple<Remote...>*) {
#define QV_IPC_COMMAND(name, Alternative, kind) {#name, #Alternative},
    return {{
#include "viewer/ipc/protocol/ipc_command_list.inc"
        {Remote::kRemoteName, Remote::kName}...}};
}

constexpr std::array<Entry, kCommandCount> kCommands = all_commands(static_cast<RemoteCommands*>(nullptr));

}  // namespace

std::string_view command_name(std::size_t index) { return kCommands.at(index).name; }

std::string_view alternative_name(std::size_t index) { return kCommands.at(index).alternative; }

std::optional<std::size_t> find_command(std::string_view name) {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].name == name) return i;
    }
    return std::nullopt;
}

std::string unknown_command_text(std::string_view name) {
    std::string out = "unknown variant `";
    out += name;
    out += "`, expected one of ";
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (i != 0) out += ", ";
        out += '`';
        out += kCommands[i].name;
        out += '`';
    }
    return out;
}

std::string discriminant_text(std::size_t index) { return "Discriminant(" + std::to_string(index) + ")"; }

}  // namespace qv::viewer::ipc::protocol
