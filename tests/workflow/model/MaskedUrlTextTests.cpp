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
        // What a person reads as the authority, the scheme mistyped or left out.
        {"user:pw@host", "user:" + hidden + "@host"},
        {"u:pw@host/x", "u:" + hidden + "@host/x"},
        {"https:/u:pw@host/", "https:/u:" + hidden + "@host/"},
        {"https:\\\\u:pw@host\\x", "https:\\\\u:" + hidden + "@host\\x"},
        {"https:///u:pw@host", "https:///u:" + hidden + "@host"},
        {"${scheme}://u:pw@host", "${scheme}://u:" + hidden + "@host"},
        {"  https://u:pw@host", "  https://u:" + hidden + "@host"},
        // A password of digits or nothing before a raw "/", and one going on past "@" and "/".
        {"https://dave:12/34xyz@host/w", "https://dave:" + hidden + "@host/w"},
        {"https://eve:/abc@h/", "https://eve:" + hidden + "@h/"},
        {"https://u:a@b/c@h/", "https://u:" + hidden + "@h/"},
        {"https://u:pw@host/users/@alice", "https://u:" + hidden + "@host/users/@alice"},
        {"https://u:pw@host/@alice", "https://u:" + hidden + "@host/@alice"},
        // A password holding what ends an authority: the text up to the last "@" is masked.
        {"https://bob:pa/ss99@host/x", "https://bob:" + hidden + "@host/x"},
        {"https://bob:pa?ss#99@host", "https://bob:" + hidden + "@host"},
        {"https://bob:pa/s@s99@host/x", "https://bob:" + hidden + "@host/x"},
        {"https://bob:pa/ss99", "https://bob:pa/ss99"}, // no "@": nothing reads as a password
        // A port, then a path or query with an "@" of its own: no password.
        {"https://host:8443/users/@alice?to=a@b.example", "https://host:8443/users/@alice?to=a@b.example"},
        {"https://host:/@alice", "https://host:/@alice"},
        {"https://host:${port}/@alice", "https://host:${port}/@alice"},
        {"https://[::1]:8443/@alice", "https://[::1]:8443/@alice"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(maskedUrlText(QString::fromUtf8(c.url)), c.shown) << c.url;
}

} // namespace
