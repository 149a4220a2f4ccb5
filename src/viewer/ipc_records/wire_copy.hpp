// Translation of wire records into viewer records, member by member: the
// viewer record starts from its defaults, which are the wire defaults, and
// each given member replaces its default unchanged. Each record header
// declares its `to_viewer` overloads; this adds the optional form.
#pragma once

#include <optional>

namespace qv::viewer::ipc {

template <class T>
void take(T& viewer_member, const std::optional<T>& wire_member) {
    if (wire_member) viewer_member = *wire_member;
}

// A record not given stays not given.
template <class Wire>
auto to_viewer(const std::optional<Wire>& wire) -> std::optional<decltype(to_viewer(*wire))> {
    if (!wire) return std::nullopt;
    return to_viewer(*wire);
}

}  // namespace qv::viewer::ipc
