/*
 * Pins how cache keys are derived, written and checked. Leaf and pass keys are compared with
 * SHA-256 digests of messages that the tests frame by hand, so a change in the order, naming or
 * length encoding of the hashed segments shows up as a different key. pass_key also returns the
 * material behind its key; later tests rebuild the key from that material, alter it to see it
 * refused, and carry it through JSON and back. Key parsing, key order and hex decoding are tested
 * between these, and the small helpers at the top build the expected values for all of it.
 */
#include "repro/render_cache/key.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "repro/render_cache/records_json.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::repro::render_cache {
namespace {

// The whole framed message built at once, independently of SegmentHasher.
std::string framed(const std::vector<std::pair<std::string, std::string>>& segments) {
    std::string message;
    auto length = [&](std::uint64_t n) {
        // Eight bytes, lowest first: a length of 6 becomes 06 followed by seven zero bytes. The
        // lengths keep segment boundaries in the hash; without them "ab" then "c" would give the
        // same bytes as "a" then "bc".
        for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(n >> (8 * i)));
    };
    for (const auto& [name, data] : segments) {
        length(name.size());
        message += name;
        length(data.size());
        message += data;
    }
    return message;
}

std::string digest_bytes(std::string_view data) {
    const auto d = foundation::crypto::sha256(data);
    return std::string(d.begin(), d.end());
}

// The 32 bytes themselves, which is the form a key takes inside a hashed message, not its 64 hex
// digits.
std::string raw(const PassKey& key) { return std::string(key.bytes().begin(), key.bytes().end()); }

// A recognisable key with all 32 bytes equal to `fill`, so that keys built this way sort by their
// fill byte.
PassKey key_of(char fill) {
    PassKey::Digest d;
    d.fill(static_cast<std::uint8_t>(fill));
    return PassKey(d);
}

TEST(LeafKey, HashesTheFramedDomainAndContent) {
    const std::string message = framed({{"domain", "quarvex.dizuvizuz/1/leaf"}, {"content", "abc"}});
    // Four 8-byte lengths make 32, the names "domain" and "content" add 6 and 7, the domain text
    // 24 and "abc" 3, which gives 72. This checks the helper itself before its digest is trusted.
    ASSERT_EQ(message.size(), 72u);
    const PassKey key = leaf_key(bytes_of("abc"));
    EXPECT_EQ(key.to_hex(), foundation::crypto::to_hex(foundation::crypto::sha256(message)));
    // The value the framing above gives for "abc".
    EXPECT_EQ(key.to_hex(), "d8342aba66aaa906a894b9d9a205a97ee7bed1926e5fc77a5f079220ef713b0b");
}

// The message ends with the name "content" and eight zero bytes. A hasher that skipped empty
// segments would derive another key.
TEST(LeafKey, EmptyContentStillFeedsItsZeroLength) {
    const std::string message = framed({{"domain", "quarvex.dizuvizuz/1/leaf"}, {"content", ""}});
    EXPECT_EQ(leaf_key({}).to_hex(), foundation::crypto::to_hex(foundation::crypto::sha256(message)));
}

