#pragma once
// Font files as books carry them, made into the plain OpenType or TrueType
// bytes that fontconfig, FreeType and HarfBuzz read: obfuscated fonts
// (their first bytes mixed with a key made from the book's identifier, so
// that a font copied out of the book is unusable) and WOFF 1.0 wrappers.
#include <string>

namespace platform::html {

// How a book's META-INF/encryption.xml says a font is obfuscated.
enum class font_obfuscation {
    none,
    idpf,  // "http://www.idpf.org/2008/embedding": SHA-1 of the identifier, 1040 bytes
    adobe, // "http://ns.adobe.com/pdf/enc#RC": the identifier's UUID, 1024 bytes
};

// The obfuscation an EncryptionMethod algorithm names; `none` for any other
// algorithm (real encryption, which no font loader can undo).
font_obfuscation obfuscation_of_algorithm(const std::string& algorithm);

// Undoes the obfuscation in place with the book's identifier (the package's
// unique identifier; for Adobe's, the identifier holding the UUID). False,
// and the bytes untouched, when the identifier gives no key (an Adobe
// identifier without 32 hex digits).
[[nodiscard]] bool deobfuscate_font(std::string& bytes, font_obfuscation how,
                                    const std::string& identifier);

// True when the bytes begin as an OpenType, TrueType or font collection
// file does.
bool is_sfnt(const std::string& bytes);
// True when the bytes begin as a WOFF 1.0 file does.
bool is_woff(const std::string& bytes);

// The OpenType/TrueType file a WOFF 1.0 file wraps; false when the file is
// malformed (tables outside the file, sizes that disagree, data that does
// not inflate).
[[nodiscard]] bool woff_to_sfnt(const std::string& woff, std::string& sfnt);

} // namespace platform::html
