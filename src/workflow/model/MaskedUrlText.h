#pragma once

// A URL as the program shows, keeps and exports it: a password typed into it (as in
// "https://user:password@host/") is a credential, so wherever a workflow's URL appears outside
// its own editing field it is masked.

#include <QString>

namespace ostrel {

// The eight bullets a masked credential shows as.
const QString& maskedCredentialText();

// `url` exactly as given, except the password of what a person reads as its authority (after
// the scheme and its slashes, however mistyped: "https:/", "https:\\", or no scheme at all): the
// text between the first ":" of the user information and the last "@" before the path, query or
// fragment, which becomes eight bullets. Where a text could hold a password the mask errs on
// hiding it: a password holding a "/", "?" or "#" typed raw ends the authority early, so
// - after "@host", one "/" and a run with no "/" up to another "@" is taken for more of the
//   password ("https://u:a@b/c@h/" shows "https://u:••••••••@h/");
// - with no "@" before the path, a ":" after the host followed by what is no port starts a
//   password that goes on to the last "@" of the text; followed by digits or nothing, one "/"
//   and a run with no "/" up to an "@" ("https://dave:12/34xyz@host/").
// A text with no such password (no "@", no ":" before it, a port followed by a path, or an
// empty password) is returned unchanged. Variable references are masked like any text. Every
// place that shows a workflow's URL masks it with this.
QString maskedUrlText(const QString& url);

} // namespace ostrel