TEST(PassKeyDerivation, FeedsTheSegmentsInOrderWithSortedInputs) {
    const std::string pipeline = "pipeline-bytes";
    // The length is given because the second byte is zero: built from the literal alone, the
    // string would stop after one byte.
    const std::string uniforms("\x01\x00\x02", 3);
    const std::string capability = R"({"backend":"vulkan"})";
    const std::string engine = R"({"module_version":"x"})";
    // Out of order on purpose, with "ab" bound twice and its larger key first, so that both the
    // sort by binding and the tie-break by key have work to do.
    const std::vector<InputKey> inputs{{"ab", key_of('\x02')}, {"a", key_of('\x09')}, {"ab", key_of('\x01')}};

    const auto derived = pass_key("terrain.forward", bytes_of(pipeline), bytes_of(uniforms), inputs,
                                  bytes_of(capability), bytes_of(engine));

    // "a" sorts before its extension "ab"; equal bindings order by key.
    const std::string message = framed({{"domain", "quarvex.dizuvizuz/1"},
                                        {"label", "terrain.forward"},
                                        {"pipeline_descriptor_hash", digest_bytes(pipeline)},
                                        {"uniform_bytes", uniforms},
                                        {"input_binding", "a"},
                                        {"input_key", raw(key_of('\x09'))},
                                        {"input_binding", "ab"},
                                        {"input_key", raw(key_of('\x01'))},
                                        {"input_binding", "ab"},
                                        {"input_key", raw(key_of('\x02'))},
                                        {"capability_fingerprint", capability},
                                        {"engine_fingerprint", engine}});
    // The pipeline descriptor enters the message as its raw digest, while the uniforms and both
    // fingerprints enter whole. Each input adds two segments, its binding and then its key.
    EXPECT_EQ(derived.key.to_hex(), foundation::crypto::to_hex(foundation::crypto::sha256(message)));

    // The material holds the full bytes as hex beside their digests, which is what lets a key be
    // rebuilt and checked later. Its inputs are in the sorted order that was hashed, not in the
    // order the caller gave.
    const auto& m = derived.material;
    EXPECT_EQ(m.label, "terrain.forward");
    EXPECT_EQ(raw(m.pipeline_descriptor_hash), digest_bytes(pipeline));
    EXPECT_EQ(m.pipeline_descriptor_hex, foundation::crypto::to_hex(bytes_of(pipeline)));
    EXPECT_EQ(raw(m.uniform_sha256), digest_bytes(uniforms));
    EXPECT_EQ(m.uniform_byte_length, 3u);
    EXPECT_EQ(m.uniform_hex, "010002");
    EXPECT_EQ(m.input_keys, (std::vector<InputKey>{{"a", key_of('\x09')}, {"ab", key_of('\x01')}, {"ab", key_of('\x02')}}));
    EXPECT_EQ(raw(m.capability_fingerprint_sha256), digest_bytes(capability));
    EXPECT_EQ(m.capability_fingerprint_hex, foundation::crypto::to_hex(bytes_of(capability)));
    EXPECT_EQ(raw(m.engine_fingerprint_sha256), digest_bytes(engine));
    EXPECT_EQ(m.engine_fingerprint_hex, foundation::crypto::to_hex(bytes_of(engine)));
}

// An empty input list adds no segment at all, neither a count nor a placeholder. An empty pipeline
// descriptor, in contrast, still contributes the digest of no bytes, and empty uniforms still
// contribute their name and a zero length.
TEST(PassKeyDerivation, WithoutInputsTheCapabilityFollowsTheUniforms) {
    const auto derived = pass_key("p", {}, {}, {}, bytes_of("c"), bytes_of("e"));
    const std::string message = framed({{"domain", "quarvex.dizuvizuz/1"},
                                        {"label", "p"},
                                        {"pipeline_descriptor_hash", digest_bytes("")},
                                        {"uniform_bytes", ""},
                                        {"capability_fingerprint", "c"},
                                        {"engine_fingerprint", "e"}});
    EXPECT_EQ(derived.key.to_hex(), foundation::crypto::to_hex(foundation::crypto::sha256(message)));
    EXPECT_TRUE(derived.material.input_keys.empty());
    EXPECT_EQ(derived.material.uniform_byte_length, 0u);
    EXPECT_EQ(derived.material.uniform_hex, "");
}

TEST(PassKeyDerivation, InputOrderDoesNotMatterButDuplicatesDo) {
    const InputKey a{"height", key_of('\x01')};
    const InputKey b{"shadow", key_of('\x02')};
    // Everything but the inputs is fixed, so any difference between the keys comes from them.
    auto derive = [](std::vector<InputKey> inputs) { return pass_key("p", {}, {}, inputs, {}, {}); };
    const auto forward = derive({a, b});
    const auto backward = derive({b, a});
    EXPECT_EQ(forward.key, backward.key);
    EXPECT_EQ(forward.material, backward.material);
    // Sorting gives height, height, shadow: the repeated input is kept and hashed twice, not
    // merged.
    const auto doubled = derive({a, b, a});
    EXPECT_NE(doubled.key, forward.key);
    EXPECT_EQ(doubled.material.input_keys.size(), 3u);
}

