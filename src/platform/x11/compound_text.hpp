#pragma once
// COMPOUND_TEXT, the ISO 2022 form of X text properties that Xlib writes for
// a title it can't put into a STRING (xterm's WM_NAME, for instance).
#include <string>
#include <string_view>

namespace dayweave {

// The text of a COMPOUND_TEXT value as UTF-8. Starts with ASCII on the left
// and ISO 8859-1 on the right half and follows the designations: the
// ISO 8859 right halves, JIS X 0201, GB 2312, JIS X 0208 and KS C 5601,
// UTF-8 between ESC % G and ESC % @, and extended segments of the encodings
// Xlib names (koi8-r, big5-0, iso8859-N ...). Direction marks are dropped.
// Whatever can't be read (a broken or cut-off sequence, a character of an
// unknown set, a control other than tab and newline, NUL) becomes U+FFFD and
// the rest is kept. Needs no locale and no X connection.
std::string compound_text_to_utf8(std::string_view bytes);

}  // namespace dayweave
