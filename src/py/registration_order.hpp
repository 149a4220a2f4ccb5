// The fixed order of the module's Python surface.
#pragma once

#include <span>
#include <string_view>

namespace qv::py {

// The registrar that adds a name, in the order the registrars run.
enum class Registrar {
    Direct,
    Diagnostics,
    Provenance,
    Precision,
    Camera,
    Codec,
    Rendering,
    Gis,
    Geodesy,
    Tiles3d,
    Labels,
    Classes,
};

enum class EntryKind { Function, Class };

struct RegistrationSlot {
    Registrar registrar;
    EntryKind kind;
    std::string_view name;
};

// Every function and class name of the module, in the order they are added.
std::span<const RegistrationSlot> registration_order();

}  // namespace qv::py
