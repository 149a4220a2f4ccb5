// The poster inputs a Python-driven capture records, and the certificate
// signature.
#include "repro/certificate/poster_inputs.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "repro/certificate/capture.hpp"
#include "repro/certificate/signing.hpp"

namespace qv::repro::certificate {
namespace {

// A valid set of inputs that the refusal cases change one copy at a time, so a refusal comes from
// the changed member and not from the baseline. Columns come before rows: 4 and 3 are recorded as
// "4x3".
PosterInputs poster() {
    return {.camera_model = "pinhole",
            .albedo_map_sha256 = "none",
            .albedo_sampling = "bilinear",
            .full_width = 4096,
            .full_height = 2048,
            .tile_columns = 4,
            .tile_rows = 3};
}

TEST(PosterInputs, AreRecordedIntoTheOpenCapture) {
    // The record call below takes no capture argument; it writes into the one that is open, so
    // this line has to come first.
    auto capture = begin_render_capture_with_resources("poster");
    ASSERT_TRUE(record_poster_inputs(poster()).ok());
    set_capture_uses_gpu(false);
    const std::string json = std::move(capture).finish().value();
    // The search text is one unbroken run, so it pins the alphabetical key order as well as the
    // values. Numbers appear as strings, and sensor_rect is recorded although poster() leaves it
    // unset.
    EXPECT_NE(json.find("\"inputs\":{\"albedo_map_sha256\":\"none\",\"albedo_sampling\":\"bilinear\","
                        "\"camera_model\":\"pinhole\",\"poster_full_height\":\"2048\",\"poster_full_width\":\"4096\","
                        "\"poster_tile_layout\":\"4x3\",\"sensor_rect\":\"0,0,1,1\"}"),
              std::string::npos)
        << json;
}

TEST(PosterInputs, RefusalsComeInTheirOrder) {
    // Each call starts from a fresh poster() and returns the outcome of recording it, so one
    // case's fault can't reach the next. No capture is opened in this test.
    auto with = [](auto change) {
        PosterInputs inputs = poster();
        change(inputs);
        return record_poster_inputs(inputs);
    };
    struct Case {
        Result<void> outcome;
        const char* message;
    };
    // The first case carries two faults, and its message shows that camera_model is checked before
    // the grid. The hash of 64 'A' has the right length and fails on letter case alone.
    const Case cases[] = {
        {with([](PosterInputs& p) { p.camera_model = "fisheye"; p.tile_rows = 0; }), "invalid camera_model"},
        {with([](PosterInputs& p) { p.albedo_sampling = "cubic"; }), "invalid albedo_sampling"},
        {with([](PosterInputs& p) { p.albedo_map_sha256 = std::string(64, 'A'); }),
         "albedo_map_sha256 must be 'none' or 64 lowercase hex"},
        {with([](PosterInputs& p) { p.full_height = 0; }), "poster dimensions and grid must be nonzero"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.outcome.ok()) << c.message;
        EXPECT_EQ(c.outcome.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(c.outcome.error().message(), c.message);
    }
}

TEST(CertificateSigning, TheKeyDependsOnTheSeedAndLengthsAreCheckedSeedFirst) {
    // The short seed and the long digest are each one byte off the required 32.
    const std::vector<std::uint8_t> zeros(32), ones(32, 1), short_seed(31), long_digest(33);
    const SignedDigest first = sign_certificate_digest(zeros, zeros).value();
    EXPECT_EQ(first.public_key_hex, "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29");
    EXPECT_EQ(first.signature_hex.size(), 128u);
    // Only the digest, the second argument, changes here: the public key must stay and the
    // signature must not.
    const SignedDigest other = sign_certificate_digest(zeros, ones).value();
    EXPECT_EQ(other.public_key_hex, first.public_key_hex);
    EXPECT_NE(other.signature_hex, first.signature_hex);
    // Both arguments have a wrong length, so the message shows which is checked first.
    EXPECT_EQ(sign_certificate_digest(short_seed, long_digest).error().message(),
              "certificate signing seed must contain exactly 32 bytes");
    EXPECT_EQ(sign_certificate_digest(zeros, long_digest).error().display(),
              "Render error: certificate payload digest must contain exactly 32 bytes");
}

}  // namespace
}  // namespace qv::repro::certificate
