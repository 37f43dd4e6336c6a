/*
 * Turns page text, from a file or from memory, into the HTML and base URL that a page is loaded
 * with. Both constructors pass through text_, which writes the position markers if asked and then
 * the head block into html. A file's line ends are folded before that pass; text given in memory
 * is taken as it comes. The passes keep no state between calls.
 */
#include "layout/web/temp_file.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/line_ends.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pui {

namespace {

const char* const marker_attribute = " tag_posxx=\"";

const char* const meta_block = "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=9\" />"
                               "<meta http-equiv=\"content-type\" content=\"charset=UTF-8\" />";

// The cast keeps bytes above 127, as in UTF-8 text, from reaching isalnum as negative values,
// which is undefined behaviour.
bool letter_or_digit_(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Inserts `block` after the end of the tag that starts at `tag`: after the
// first '>' at or after it, unless there is none or it is the last byte.
void insert_after_tag_(std::string& html, std::string::size_type tag, const std::string& block) {
    const std::string::size_type end = html.find('>', tag);
    if (end == std::string::npos || end + 1 >= html.size())
        return;
    html.insert(end + 1, block);
}

// Markers come first: the meta tags added afterwards are start tags too and would otherwise get
// markers of their own.
void text_(temp_file& f, const std::string& text, bool markers) {
    f.html = markers ? add_tag_positions(text) : text;
    add_head_block(f.html);
}

} // namespace

std::string file_path_of_url(const std::string& url) {
    std::string path = url_unescape(url.substr(5));
    const std::string::size_type start = path.find_first_not_of("\\/");
    return "/" + (start == std::string::npos ? std::string() : path.substr(start));
}

// One pass with a small state machine; only bytes met in in_text, other than '<', raise n.
// "ab<p>c</p><br/>" becomes "ab<p tag_posxx="2">c</p><br tag_posxx="3"/>". An entity or a
// multi-byte character counts as its bytes.
std::string add_tag_positions(const std::string& text) {
    enum { in_text, in_start_tag, in_end_tag, in_other } state = in_text;
    std::string out;
    out.reserve(text.size());
    long long n = 0; // text bytes seen so far
    const std::string::size_type size = text.size();
    for (std::string::size_type i = 0; i < size; ++i) {
        const char c = text[i];
        switch (state) {
        case in_text:
            out += c;
            if (c != '<') {
                ++n;
            } else if (i + 1 >= size) {
                state = in_other;
            } else if (text[i + 1] == '/') {
                out += text[++i];
                state = in_end_tag;
            } else if (letter_or_digit_(text[i + 1])) {
                state = in_start_tag;
            } else {
                state = in_other;
            }
            break;
        case in_start_tag:
            // In "<br/>" the marker goes before the slash, which is then written back, with the
            // '>' skipped in the input. A slash elsewhere in the tag is copied.
            if (c == '>' || (c == '/' && i + 1 < size && text[i + 1] == '>')) {
                out += marker_attribute;
                out += std::to_string(n);
                out += '"';
                if (c == '/') {
                    out += '/';
                    ++i;
                }
                out += '>';
                state = in_text;
            } else {
                out += c;
            }
            break;
        case in_end_tag:
        case in_other:
            out += c;
            if (c == '>')
                state = in_text;
            break;
        }
    }
    return out;
}

void add_head_block(std::string& html) {
    const std::string m = meta_block;
    const std::string h = "<head>" + m + "</head>";
    const std::string::size_type body = html.find("<body");
    if (body != std::string::npos) {
        const std::string::size_type head = html.find("<head");
        if (head != std::string::npos && head < body) {
            insert_after_tag_(html, head, m);
            return;
        }
    }
    // Text without "<html" stays as it is.
    const std::string::size_type root = html.find("<html");
    if (root != std::string::npos)
        insert_after_tag_(html, root, h);
}

temp_file::temp_file(const std::string& file_path, bool markers) {
    std::error_code folder;
    std::ifstream in(file_path, std::ios::binary);
    // A directory can open as a stream on some platforms, so it is ruled out separately; the
    // error_code overload reports trouble without throwing.
    if (!in || std::filesystem::is_directory(file_path, folder)) {
        log_line line("pui");
        line << "temp_file::temp_file"
             << " error ** " << file_path;
        line.flush_debug();
        throw std::runtime_error("file failed");
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    // The page's position markers count a line end as one byte, whichever
    // way the file ends its lines, so that stored positions stay valid.
    base = file_url_from_path(std::filesystem::path(file_path).parent_path().string()) + "/";
    text_(*this, fold_line_ends(whole.str()), markers);
}

temp_file::temp_file(const std::string& base_, const std::string& text, bool markers)
    : base(base_) {
    text_(*this, text, markers);
}

void temp_file::clear() {
    base.clear();
    html.clear();
}

} // namespace pui
