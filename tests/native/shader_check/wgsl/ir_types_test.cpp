// The IR's type arena: deduplication, WGSL spellings, and memory layouts
// (sizes, alignments, array strides, member offsets with @align/@size).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_check/wgsl/ir_types.hpp"

namespace qv::shader_check::wgsl {
namespace {

// Unwraps an arena result for calls that should succeed. It uses EXPECT because GoogleTest's
// ASSERT macros need a function returning void; after a failure it hands back kNoType. The error
// is read only when there is one, as the message expression guards it.
TypeHandle ok(Result<TypeHandle, std::string> r) {
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? *r : kNoType;
}

// Equal handles must mean equal types, so comparing two handles is enough to compare types.
// Scalar, lane count, element count, presence of a count and pointer access all take part in a
// type's identity.
TEST(IrTypeArena, SameTypeTwiceIsOneHandle) {
    TypeArena arena;
    const TypeHandle f = ok(arena.scalar(kF32));
    const TypeHandle v3 = ok(arena.vector(kF32, 3));
    EXPECT_EQ(ok(arena.scalar(kF32)), f);
    EXPECT_EQ(ok(arena.vector(kF32, 3)), v3);
    EXPECT_NE(ok(arena.vector(kU32, 3)), v3);
    EXPECT_EQ(ok(arena.array(v3, 4)), ok(arena.array(v3, 4)));
    EXPECT_NE(ok(arena.array(v3, 4)), ok(arena.array(v3, std::nullopt)));
    // The pair is read, then write access: {true, false} is a read-only pointer and {true, true} a
    // read_write one.
    const TypeHandle ro = ok(arena.pointer(f, AddressSpace::Storage, {true, false}));
    EXPECT_NE(ro, ok(arena.pointer(f, AddressSpace::Storage, {true, true})));
    // The seven are f32, vec3<f32>, vec3<u32>, the sized and the runtime array, and the two
    // pointers. Repeated requests added nothing, and vec3<u32> did not bring in a separate u32.
    EXPECT_EQ(arena.size(), 7u);
}

TEST(IrTypeArena, RendersWgslSpellings) {
    TypeArena arena;
    const TypeHandle f = ok(arena.scalar(kF32));
    const TypeHandle u = ok(arena.scalar(kU32));
    // The fields are positional: the first bool makes the image an array, the second, after the
    // scalar kind, makes it multisampled. The string is the texel format and the last pair the
    // access, which the expected storage texture spelling shows.
    ImageInfo depth_array{ImageDimension::D2, true, ImageClass::Depth, ScalarKind::Float, false, "", {}};
    ImageInfo storage{ImageDimension::D2, false, ImageClass::Storage, ScalarKind::Float, false, "rgba16float", {true, false}};
    ImageInfo sampled_ms{ImageDimension::D2, false, ImageClass::Sampled, ScalarKind::Uint, true, "", {}};
    // A matrix takes columns before rows, so (4, 3) is mat4x3. A storage pointer spells out its
    // access, while the function pointer leaves it out although it was given {true, true}. A value
    // pointer with 0 lanes points at a scalar. Types are built inside the list, and inner calls
    // run first, so an element's handle exists before the array or pointer that uses it.
    const std::vector<std::pair<TypeHandle, std::string>> rows = {
        {ok(arena.vector(kF32, 3)), "vec3<f32>"},
        {ok(arena.matrix(kF32, 4, 3)), "mat4x3<f32>"},
        {ok(arena.array(f, 4)), "array<f32, 4>"},
        {ok(arena.pointer(ok(arena.array(u, std::nullopt)), AddressSpace::Storage, {true, true})),
         "ptr<storage, array<u32>, read_write>"},
        {ok(arena.pointer(ok(arena.vector(kU32, 4)), AddressSpace::Function, {true, true})), "ptr<function, vec4<u32>>"},
        {ok(arena.value_pointer(kF32, 0, AddressSpace::Uniform, {})), "ptr<uniform, f32>"},
        {ok(arena.atomic(kU32)), "atomic<u32>"},
        {ok(arena.image(depth_array)), "texture_depth_2d_array"},
        {ok(arena.image(storage)), "texture_storage_2d<rgba16float, read>"},
        {ok(arena.image(sampled_ms)), "texture_multisampled_2d<u32>"},
        {ok(arena.sampler(true)), "sampler_comparison"},
        {ok(arena.scalar(kAbstractFloat)), "AbstractFloat"},
    };
    for (const auto& [handle, text] : rows) EXPECT_EQ(arena.render(handle), text);
}

// Expected layout of one type, in bytes. The spelling serves twice: it is compared with the
// arena's rendering, and it labels a failing size or alignment.
struct LayoutRow {
    const char* what;
    std::uint32_t size;
    std::uint32_t align;
};

// A vec3 has the size of three lanes but the alignment of four: 12 and 16 for f32, 6 and 8 for
// f16. A matrix is laid out as an array of column vectors, each rounded up to its alignment, so
// mat3x3<f32> is 3 * 16 = 48 bytes, not 36, and mat2x3<f32> is 2 * 16 = 32. Columns of two lanes
// need no padding, which leaves mat2x2<f32> at 2 * 8 = 16.
TEST(IrTypeLayout, ScalarsVectorsMatrices) {
    TypeArena arena;
    const std::vector<std::pair<TypeHandle, LayoutRow>> rows = {
        {ok(arena.scalar(kF32)), {"f32", 4, 4}},
        {ok(arena.scalar(kF16)), {"f16", 2, 2}},
        {ok(arena.vector(kF32, 2)), {"vec2<f32>", 8, 8}},
        {ok(arena.vector(kF32, 3)), {"vec3<f32>", 12, 16}},
        {ok(arena.vector(kF32, 4)), {"vec4<f32>", 16, 16}},
        {ok(arena.vector(kF16, 3)), {"vec3<f16>", 6, 8}},
        {ok(arena.matrix(kF32, 2, 2)), {"mat2x2<f32>", 16, 8}},
        {ok(arena.matrix(kF32, 3, 3)), {"mat3x3<f32>", 48, 16}},
        {ok(arena.matrix(kF32, 4, 4)), {"mat4x4<f32>", 64, 16}},
        {ok(arena.matrix(kF32, 2, 3)), {"mat2x3<f32>", 32, 16}},
        {ok(arena.atomic(kI32)), {"atomic<i32>", 4, 4}},
    };
    for (const auto& [handle, row] : rows) {
        EXPECT_EQ(arena.render(handle), row.what);
        EXPECT_EQ(arena[handle].size, row.size) << row.what;
        EXPECT_EQ(arena[handle].align, row.align) << row.what;
    }
}

// The stride is the element size rounded up to the element's alignment, and a sized array takes
// count times stride. For four vec3<f32> the 12 bytes become a stride of 16 and the size is 64,
// with the last element's padding included.
TEST(IrTypeLayout, ArrayStrides) {
    TypeArena arena;
    const TypeHandle runtime = ok(arena.array(ok(arena.scalar(kF32)), std::nullopt));
    EXPECT_EQ(arena[runtime].stride, 4u);
    // A size of 0 marks an array whose length is unknown until run time; its stride is still
    // known.
    EXPECT_EQ(arena[runtime].size, 0u);
    const TypeHandle v3x4 = ok(arena.array(ok(arena.vector(kF32, 3)), 4));
    EXPECT_EQ(arena[v3x4].stride, 16u);
    EXPECT_EQ(arena[v3x4].size, 64u);
    EXPECT_EQ(arena[v3x4].align, 16u);
    const TypeHandle v2x3 = ok(arena.array(ok(arena.vector(kF32, 2)), 3));
    EXPECT_EQ(arena[v2x3].stride, 8u);
    EXPECT_EQ(arena[v2x3].size, 24u);
}

// Walks through offsets by hand: each member starts at the next multiple of its alignment, and the
// struct's size is rounded up to its largest member alignment. The handle s of the first struct is
// used again as a member of the second.
TEST(IrTypeLayout, StructOffsetsFollowAlignment) {
    TypeArena arena;
    const TypeHandle f = ok(arena.scalar(kF32));
    const TypeHandle v3 = ok(arena.vector(kF32, 3));
    const TypeHandle v2 = ok(arena.vector(kF32, 2));
    const TypeHandle s = ok(arena.structure("A", {{"v", v3, {}, {}, {}}, {"f", f, {}, {}, {}}}));
    EXPECT_EQ(arena[s].members[1].offset, 12u);  // the f32 fills the vec3's padding
    // The vec3 ends at 12 and the f32 at 16, already a multiple of the struct's alignment.
    EXPECT_EQ(arena[s].size, 16u);
    EXPECT_EQ(arena[s].align, 16u);

    // f32, then vec2 (aligned to 8), then a nested struct (aligned to 16).
    const TypeHandle nested = ok(arena.structure("B", {{"a", f, {}, {}, {}}, {"b", v2, {}, {}, {}}, {"c", s, {}, {}, {}}}));
    const auto& m = arena[nested].members;
    // a ends at 4, so b moves up to 8 and ends at 16, where the nested struct fits with no gap.
    // Its 16 bytes bring the total to 32.
    EXPECT_EQ(m[1].offset, 8u);
    EXPECT_EQ(m[2].offset, 16u);
    EXPECT_EQ(arena[nested].size, 32u);

    // @align and @size move the next member and grow the struct.
    const TypeHandle attributed =
        ok(arena.structure("C", {{"a", f, {}, {}, 8u}, {"b", f, {}, 32u, {}}, {"c", f, {}, {}, {}}}));
    // The fourth initializer is @align and the fifth @size. With @size 8, a ends at 8; b's @align
    // 32 puts it at 32, and c follows at 36. The end at 40 is then rounded up to the struct's
    // alignment, now 32, which gives 64.
    const auto& c = arena[attributed].members;
    EXPECT_EQ(c[1].offset, 32u);
    EXPECT_EQ(c[2].offset, 36u);
    EXPECT_EQ(arena[attributed].align, 32u);
    EXPECT_EQ(arena[attributed].size, 64u);

    // A runtime-sized array closes a storage struct; the struct's size
    // counts its stride once.
    const TypeHandle rt = ok(arena.array(v3, std::nullopt));
    const TypeHandle buffer = ok(arena.structure("D", {{"n", ok(arena.scalar(kU32)), {}, {}, {}}, {"data", rt, {}, {}, {}}}));
    // n ends at 4 and the vec3 elements need 16, so data starts at 16. One stride of 16 on top
    // makes 32.
    EXPECT_EQ(arena[buffer].members[1].offset, 16u);
    EXPECT_EQ(arena[buffer].size, 32u);
}

// A refusal arrives as an error string in the result, and its exact wording is checked, since it
// names the member, struct or type at fault.
TEST(IrTypeLayout, RefusesBadLayouts) {
    TypeArena arena;
    const TypeHandle f = ok(arena.scalar(kF32));
    const TypeHandle rt = ok(arena.array(f, std::nullopt));
    const TypeHandle sampler = ok(arena.sampler(false));
    struct Case {
        Result<TypeHandle, std::string> result;
        const char* message;
    };
    // The order of checks shows in the first two rows: 3 is also below 4, yet it is refused for
    // not being a power of two, while 2 passes that check and fails the minimum. The rows can
    // share the name E because a refused struct must not leave its name taken. The oversized array
    // would need 4294967295 * 4 bytes, far past the limit of 2147483647.
    const std::vector<Case> cases = {
        {arena.structure("E", {{"a", f, {}, 3u, {}}}), "@align of a must be a power of two"},
        {arena.structure("E", {{"a", f, {}, 2u, {}}}), "@align of a must be at least 4"},
        {arena.structure("E", {{"a", f, {}, {}, 2u}}), "@size of a must be at least 4"},
        {arena.structure("E", {{"a", rt, {}, {}, {}}, {"b", f, {}, {}, {}}}),
         "runtime-sized array a must be the last member of E"},
        {arena.structure("E", {{"s", sampler, {}, {}, {}}}), "member s of E has no fixed size"},
        {arena.structure("E", {}), "structure E has no members"},
        {arena.array(f, 0u), "array count must be greater than 0"},
        {arena.array(rt, 2u), "array element array<f32> has no fixed size"},
        {arena.array(f, 0xFFFFFFFFu), "array of f32 is larger than 2147483647 bytes"},
        {arena.vector(kF32, 5), "a vector has 2, 3 or 4 components"},
        {arena.matrix(kI32, 2, 2), "a matrix of i32 is not a WGSL type"},
        {arena.atomic(kF32), "atomic<f32> is not a WGSL type"},
    };
    for (const Case& c : cases) {
        // Stops before error() is read from a result that holds a handle instead.
        ASSERT_FALSE(c.result.ok()) << c.message;
        EXPECT_EQ(c.result.error(), c.message);
    }
    // Huge members summed past the limit are refused, not wrapped.
    const TypeHandle big = ok(arena.array(f, 0x1FFFFFFFu));
    // 0x1FFFFFFF elements of 4 bytes are 2147483644 bytes, just within the limit, so big itself is
    // accepted. Two of them make 4294967288, so the sum has to be checked as well as each member.
    const auto huge = arena.structure("H", {{"a", big, {}, {}, {}}, {"b", big, {}, {}, {}}});
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), "structure H is larger than 2147483647 bytes");
    // Structures are nominal: a second, different declaration of a name is refused.
    ok(arena.structure("N", {{"a", f, {}, {}, {}}}));
    // Same name as the struct just accepted, but with one member more.
    const auto twice = arena.structure("N", {{"a", f, {}, {}, {}}, {"b", f, {}, {}, {}}});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "structure N is declared twice");
}

}  // namespace
}  // namespace qv::shader_check::wgsl

