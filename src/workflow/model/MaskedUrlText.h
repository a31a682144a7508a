#pragma once

// A URL as the program shows, keeps and exports it: a password typed into it (as in
// "https://user:password@host/") is a credential, so wherever a workflow's URL appears outside
// its own editing field it is masked.

#include <QString>

namespace ostrel {

// The eight bullets a masked credential shows as.
const QString& maskedCredentialText();

// `url` exactly as given, except the password of its authority: the text between the first ":"
// of the user information and the last "@" before the path, query or fragment, which becomes
// eight bullets. A password holding a "/", "?" or "#" typed raw ends the authority early, leaving
// a ":" after the host followed by what is no port: from there to the last "@" of the text is
// masked. A text with no such password (no "://", no "@", no ":" before it, a port after the
// host, or an empty password) is returned unchanged. Variable references are masked like any
// text. Every place that shows a workflow's URL masks it with this.
QString maskedUrlText(const QString& url);

} // namespace ostrel
