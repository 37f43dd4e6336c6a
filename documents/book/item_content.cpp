// Item contents with note marks: the page of a spine item, with every run
// of text a note covers wrapped in a link to that note.
//
// A note remembers where its passage lies as the web page measured it: the
// tag position (the page's tag_posxx attribute: the bytes outside markup
// before an element's start tag) of the elements where the passage starts
// and ends, and a count of characters into each. The count is the page's
// own: a run of white space counts once, and not at all right after a tag;
// an entity counts once; markup counts nothing; UTF-16 units are counted.
#include "documents/book/book.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/html_runs.h"
#include "core/text/line_ends.h"
#include "core/text/picture_page.h"
#include "core/text/utf.h"
#include "core/xml/writer.h"
#include "documents/pager/page_box.h"

#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace vqm::doc {

namespace {

// A kind-1 content: the source is the page text itself.
constexpr std::int32_t text_content = 1;

// The mark's style: inherits everything, so that a marked passage looks as
// it did, without the underline of a link. Every font property is named on
// its own (the "font" shorthand would set the size to its initial value in
// the page host) and outranks whatever the book's style sheets say.
const char* const note_mark_style =
    "font-family:inherit !important;font-size:inherit !important;"
    "font-style:inherit !important;font-variant:inherit !important;"
    "font-weight:inherit !important;letter-spacing:inherit !important;"
    "line-height:inherit !important;text-align:inherit !important;"
    "text-indent:inherit !important;text-transform:inherit !important;"
    "vertical-align:inherit !important;word-spacing:inherit !important;"
    "text-decoration:none;";

// An unsigned decimal as the note files hold it; an empty text reads as 0,
// reading stops at the first other character, and a value beyond 32 bits
// holds at the largest.
std::uint32_t read_unsigned_(const std::string& text) {
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(n);
}

bool is_ascii_alnum_(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The length of the UTF-8 sequence led by `lead`; 0 for a byte that leads
// none.
int sequence_length_(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF5)
        return 4;
    return 0;
}

// The whole file, with the CR of every CR LF dropped (as a file read in
// text mode gives it, so that the byte counts are those the page had);
// false when it cannot be read.
bool read_page_file_(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return false;
    out = fold_line_ends(text.str());
    return true;
}

// The text of the note's value `name`; null when the note has none.
const std::string* value_text_(const hicl::item& note, const char* name) {
    const auto it = note.values.find(name);
    return it == note.values.end() ? nullptr : &hicl::item::value::text(it->second);
}

} // namespace

const char* const book::note_mark_close = "</span>";

std::string book::note_mark_open(const std::string& note_id) {
    // The id comes from a file: escaped, it cannot leave its attribute.
    std::string text_escaped, id;
    jj::xml::escape_text(note_id, text_escaped);
    jj::xml::escape_attribute(text_escaped, id);
    // The link's & is written as a reference: a book's page is XHTML, and
    // a bare & would leave it no longer well-formed, so that it would be
    // read as plain HTML, without the styles of its epub:type attributes.
    return std::string("<span id=\"PUI_href_434738655\" class=\"note_link\" style=\"") +
           note_mark_style + "\" href=\"#event?act_=view_note&amp;id_=" + id + "\">";
}

std::shared_ptr<pui::web_box::content> book::get_item_content(const std::string& item_id) {
    const doc::package::item* item = package.find_item(item_id);
    if (!item)
        return {};
    std::string file_part, start_anchor;
    if (item->is_file)
        std::tie(file_part, start_anchor) = split_url_anchor(item->href);
    std::size_t k = 0;
    while (k < package.spine.size() &&
           !(package.spine[k].linear && package.spine[k].idref == item_id))
        ++k;
    if (k == package.spine.size()) {
        log_error_line("vqm::doc::book::get_item_content", product_prefix);
        return {};
    }
    const std::string end_anchor = applet::spine_end_anchor(package, k);
    const auto cached = contents.find(item_id);
    if (cached != contents.end())
        return cached->second;

    auto content = std::make_shared<pui::web_box::content>();
    content->kind = text_content;
    content->fixed_layout = (item->properties & doc::package::pre_paginated) != 0;
    std::string& text = content->source;
    if (item->is_file) {
        // Kept inside the book: an href that climbs out of it names no file.
        const std::string path = applet::item_file_path(package, file_part);
        // A picture in the reading order is a page holding the picture.
        const bool picture = is_picture_type(item->media_type);
        if (path.empty() || !(picture ? std::ifstream(path, std::ios::binary).is_open()
                                      : read_page_file_(path, text))) {
            log_line line(product_prefix);
            line << "vqm::doc::book::get_item_content"
                 << " unable to open file: " << (path.empty() ? file_part : path);
            line.flush_error();
            return {};
        }
        // A page is named by its own file: a link to a place in it ("#n1")
        // resolves to that file, others to its folder. The page made for a
        // picture is named by the picture's folder, as it is no file of its own.
        if (picture) {
            text = picture_page(file_url_from_path(path));
            const std::size_t slash = path.rfind('/');
            content->base = file_url_from_path(
                slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1));
        } else {
            content->base = file_url_from_path(path);
        }
        content->from_id = start_anchor;
        content->to_id = end_anchor;
    } else {
        content->base = file_url_from_path(package.base_folder + "/");
        text = item->href;
    }
    if (text.empty())
        return content;

    for (const auto& note : notes) {
        const std::string* on = value_text_(*note, "item_id");
        const std::string* tag_start = value_text_(*note, "tag_offset_start");
        const std::string* chars_start = value_text_(*note, "char_cnt_start");
        const std::string* tag_end = value_text_(*note, "tag_offset_end");
        const std::string* chars_end = value_text_(*note, "char_cnt_end");
        if (!on || *on != item_id || !tag_start || !chars_start || !tag_end || !chars_end)
            continue;
        try {
            const tag_table table = build_tag_table(text);
            std::size_t s =
                offset_of(text, read_unsigned_(*chars_start), table, read_unsigned_(*tag_start));
            const std::size_t e =
                offset_of(text, read_unsigned_(*chars_end), table, read_unsigned_(*tag_end));
            s = word_start(s, text);
            wrap_text_runs(text, s, e, note_mark_open(note->id), note_mark_close);
        } catch (const std::exception& error) {
            // The passage lies in text that is not UTF-8: it cannot be
            // found, and the page is shown without this mark.
            log_line line(product_prefix);
            line << "vqm::doc::book::get_item_content: note " << note->id << " of " << item_id
                 << " not marked: " << error.what();
            line.flush_error();
        }
    }
    contents[item_id] = content;
    return content;
}