namespace qv::shader_check::wgsl {
namespace {

// Lowering holds a type while it asks the arena for more (a texture's type
// while its level argument becomes u32): a type stays where it is as the
// arena grows.
TEST(IrTypeArena, TypesStayInPlaceWhileTheArenaGrows) {
    TypeArena arena;
    const TypeHandle image = *arena.image(ImageInfo{});
    // A raw pointer into the arena, kept across all the insertions below. It would dangle if the
    // types lived in storage that moves when it grows, as the elements of a std::vector do.
    const Type* held = &arena[image];
    // Three lane counts times four scalars give 12 vectors, and each gets 64 arrays of different
    // length: with the image, 1 + 12 + 768 = 781 types. Asking for the vector again in the inner
    // loop adds nothing, because it is found by deduplication.
    for (std::uint8_t lanes = 2; lanes <= 4; ++lanes)
        for (const Scalar s : {kF32, kI32, kU32, kBool}) {
            ASSERT_TRUE(arena.vector(s, lanes).ok());
            for (std::uint32_t count = 1; count <= 64; ++count) ASSERT_TRUE(arena.array(*arena.vector(s, lanes), count).ok());
        }
    // Makes sure that the arena really grew; if these requests were merged into a few types, the
    // address check below would prove little.
    ASSERT_GT(arena.size(), 700u);
    // Compares the addresses first, then reads through the old pointer to see that the type behind
    // it is still the image.
    EXPECT_EQ(&arena[image], held);
    EXPECT_EQ(held->kind, TypeKind::Image);
}

}  // namespace
}  // namespace qv::shader_check::wgsl
