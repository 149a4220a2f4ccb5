#include "viewer/ipc/protocol/command_table.hpp"

#include <array>
#include <iterator>

namespace qv::viewer::ipc::protocol {

namespace {

struct Entry {
    std::string_view name;
    std::string_view alternative;
};

struct Placed {
    std::size_t position;
    Entry entry;
};

// Every entry at its place; the build stops when two entries claim one
// place or a place is left empty.
template <class... Remote>
constexpr std::array<Entry, kCommandCount> all_commands(std::tuple<Remote...>*) {
#define QV_SERVER_QUERY(position, name, Alternative, reply, summary) Placed{position, {name, #Alternative}},
    constexpr Placed kPlaced[] = {
#include "viewer/ipc/protocol/server_queries.inc"
        Placed{Remote::kRemotePosition, {Remote::kRemoteName, Remote::kRemoteAlternative}}...};
    static_assert(std::size(kPlaced) == kCommandCount);
    std::array<Entry, kCommandCount> out{};
    std::array<bool, kCommandCount> taken{};
    for (const Placed& placed : kPlaced) {
        if (placed.position >= kCommandCount || taken[placed.position]) throw "two remote commands claim one place";
        taken[placed.position] = true;
        out[placed.position] = placed.entry;
    }
    return out;
}

constexpr std::array<Entry, kCommandCount> kCommands = all_commands(static_cast<RemoteCommands*>(nullptr));

}  // namespace

std::string_view command_name(std::size_t index) { return kCommands.at(index).name; }

std::string_view alternative_name(std::size_t index) { return kCommands.at(index).alternative; }

bool answered_by_server(std::size_t index) {
    switch (index) {
#define QV_SERVER_QUERY(position, name, Alternative, reply, summary) case position:
#include "viewer/ipc/protocol/server_queries.inc"
        return true;
        default: return false;
    }
}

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
