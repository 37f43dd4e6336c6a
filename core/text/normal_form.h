// Unicode normal forms of UTF-8 text.
#pragma once

#include <string>

// `text` in Normalization Form C, canonical composition: two texts that
// stand for the same characters, one written with precomposed letters ("ü")
// and one with combining marks ("u" and U+0308), come out as the same bytes.
// Text already in that form (all ASCII text is) comes back as it stands, and
// so does text that is not UTF-8 or holds a zero byte, which has no normal
// form to compare in.
std::string to_nfc(const std::string& text);