struct KeyTextCase {
    std::string name;
    std::string text;
    std::string error;  // empty: parses
};

void PrintTo(const KeyTextCase& c, std::ostream* out) { *out << c.name; }

class KeyText : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(KeyText, ParsesOrNamesTheFault) {
    const auto parsed = PassKey::from_hex(GetParam().text);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(parsed.ok()) << parsed.error().full_text();
    } else {
        ASSERT_FALSE(parsed.ok());
        // Text handed in by a caller is an invalid argument. The same fault found in a stored
        // record is reported as invalid data, as the MaterialJson tests below check.
        EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(parsed.error().message(), GetParam().error);
    }
}

const std::string kHex64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Also expected further down, where a stored record holds a key that is too short.
const std::string kLength = "DIZUVIZUZ key must contain exactly 64 hexadecimal characters";
const std::string kDigits = "DIZUVIZUZ key contains non-hexadecimal characters";

// Length is checked before digits, and in bytes. "sign" and "blank" keep 64 bytes so that they
// reach the digit check, where a lenient number parser might let them through. "non_ascii" has 64
// bytes but 63 characters, so counting characters would report the wrong fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyText,
    ::testing::Values(KeyTextCase{"lower", kHex64, ""}, KeyTextCase{"upper", "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", ""},
                      KeyTextCase{"short63", kHex64.substr(0, 63), kLength}, KeyTextCase{"long65", kHex64 + "0", kLength},
                      KeyTextCase{"empty", "", kLength}, KeyTextCase{"g", "g" + kHex64.substr(1), kDigits},
                      KeyTextCase{"sign", "+" + kHex64.substr(1), kDigits},
                      KeyTextCase{"blank", kHex64.substr(0, 63) + " ", kDigits},
                      // 64 bytes of which two form one non-ASCII character.
                      KeyTextCase{"non_ascii", "\xc3\xa9" + kHex64.substr(2), kDigits}),
    [](const auto& info) { return info.param.name; });

TEST(KeyText, UpperCaseParsesToTheSameKeyWrittenInLowerCase) {
    const auto upper = PassKey::from_hex("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    const auto lower = PassKey::from_hex(kHex64);
    ASSERT_TRUE(upper.ok() && lower.ok());
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(upper->to_hex(), kHex64);
    EXPECT_EQ(upper->bytes()[0], 0x00);
    // Byte 10 comes from digits 20 and 21, "AA" in the upper-case text, so it shows that letters
    // are decoded by value.
    EXPECT_EQ(upper->bytes()[10], 0xaa);
}

TEST(KeyOrder, IsBytewiseWithTheFirstByteMostSignificant) {
    PassKey::Digest a{}, b{};
    a[0] = 0x01;
    b[0] = 0x00;
    // A large last byte must not outweigh the smaller first one; a comparison that began at the
    // end would put b after a.
    b[31] = 0xff;
    EXPECT_LT(PassKey(b), PassKey(a));
    a[0] = 0x80;  // unsigned: 0x80 comes after 0x7f
    b[0] = 0x7f;
    EXPECT_LT(PassKey(b), PassKey(a));
}

TEST(DecodeHex, TakesPairsOfEitherCase) {
    // Empty text is a valid, empty result, whereas an odd length or a character that is not a hex
    // digit gives no value.
    EXPECT_EQ(decode_hex(""), Bytes{});
    EXPECT_EQ(decode_hex("aBff00"), (Bytes{0xab, 0xff, 0x00}));
    EXPECT_FALSE(decode_hex("abc"));
    EXPECT_FALSE(decode_hex("zz"));
}

// One change to a fresh copy of sample_material, made so that the members no longer agree with
// each other or are no longer in the form pass_key writes.
struct Mutation {
    std::string name;
    std::function<void(PassKeyMaterial&)> apply;
};

void PrintTo(const Mutation& m, std::ostream* out) { *out << m.name; }

// The mutations below rely on these exact values: the hex members are "abcd" for the pipeline,
// "0102" for the uniforms, "ef" and "42" for the fingerprints, and the inputs come back sorted as
// a, b. Change them together.
PassKeyMaterial sample_material() {
    const std::vector<InputKey> inputs{{"b", key_of('\x05')}, {"a", key_of('\x06')}};
    return pass_key("pass", bytes_of("\xab\xcd"), bytes_of("\x01\x02"), inputs, bytes_of("\xef"), bytes_of("\x42"))
        .material;
}

TEST(Reconstruct, DerivesTheSameKeyFromTheReturnedMaterial) {
    const std::vector<InputKey> inputs{{"b", key_of('\x05')}, {"a", key_of('\x06')}};
    const auto derived =
        pass_key("pass", bytes_of("\xab\xcd"), bytes_of("\x01\x02"), inputs, bytes_of("\xef"), bytes_of("\x42"));
    // Only the material goes in, so it has to hold everything the key depends on.
    const auto again = reconstruct_pass_key(derived.material);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, derived.key);
    // The label is hashed as given: another label derives another key.
    auto relabelled = derived.material;
    relabelled.label = "other";
    const auto other = reconstruct_pass_key(relabelled);
    ASSERT_TRUE(other);
    EXPECT_NE(*other, derived.key);
}

