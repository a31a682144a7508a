#include "workflow/model/MaskedUrlText.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

TEST(MaskedUrlText, OnlyThePasswordOfTheAuthorityIsMasked) {
    const QString hidden = maskedCredentialText();
    ASSERT_EQ(hidden, QString::fromUtf8("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"));
    const struct {
        const char* url;
        QString shown;
    } cases[] = {
        {"https://user:hunter2@api.example.com/v1?q=1", "https://user:" + hidden + "@api.example.com/v1?q=1"},
        {"https://:hunter2@host", "https://:" + hidden + "@host"},
        {"https://user:p%40ss@host/", "https://user:" + hidden + "@host/"},
        {"https://user:pa@ss@host/x", "https://user:" + hidden + "@host/x"}, // "@" inside the password
        {"https://user:pa:ss@host:8443/x", "https://user:" + hidden + "@host:8443/x"},
        {"https://user:${secret}@host/${path}", "https://user:" + hidden + "@host/${path}"},
        {"HTTPS://u:pw@h#frag@x", "HTTPS://u:" + hidden + "@h#frag@x"},
        {"https://user@host/a:b@c", "https://user@host/a:b@c"}, // no password; "@" in the path
        {"https://host:8443/path", "https://host:8443/path"},
        {"https://user:@host", "https://user:@host"}, // an empty password hides nothing
        {"https://host/?next=https://u:p@x", "https://host/?next=https://u:p@x"},
        {"user:pw@host", "user:pw@host"}, // no authority
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(maskedUrlText(QString::fromUtf8(c.url)), c.shown) << c.url;
}

} // namespace
