// The page's script and style sheet, built into korvu-web and served as
// routes of their own: the page's Content-Security-Policy allows scripts and
// styles from the server itself only, never inline.
#pragma once

namespace korvu {

extern const char PageScript[];
extern const char PageStyle[];
// The page's icon (SVG), so that a browser finds one and logs no error.
extern const char PageIcon[];

// The policy of every response: nothing but the server's own script, style
// and event stream; no inline script, no frames, no forms, no plugins.
inline constexpr char ContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace korvu