class ReconstructRefuses : public ::testing::TestWithParam<Mutation> {};

// The label is not among the cases, because no other member depends on it: changing it gives a
// different key, not a refusal.
TEST_P(ReconstructRefuses, AnyAlteredMember) {
    PassKeyMaterial m = sample_material();
    GetParam().apply(m);
    EXPECT_FALSE(reconstruct_pass_key(m));
}

// The digit cases break the match with the stored digest: "0102" becomes "0302", for instance. The
// case changes decode to the same bytes and so still match; they are refused because only
// lower-case hex counts as the written form. A length of 3 contradicts the two uniform bytes, and
// the swap puts b before a.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReconstructRefuses,
    ::testing::Values(
        Mutation{"pipeline_hex_digit", [](PassKeyMaterial& m) { m.pipeline_descriptor_hex[0] = 'b'; }},
        Mutation{"pipeline_hex_case", [](PassKeyMaterial& m) { m.pipeline_descriptor_hex[0] = 'A'; }},
        Mutation{"uniform_hex_digit", [](PassKeyMaterial& m) { m.uniform_hex[1] = '3'; }},
        Mutation{"capability_hex_case", [](PassKeyMaterial& m) { m.capability_fingerprint_hex = "EF"; }},
        Mutation{"engine_hex_digit", [](PassKeyMaterial& m) { m.engine_fingerprint_hex = "43"; }},
        Mutation{"uniform_length", [](PassKeyMaterial& m) { m.uniform_byte_length = 3; }},
        Mutation{"inputs_out_of_order", [](PassKeyMaterial& m) { std::swap(m.input_keys[0], m.input_keys[1]); }},
        Mutation{"odd_length_hex", [](PassKeyMaterial& m) { m.uniform_hex = "010"; }},
        Mutation{"non_hex", [](PassKeyMaterial& m) { m.engine_fingerprint_hex = "4g"; }},
        Mutation{"pipeline_digest", [](PassKeyMaterial& m) { m.pipeline_descriptor_hash = key_of('\x00'); }}),
    [](const auto& info) { return info.param.name; });

