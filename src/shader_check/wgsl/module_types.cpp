/*
 * Turns type expressions of the syntax tree into handles in a TypeArena, and the attributes beside
 * them into numbers and interface bindings. TypeResolver works through one expression from its
 * innermost type argument outwards; when it meets a name it does not know, it hands the name back
 * instead of failing. lower_module_types uses that answer to suspend a structure or alias, resolve
 * the one it waits for and try again, filling `named` as it goes. resolve_type does no such
 * waiting: it expects the filled map and reports an unknown name as an error.
 */
#include "shader_check/wgsl/module_types.hpp"

#include <cctype>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "shader_check/wgsl/syntax_constants.hpp"

namespace qv::shader_check::wgsl {
namespace {

// The integer value of a literal's text ("4", "64u", "0x10i"), if it fits u32.
std::optional<std::uint64_t> module_types_int_literal(std::string_view text) {
    const auto value = syntax_integer_literal(text);
    // Text that is no integer and a value past u32 give the same empty answer: 4294967295 passes,
    // 4294967296 does not.
    if (!value || *value > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

// lower_module_types also uses this table, to refuse a structure or alias that takes one of these
// names.
std::optional<Scalar> module_types_scalar_named(std::string_view name) {
    if (name == "f32") return kF32;
    if (name == "f16") return kF16;
    if (name == "i32") return kI32;
    if (name == "u32") return kU32;
    if (name == "bool") return kBool;
    return std::nullopt;
}

// The last letter of a shorthand such as `vec3f`. No letter stands for bool, so that vector has to
// be written `vec3<bool>`.
std::optional<Scalar> module_types_suffix_scalar(char suffix) {
    switch (suffix) {
        case 'f': return kF32;
        case 'h': return kF16;
        case 'i': return kI32;
        case 'u': return kU32;
        default: return std::nullopt;
    }
}

std::optional<AddressSpace> module_types_space_named(std::string_view name) {
    if (name == "function") return AddressSpace::Function;
    if (name == "private") return AddressSpace::Private;
    if (name == "workgroup") return AddressSpace::Workgroup;
    if (name == "uniform") return AddressSpace::Uniform;
    if (name == "storage") return AddressSpace::Storage;
    if (name == "push_constant") return AddressSpace::PushConstant;
    return std::nullopt;
}

// The two flags are read and write, in that order.
std::optional<StorageAccess> module_types_access_named(std::string_view name) {
    if (name == "read") return StorageAccess{true, false};
    if (name == "write") return StorageAccess{false, true};
    if (name == "read_write") return StorageAccess{true, true};
    return std::nullopt;
}

// The shape part of a texture name. Depth and multisampling are not in it, because make strips
// those words before it looks up the rest.
struct TextureName {
    ImageDimension dimension;
    bool arrayed;
};

// Expects what is left after the prefixes: for `texture_storage_2d_array` the caller passes
// `2d_array`, which gives D2 and arrayed.
std::optional<TextureName> module_types_texture_dims(std::string_view dims) {
    if (dims == "1d") return TextureName{ImageDimension::D1, false};
    if (dims == "2d") return TextureName{ImageDimension::D2, false};
    if (dims == "2d_array") return TextureName{ImageDimension::D2, true};
    if (dims == "3d") return TextureName{ImageDimension::D3, false};
    if (dims == "cube") return TextureName{ImageDimension::Cube, false};
    if (dims == "cube_array") return TextureName{ImageDimension::Cube, true};
    return std::nullopt;
}

// Which template argument of a predeclared type generator is itself a type.
std::optional<std::size_t> module_types_type_argument(std::string_view name) {
    // resolve uses the index to finish that argument before the generator itself and to refuse a
    // list too short to hold it, which is what lets make look the argument up without a check.
    // Counts, address spaces and access modes are not types and are left to make.
    if (name == "vec2" || name == "vec3" || name == "vec4" || name == "atomic" || name == "array" ||
        name == "binding_array")
        return 0;
    // Exactly six characters: `mat4x4` needs its component type, while `mat4x4f` has seven and
    // carries it in the last letter.
    if (name.size() == 6 && name.substr(0, 3) == "mat" && name[4] == 'x') return 0;
    if (name == "ptr") return 1;
    // Storage textures take a texel format and an access mode, and depth textures take no
    // argument, so neither has a type to resolve first.
    if (name.substr(0, 8) == "texture_" && name.substr(0, 16) != "texture_storage_" &&
        name.substr(0, 14) != "texture_depth_")
        return 0;
    return std::nullopt;
}

ParseError module_types_error(const Node& node, std::string message) { return ParseError{std::move(message), node.span}; }

// The tree, the named types and the caller's scope are held by reference and must outlive the
// resolver. A temporary ScopedCounts passed to the constructor would leave it dangling.
class TypeResolver {
public:
    TypeResolver(const SyntaxTree& tree, ModuleTypes& types, const ScopedCounts& scoped)
        : tree_(tree), types_(types), scoped_(scoped) {}

    // Deferred: the name of a module declaration that must be resolved first.
    struct Outcome {
        // Meaningful only while deferred is empty. The view in deferred points at a name held by
        // the tree, so it must not outlive the tree.
        TypeHandle handle = kNoType;
        std::string_view deferred;
    };

    // Walks depth first with its own stack. A node whose type argument is not in done pushes that
    // argument and stays underneath, to be visited again once the argument is made. For
    // `array<vec3<f32>, 4>` the stack grows to array, vec3, f32; then f32, vec3 and array are made
    // in that order. A deferred name ends the walk at once, and a later call starts over with an
    // empty done.
    Result<Outcome, ParseError> resolve(NodeId root) {
        std::unordered_map<NodeId, TypeHandle> done;
        std::vector<NodeId> stack{root};
        while (!stack.empty()) {
            const NodeId id = stack.back();
            const Node& node = tree_.node(id);
            // The parser reads template arguments as general expressions, so `array<4>` gets this
            // far with a literal where a type belongs.
            if (node.kind != NodeKind::Identifier) return unexpected(module_types_error(node, "expected a type"));
            if (const auto index = module_types_type_argument(node.name)) {
                if (*index >= node.children.size())
                    return unexpected(module_types_error(node, std::string(node.name) + " needs a template argument"));
                const NodeId argument = node.children[*index];
                if (!done.count(argument)) {
                    stack.push_back(argument);
                    continue;
                }
            }
            auto made = make(node, done);
            if (!made) return unexpected(std::move(made).error());
            if (!made->deferred.empty()) return made;
            done[id] = made->handle;
            stack.pop_back();
        }
        return Outcome{done.at(root), {}};
    }

private:
    // Arena errors are plain strings without a position, so they are placed at the node being
    // made.
    Result<TypeHandle, ParseError> wrap(const Node& node, Result<TypeHandle, std::string> r) {
        if (!r) return unexpected(module_types_error(node, std::move(r).error()));
        return *r;
    }

    // Looks for the count in a fixed order: the caller's scope, a literal, a module constant of
    // that name, then a constant expression. The caller's scope comes first so that a function's
    // `const N` hides a module's N.
    Result<std::uint32_t, ParseError> count_of(NodeId id) {
        const Node& node = tree_.node(id);
        std::optional<std::uint64_t> value;
        const bool bare_name = node.kind == NodeKind::Identifier && node.children.empty();
        if (bare_name && scoped_) {
            const ScopedCount in_scope = scoped_(node.name);
            if (in_scope.in_scope) {
                // A name found in scope settles the matter. Falling through to the module's names
                // would pick up the value of a declaration that is hidden here.
                if (!in_scope.value) return unexpected(module_types_error(node, "array count must be a constant integer"));
                if (*in_scope.value <= 0)
                    return unexpected(module_types_error(node, "array count must be greater than 0"));
                value = static_cast<std::uint64_t>(*in_scope.value);
            }
        }
        if (!value && node.kind == NodeKind::IntLiteral) value = module_types_int_literal(node.name);
        else if (!value && bare_name) value = module_constant(node.name);
        // A constant expression of them: `array<i32, N * 2>`.
        if (!value && !bare_name) {
            // Lets names inside the expression reach the caller's scope too: with a function's N
            // of 3, `N * 2` counts 6.
            const ScopedInteger scoped = [this](std::string_view n) -> std::optional<std::int64_t> {
                if (!scoped_) return std::nullopt;
                return scoped_(n).value;
            };
            if (const auto v = syntax_integer_constant(tree_, id, scoped)) {
                // Tested while the value is still signed, since the cast below would turn -1 into
                // a huge positive count.
                if (*v <= 0) return unexpected(module_types_error(node, "array count must be greater than 0"));
                value = static_cast<std::uint64_t>(*v);
            }
        }
        // A bare name that the module does not declare gets its own message, so a misspelt name is
        // not reported as a value that is not constant.
        if (!value && node.kind == NodeKind::Identifier && node.children.empty() && !module_declares(node.name))
            return unexpected(module_types_error(node, "unknown name " + std::string(node.name)));
        if (!value) return unexpected(module_types_error(node, "array count must be a constant integer"));
        // A count past u32 would wrap to a small one.
        if (*value > std::numeric_limits<std::uint32_t>::max())
            return unexpected(module_types_error(node, "array count does not fit u32"));
        return static_cast<std::uint32_t>(*value);
    }

    bool module_declares(std::string_view name) const {
        return !tree_.declarations_named(name).empty();
    }

    // A module `const` whose initialiser is an integer literal.
    std::optional<std::uint64_t> module_constant(std::string_view name) {
        for (const NodeId d : tree_.declarations_named(name)) {
            const Node& decl = tree_.node(d);
            if ((decl.kind == NodeKind::Const || decl.kind == NodeKind::Override) &&
                decl.value != kNoNode && tree_.node(decl.value).kind == NodeKind::IntLiteral)
                return module_types_int_literal(tree_.node(decl.value).name);
        }
        return std::nullopt;
    }

    // Builds the type of one node whose type argument, if it has one, is already in done.
    // Predeclared names are tried first, then the module's own; a name in neither comes back as
    // deferred. The vec and mat branches fall through when a name merely resembles a shorthand, so
    // a structure called `vec3x` still reaches the lookup at the end.
    Result<Outcome, ParseError> make(const Node& node, const std::unordered_map<NodeId, TypeHandle>& done) {
        TypeArena& arena = types_.arena;
        const std::string_view name = node.name;
        // at() throws for an argument that was not resolved, so use this only for the index that
        // module_types_type_argument gives.
        const auto arg = [&](std::size_t i) { return done.at(node.children[i]); };
        // For arguments that are words rather than types, such as `storage` or `read_write`. A
        // missing argument and one that is not a plain name both give an empty view, which matches
        // no entry of the name tables.
        const auto word = [&](std::size_t i) -> std::string_view {
            if (i >= node.children.size()) return {};
            const Node& n = tree_.node(node.children[i]);
            return n.kind == NodeKind::Identifier && n.children.empty() ? n.name : std::string_view{};
        };
        const auto finish = [&](Result<TypeHandle, std::string> r) -> Result<Outcome, ParseError> {
            auto handle = wrap(node, std::move(r));
            if (!handle) return unexpected(std::move(handle).error());
            return Outcome{*handle, {}};
        };
        // Empty when the argument is a type but not a scalar, as in `vec3<vec2<f32>>`.
        const auto element_scalar = [&](std::size_t i) -> std::optional<Scalar> {
            const Type& t = arena[arg(i)];
            if (t.kind != TypeKind::Scalar) return std::nullopt;
            return t.scalar;
        };

        if (const auto s = module_types_scalar_named(name)) return finish(arena.scalar(*s));
        if (name == "sampler") return finish(arena.sampler(false));
        if (name == "sampler_comparison") return finish(arena.sampler(true));
        if (name == "acceleration_structure") return finish(arena.acceleration_structure());
        if (name == "ray_query") return finish(arena.ray_query());
        // vecN<T> and the shorthands vec3f, vec4u, ...
        if (name.size() >= 4 && name.substr(0, 3) == "vec" && name[3] >= '2' && name[3] <= '4') {
            // '3' - '0' is 3; the test above has limited the digit to 2, 3 or 4.
            const auto lanes = static_cast<std::uint8_t>(name[3] - '0');
            if (name.size() == 5) {
                if (const auto s = module_types_suffix_scalar(name[4])) return finish(arena.vector(*s, lanes));
            } else if (name.size() == 4) {
                const auto s = element_scalar(0);
                if (!s) return unexpected(module_types_error(node, "vector components must be scalars"));
                return finish(arena.vector(*s, lanes));
            }
        }
        // matCxR<T> and the shorthands mat4x4f, mat3x3h.
        if (name.size() >= 6 && name.substr(0, 3) == "mat" && name[4] == 'x' && name[3] >= '2' && name[3] <= '4' &&
            name[5] >= '2' && name[5] <= '4') {
            // Columns come first in the name: `mat4x3f` has 4 columns of 3 rows.
            const auto columns = static_cast<std::uint8_t>(name[3] - '0');
            const auto rows = static_cast<std::uint8_t>(name[5] - '0');
            if (name.size() == 7) {
                if (const auto s = module_types_suffix_scalar(name[6])) return finish(arena.matrix(*s, columns, rows));
            } else if (name.size() == 6) {
                const auto s = element_scalar(0);
                if (!s) return unexpected(module_types_error(node, "matrix components must be scalars"));
                return finish(arena.matrix(*s, columns, rows));
            }
        }
        if (name == "atomic") {
            const auto s = element_scalar(0);
            if (!s) return unexpected(module_types_error(node, "atomic<" + arena.render(arg(0)) + "> is not a WGSL type"));
            return finish(arena.atomic(*s));
        }
        if (name == "array" || name == "binding_array") {
            // Left empty for an array without a written count, such as the runtime-sized
            // `array<u32>`.
            std::optional<std::uint32_t> count;
            if (node.children.size() > 2) return unexpected(module_types_error(node, "too many template arguments"));
            if (node.children.size() == 2) {
                auto c = count_of(node.children[1]);
                if (!c) return unexpected(std::move(c).error());
                count = *c;
            }
            return finish(name == "array" ? arena.array(arg(0), count) : arena.binding_array(arg(0), count));
        }
        if (name == "ptr") {
            const auto space = module_types_space_named(word(0));
            if (!space) return unexpected(module_types_error(node, "unknown address space"));
            // The access when none is written: read only for uniform and storage, read and write
            // for the other spaces. `ptr<storage, u32>` is therefore read only and becomes
            // writable with `read_write` as its third argument.
            StorageAccess access{true, *space != AddressSpace::Uniform};
            if (*space == AddressSpace::Storage) access = StorageAccess{true, false};
            if (node.children.size() > 2) {
                const auto a = module_types_access_named(word(2));
                if (!a) return unexpected(module_types_error(node, "unknown access mode"));
                access = *a;
            }
            return finish(arena.pointer(arg(1), *space, access));
        }
        if (name.substr(0, 8) == "texture_") {
            ImageInfo info;
            std::string_view rest = name.substr(8);
            if (rest.substr(0, 8) == "storage_") {
                const auto dims = module_types_texture_dims(rest.substr(8));
                const auto access = module_types_access_named(word(1));
                // resolve asks for no argument of a storage texture, so a missing format or access
                // mode is caught here, through the empty view that word returns.
                if (!dims || word(0).empty() || !access)
                    return unexpected(module_types_error(node, "unknown texture type " + std::string(name)));
                info.dimension = dims->dimension;
                info.arrayed = dims->arrayed;
                info.image_class = ImageClass::Storage;
                info.format = std::string(word(0));
                info.access = *access;
                return finish(arena.image(std::move(info)));
            }
            // The prefixes come off in a fixed order: `texture_depth_multisampled_2d` has lost
            // `texture_`, now loses `depth_`, and what remains matches the multisampled case and
            // becomes `2d`. Another multisampled shape is not in the shape table and is refused.
            bool depth = false;
            if (rest.substr(0, 6) == "depth_") {
                depth = true;
                rest.remove_prefix(6);
            }
            if (rest == "multisampled_2d") {
                info.multisampled = true;
                rest = "2d";
            }
            const auto dims = module_types_texture_dims(rest);
            if (!dims) return unexpected(module_types_error(node, "unknown texture type " + std::string(name)));
            info.dimension = dims->dimension;
            info.arrayed = dims->arrayed;
            info.image_class = depth ? ImageClass::Depth : ImageClass::Sampled;
            // A depth texture has no template argument, so there is no child to read a scalar
            // from.
            if (!depth) {
                const auto s = element_scalar(0);
                if (!s || s->kind == ScalarKind::Bool)
                    return unexpected(module_types_error(node, "a sampled texture's type must be f32, i32 or u32"));
                info.sampled_kind = s->kind;
            }
            return finish(arena.image(std::move(info)));
        }
        // A structure or alias takes no template arguments, so a name with a list cannot be
        // waiting for a later declaration and is refused at once.
        if (!node.children.empty())
            return unexpected(module_types_error(node, "unknown type " + std::string(name)));
        if (const auto found = types_.named.find(name); found != types_.named.end())
            return Outcome{found->second, {}};
        // Whether the module declares this name at all is not decided here: lower_module_types may
        // still resolve it, while resolve_type reports it.
        return Outcome{kNoType, name};
    }

    const SyntaxTree& tree_;
    ModuleTypes& types_;
    const ScopedCounts& scoped_;
};

// Gives a pointer into the tree, or null if the attribute is not written. If a name is written
// twice, the first one counts.
const Node* module_types_attribute(const SyntaxTree& tree, const std::vector<NodeId>& attributes,
                                  std::string_view name) {
    for (const NodeId a : attributes)
        if (tree.node(a).name == name) return &tree.node(a);
    return nullptr;
}

}  // namespace

// An underscore is dropped and raises the letter after it: `local_invocation_id` becomes
// `LocalInvocationId`. The flag starts as true so that the first letter is raised too.
std::string builtin_value_name(std::string_view wgsl_name) {
    std::string out;
    bool upper = true;
    for (const char c : wgsl_name) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast to unsigned char.
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

// There are three outcomes: an error, success with an empty optional when the attribute is absent,
// and success with a number. Callers have to test both layers before using the value.
Result<std::optional<std::uint32_t>, ParseError> integer_attribute(const SyntaxTree& tree,
                                                                   const std::vector<NodeId>& attributes,
                                                                   std::string_view name) {
    const Node* a = module_types_attribute(tree, attributes, name);
    if (!a) return std::optional<std::uint32_t>{};
    const auto refuse = [&] {
        return unexpected(module_types_error(*a, "@" + std::string(name) + " needs one integer argument"));
    };
    if (a->children.size() != 1) return refuse();
    // A literal or a constant expression: `@location(C)`, `@binding(B + 1)`.
    const auto value = syntax_integer_constant(tree, a->children[0]);
    // Tested before narrowing, because 4294967296 would wrap to 0 and -1 to the largest u32.
    if (!value || *value < 0 || *value > 0xFFFFFFFFll) return refuse();
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*value)};
}

// `@builtin` is looked up first and returns without reading a location. `blend_src` and
// `interpolate` are read only beside `@location`, so without either of the two main attributes the
// result is empty.
Result<std::optional<Binding>, ParseError> interface_binding(const SyntaxTree& tree,
                                                             const std::vector<NodeId>& attributes) {
    if (const Node* b = module_types_attribute(tree, attributes, "builtin")) {
        if (b->children.size() != 1 || tree.node(b->children[0]).kind != NodeKind::Identifier)
            return unexpected(module_types_error(*b, "@builtin needs the name of a built-in value"));
        Binding binding;
        binding.kind = Binding::Kind::BuiltIn;
        binding.builtin = builtin_value_name(tree.node(b->children[0]).name);
        return std::optional<Binding>{std::move(binding)};
    }
    auto location = integer_attribute(tree, attributes, "location");
    if (!location) return unexpected(std::move(location).error());
    if (!*location) return std::optional<Binding>{};
    Binding binding{Binding::Kind::Location, {}, **location, {}, {}};
    auto blend_source = integer_attribute(tree, attributes, "blend_src");
    if (!blend_source) return unexpected(std::move(blend_source).error());
    binding.blend_source = *blend_source;
    if (const Node* i = module_types_attribute(tree, attributes, "interpolate")) {
        for (const NodeId c : i->children) {
            // `@interpolate(flat, either)` is stored as the single text "flat, either".
            if (!binding.interpolation.empty()) binding.interpolation += ", ";
            binding.interpolation += std::string(tree.node(c).name);
        }
    }
    return std::optional<Binding>{std::move(binding)};
}

// Needs types.named filled by lower_module_types first. A deferred name is not waited for but
// reported, at the span of the whole expression.
Result<TypeHandle, ParseError> resolve_type(const SyntaxTree& tree, ModuleTypes& types, NodeId node,
                                            const ScopedCounts& scoped) {
    TypeResolver resolver(tree, types, scoped);
    auto outcome = resolver.resolve(node);
    if (!outcome) return unexpected(std::move(outcome).error());
    if (!outcome->deferred.empty())
        return unexpected(ParseError{"unknown type " + std::string(outcome->deferred), tree.node(node).span});
    return outcome->handle;
}

// Resolves declarations depth first, with a stack of suspended ones. Given `struct A { b: B }` and
// `struct B { x: f32 }`, A starts and waits for B, B is pushed and finished, and A is run again
// from its first member. The handles a suspended declaration had collected are dropped and looked
// up anew.
Result<ModuleTypes, ParseError> lower_module_types(const SyntaxTree& tree) {
    ModuleTypes types;
    // Ordered by name, so the loop below starts from declarations in name order, not source order,
    // and the first error reported follows that order.
    std::map<std::string_view, NodeId> declared;
    for (const NodeId d : tree.declarations) {
        const Node& decl = tree.node(d);
        if (decl.kind != NodeKind::Struct && decl.kind != NodeKind::Alias) continue;
        // The map is filled for the whole module before any type is resolved, because a type may
        // name a declaration further down in the text.
        if (module_types_scalar_named(decl.name) || !declared.emplace(decl.name, d).second)
            return unexpected(module_types_error(decl, "redeclaration of " + std::string(decl.name)));
    }
    // InProgress means that the declaration is on the stack, running or suspended. operator[]
    // creates a missing entry with value zero, so Pending has to stay the first enumerator.
    enum class State : std::uint8_t { Pending, InProgress, Done };
    std::map<NodeId, State> state;
    // A named object because the resolver keeps a reference to it. It is empty, so array counts
    // here see the module's names alone.
    const ScopedCounts module_scope_only;
    TypeResolver resolver(tree, types, module_scope_only);
    for (const auto& [first_name, first] : declared) {
        (void)first_name;
        std::vector<NodeId> stack{first};
        while (!stack.empty()) {
            const NodeId d = stack.back();
            const Node& decl = tree.node(d);
            // Reached when a declaration was already finished as a dependency of an earlier one.
            if (state[d] == State::Done) {
                stack.pop_back();
                continue;
            }
            state[d] = State::InProgress;
            // The type expressions the declaration names, resolved in order;
            // the first one that waits for another declaration suspends it.
            std::vector<NodeId> type_nodes;
            if (decl.kind == NodeKind::Alias) type_nodes.push_back(decl.type);
            else
                for (const NodeId m : decl.children) type_nodes.push_back(tree.node(m).type);
            std::vector<TypeHandle> handles;
            std::string_view waiting;
            for (const NodeId t : type_nodes) {
                auto outcome = resolver.resolve(t);
                if (!outcome) return unexpected(std::move(outcome).error());
                if (!outcome->deferred.empty()) {
                    waiting = outcome->deferred;
                    break;
                }
                handles.push_back(outcome->handle);
            }
            if (!waiting.empty()) {
                const auto found = declared.find(waiting);
                if (found == declared.end())
                    return unexpected(module_types_error(decl, "unknown type " + std::string(waiting)));
                // Waiting for a declaration on the stack closes a circle. With `struct A { b: B }`
                // and `struct B { a: A }`, B waits for A, which is suspended below it; pushing A
                // again would never end.
                if (state[found->second] == State::InProgress)
                    return unexpected(module_types_error(decl, "type " + std::string(decl.name) + " refers to itself"));
                stack.push_back(found->second);
                continue;
            }
            TypeHandle handle = kNoType;
            if (decl.kind == NodeKind::Alias) {
                handle = handles.at(0);
            } else {
                std::vector<MemberDecl> members;
                // A member that waits has already left through the branch above, so handles has
                // one entry per member in the same order and i fits both lists.
                for (std::size_t i = 0; i < decl.children.size(); ++i) {
                    const Node& m = tree.node(decl.children[i]);
                    MemberDecl member{std::string(m.name), handles[i], {}, {}, {}};
                    auto align = integer_attribute(tree, m.attributes, "align");
                    if (!align) return unexpected(std::move(align).error());
                    auto size = integer_attribute(tree, m.attributes, "size");
                    if (!size) return unexpected(std::move(size).error());
                    member.align = *align;
                    member.size = *size;
                    auto binding = interface_binding(tree, m.attributes);
                    if (!binding) return unexpected(std::move(binding).error());
                    member.binding = std::move(*binding);
                    members.push_back(std::move(member));
                }
                auto made = types.arena.structure(std::string(decl.name), members);
                if (!made) return unexpected(module_types_error(decl, std::move(made).error()));
                handle = *made;
            }
            // Has to be recorded before the pop: the declaration underneath finds the name here
            // when it is run again.
            types.named.emplace(std::string(decl.name), handle);
            state[d] = State::Done;
            stack.pop_back();
        }
    }
    return types;
}

}  // namespace qv::shader_check::wgsl