book::tag_table book::build_tag_table(const std::string& text) {
    enum class scan { text, start_tag, end_tag, other };
    tag_table table;
    std::size_t count = 0;
    scan state = scan::text;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        switch (state) {
        case scan::text:
            if (c != '<') {
                ++count;
                break;
            }
            if (i + 1 < size && text[i + 1] == '/') {
                state = scan::end_tag;
                ++i;
            } else if (i + 1 < size && is_ascii_alnum_(text[i + 1])) {
                state = scan::start_tag;
            } else {
                state = scan::other;
            }
            break;
        case scan::start_tag:
            if (c == '/' && i + 1 < size && text[i + 1] == '>')
                ++i; // the ">" of "/>" ends the tag below
            if (text[i] == '>') {
                state = scan::text;
                if (i + 1 < size)
                    table.push_back({count, i + 1});
            }
            break;
        case scan::end_tag:
        case scan::other:
            if (c == '>')
                state = scan::text;
            break;
        }
    }
    return table;
}

std::size_t book::offset_of(const std::string& text, std::uint32_t n, const tag_table& table,
                            std::uint32_t t) {
    if (table.empty())
        return n;
    std::size_t b = 0;
    std::size_t at = 0;
    while (at < table.size() && table[at].text_count != t)
        ++at;
    if (at < table.size()) {
        b = at == 0 ? 0 : table[at].offset;
    } else {
        at = 0;
        while (at < table.size() && table[at].text_count <= t)
            ++at;
        if (at == table.size())
            b = table.back().offset;
        else
            b = at == 0 ? 0 : table[at - 1].offset;
    }

    enum class walk { text, space, entity, tag };
    walk state = walk::text;
    std::size_t p = b;
    const std::size_t size = text.size();
    // Decoded as far as it is walked: only the text a note covers has to be
    // UTF-8.
    while (n > 0) {
        if (p >= size || text[p] == '\0')
            return b; // the text ends first
        const auto lead = static_cast<unsigned char>(text[p]);
        if (lead >= 0x80) {
            const int length = sequence_length_(lead);
            if (length == 0 || p + length > size ||
                !is_legal_utf8(reinterpret_cast<const unsigned char*>(text.data() + p), length))
                throw std::runtime_error("UTF8 to UTF16 conversion failed");
            // Any other character: one UTF-16 unit, two beyond the basic
            // plane. A pair is never cut.
            switch (state) {
            case walk::text:
            case walk::space:
                n = length == 4 && n > 1 ? n - 2 : n - 1;
                state = walk::text;
                break;
            case walk::entity:
            case walk::tag:
                break;
            }
            p += static_cast<std::size_t>(length);
            continue;
        }
        const char c = text[p++];
        switch (state) {
        case walk::text:
        case walk::space:
            if (c == '&') {
                state = walk::entity;
            } else if (c == '\r' || c == '\n') {
                state = walk::space;
            } else if (c == ' ' || c == '\t') {
                if (state == walk::text) {
                    --n;
                    state = walk::space;
                }
            } else if (c == '<') {
                state = walk::tag;
            } else {
                --n;
                state = walk::text;
            }
            break;
        case walk::entity:
            if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                --n;
                state = walk::text;
            }
            break;
        case walk::tag:
            if (c == '>')
                state = walk::space;
            break;
        }
    }
    return p;
}

std::size_t book::word_start(std::size_t p, const std::string& text) {
    if (text.empty())
        return 0;
    if (p >= text.size())
        p = text.size() - 1;
    // A passage that starts where a tag starts (its element's first letter
    // follows the tag) starts its word there: stepping past the '<' would
    // put the mark inside the tag, whose markup would then show as text.
    if (text[p] == '<')
        return p;
    while (p != 0) {
        switch (text[p]) {
        case '\t':
        case ' ':
        case ',':
        case '.':
        case ':':
        case '<':
        case '>':
            return p + 1;
        default:
            --p;
        }
    }
    return 0;
}

} // namespace vqm::doc