TEST(MaterialJson, WritesTheMembersInDeclarationOrderAndReadsThemBack) {
    const PassKeyMaterial m = pass_key("p", {}, bytes_of("\x07"), std::vector<InputKey>{{"in", key_of('\x11')}}, {}, {}).material;
    // The pipeline and both fingerprints are empty here, so their three digest members share this
    // value.
    const std::string empty_digest = foundation::crypto::to_hex(foundation::crypto::sha256(""));
    const std::string text = to_json(m);
    // Compared as exact text, so member order, the absence of spaces and the number form of the
    // length are all fixed.
    EXPECT_EQ(text, R"({"label":"p","pipeline_descriptor_hash":")" + empty_digest +
                        R"(","pipeline_descriptor_hex":"","uniform_sha256":")" + m.uniform_sha256.to_hex() +
                        R"(","uniform_byte_length":1,"uniform_hex":"07","input_keys":[{"binding":"in","key":")" +
                        key_of('\x11').to_hex() + R"("}],"capability_fingerprint_sha256":")" + empty_digest +
                        R"(","capability_fingerprint_hex":"","engine_fingerprint_sha256":")" + empty_digest +
                        R"(","engine_fingerprint_hex":""})");
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok());
    auto back = material_from_json(*parsed);
    ASSERT_TRUE(back.ok()) << back.error().full_text();
    EXPECT_EQ(*back, m);
}

TEST(MaterialJson, AcceptsAnyOrderAndUnknownMembers) {
    const PassKeyMaterial m = sample_material();
    auto value = json::parse(to_json(m));
    ASSERT_TRUE(value.ok());
    json::Value shuffled = json::Value::object();
    shuffled["extra"] = 1;
    // Members are added from last to first, after one that the reader does not know; neither may
    // change the material that is read.
    for (auto it = value->rbegin(); it != value->rend(); ++it) shuffled[it.key()] = it.value();
    auto back = material_from_json(shuffled);
    ASSERT_TRUE(back.ok()) << back.error().full_text();
    EXPECT_EQ(*back, m);
}

TEST(MaterialJson, RefusesMissingRepeatedOrMistypedMembers) {
    auto value = json::parse(to_json(sample_material()));
    ASSERT_TRUE(value.ok());

    // Each fault goes into its own copy of a valid record, so that one refusal cannot hide
    // another.
    json::Value missing = *value;
    missing.erase("uniform_hex");
    auto no_member = material_from_json(missing);
    ASSERT_FALSE(no_member.ok());
    EXPECT_EQ(no_member.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(no_member.error().full_text(), "missing field `uniform_hex` in struct PassKeyMaterial");

    json::Value signed_length = *value;
    // Must be refused, not wrapped round to a huge unsigned length.
    signed_length["uniform_byte_length"] = -1;
    EXPECT_FALSE(material_from_json(signed_length).ok());

    json::Value bad_input = *value;
    bad_input["input_keys"][0].erase("binding");
    auto no_binding = material_from_json(bad_input);
    ASSERT_FALSE(no_binding.ok());
    // The nested record's fault is kept as the cause of the member's.
    EXPECT_EQ(no_binding.error().kind(), ErrorKind::InvalidData);
    // message() gives this level's text alone, so the nested fault is looked up through cause();
    // full_text() joins the two with a colon, as the short key below shows.
    EXPECT_EQ(no_binding.error().message(), "invalid value for field `input_keys` in struct PassKeyMaterial");
    ASSERT_NE(no_binding.error().cause(), nullptr);
    EXPECT_EQ(no_binding.error().cause()->message(), "missing field `binding` in struct InputKey");

    json::Value bad_key = *value;
    bad_key["uniform_sha256"] = "abc";
    auto short_key = material_from_json(bad_key);
    ASSERT_FALSE(short_key.ok());
    EXPECT_EQ(short_key.error().kind(), ErrorKind::InvalidData) << "stored bytes, not a caller's value";
    EXPECT_EQ(short_key.error().full_text(),
              "invalid value for field `uniform_sha256` in struct PassKeyMaterial: " + kLength);

    const std::string text = to_json(sample_material());
    // Cuts off the closing brace and appends a second label. This is done on the text because a
    // parsed object holds one value for a name, and the refusal comes from json::parse, before
    // material_from_json could pick either "pass" or "again".
    const std::string repeated = text.substr(0, text.size() - 1) + R"(,"label":"again"})";
    auto twice = json::parse(repeated);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(twice.error().message(), "duplicate field `label`");
}

}  // namespace
}  // namespace qv::repro::render_cache
