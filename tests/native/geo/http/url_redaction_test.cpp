#include "geo/http/url_redaction.hpp"

#include <gtest/gtest.h>

namespace qv::geo::http {
namespace {

TEST(UrlRedaction, HidesUserInformationQueryAndFragment) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://host.example/dem.tif", "https://host.example/dem.tif"},
        {"https://user:secret@host.example:8443/a/dem.tif",
         "https://<redacted>@host.example:8443/a/dem.tif"},
        {"https://host.example/dem.tif?X-Amz-Signature=abc&t=1", "https://host.example/dem.tif?<redacted>"},
        {"http://u:p@h?sig=1", "http://<redacted>@h?<redacted>"},
        {"http://h/a#token=1", "http://h/a#<redacted>"},
        {"http://h/a@b", "http://h/a@b"},
        {"not a url?secret", "not a url?<redacted>"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(redact_url(url), shown) << url;
}

TEST(UrlRedaction, SchemeIsLowerCasedAndMissingWithoutSeparator) {
    EXPECT_EQ(url_scheme("HTTPS://h/x"), "https");
    EXPECT_EQ(url_scheme("file:///etc/passwd"), "file");
    EXPECT_EQ(url_scheme("/local/path.tif"), "");
    EXPECT_EQ(url_scheme("://h"), "");
    EXPECT_EQ(url_scheme("1http://h"), "");
}

}  // namespace
}  // namespace qv::geo::http
