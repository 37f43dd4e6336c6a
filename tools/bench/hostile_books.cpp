#include "tools/bench/hostile_books.h"

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

namespace bench {

namespace {

namespace fs = std::filesystem;

struct entry {
    std::string name;
    std::string data;
};

// An EPUB of `entries` besides its mimetype, container and package; the
// package lists `chapters` (paths below OEBPS/) in its spine, and `others`
// in its manifest.
void write_book(const fs::path& path, const std::vector<std::string>& chapters,
                std::vector<entry> others, std::vector<entry> chapter_files) {
    std::string manifest;
    std::string spine;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const std::string id = "c" + std::to_string(i);
        manifest += "<item id=\"" + id + "\" href=\"" + chapters[i] +
                    "\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
    }
    for (std::size_t i = 0; i < others.size(); ++i)
        manifest += "<item id=\"o" + std::to_string(i) + "\" href=\"" + others[i].name.substr(6) +
                    "\" media-type=\"application/octet-stream\"/>";
    std::vector<entry> all = {
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
         "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"},
        {"OEBPS/content.opf",
         "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
         "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:identifier id=\"id\">" +
             path.stem().string() + "</dc:identifier><dc:title>" + path.stem().string() +
             "</dc:title><dc:language>en</dc:language></metadata><manifest>" + manifest +
             "</manifest><spine>" + spine + "</spine></package>"},
    };
    for (auto& e : chapter_files)
        all.push_back(std::move(e));
    for (auto& e : others)
        all.push_back(std::move(e));

    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw std::runtime_error("cannot create " + path.string());
    for (std::size_t i = 0; i < all.size(); ++i) {
        zip_source_t* source =
            zip_source_buffer(archive, all[i].data.data(), all[i].data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, all[i].name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + all[i].name + " to " + path.string());
        }
        // The mimetype comes first and stored, as EPUB readers look for it.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    // The buffers are read when the archive is closed.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string page(const std::string& head, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html "
           "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>" +
           head + "</head><body>" + body + "</body></html>";
}

std::string repeat(const std::string& text, std::size_t count) {
    std::string s;
    s.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        s += text;
    return s;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc));
}

// A blank RGBA PNG of width x height: a few hundred kilobytes for any size.
std::string blank_png(std::uint32_t width, std::uint32_t height) {
    const std::string raw(static_cast<std::size_t>(height) * (1 + std::size_t(width) * 4), '\0');
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  9) != Z_OK)
        throw std::runtime_error("cannot pack the picture");
    packed.resize(packed_size);
    const std::string header = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", packed) + png_chunk("IEND", "");
}

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// `count` paragraphs of some 1500 bytes of words of many lengths.
std::string prose_paragraphs(int count) {
    static const char* const words[] = {"the",        "whale", "sea",  "harpooneer", "of",
                                        "Nantucket",  "and",   "a",    "ship",       "sailed",
                                        "forecastle", "into",  "wind", "Queequeg"};
    std::string text;
    unsigned next = 1;
    for (int p = 0; p < count; ++p) {
        text += "<p>";
        for (std::size_t start = text.size(); text.size() - start < 1500;) {
            next = next * 1103515245u + 12345u;
            text += words[(next >> 16) % (sizeof words / sizeof *words)];
            text += ' ';
        }
        text += "</p>";
    }
    return text;
}

} // namespace

std::string gzipped(const std::string& bytes) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot pack with gzip");
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    if (!done)
        throw std::runtime_error("cannot pack with gzip");
    return out;
}

std::vector<std::pair<std::string, std::string>> hostile_svg_pictures() {
    std::vector<std::pair<std::string, std::string>> pictures;
    const std::string svg_open = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" "
                                 "height=\"100\"><text x=\"0\" y=\"50\" font-size=\"20\">";
    pictures.emplace_back("svg_entities", "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" +
                                              repeat("x", 1000) + "\"><!ENTITY b \"" +
                                              repeat("&a;", 100) + "\">]>" + svg_open +
                                              repeat("&b;", 100) + "</text></svg>");
    const std::string entities = pictures.back().second;
    pictures.emplace_back("svg_held_entities",
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" "
                          "height=\"100\"><image width=\"600\" height=\"100\" "
                          "href=\"data:image/svg+xml;base64," +
                              base64(pictures.back().second) + "\"/></svg>");
    pictures.emplace_back("svg_long_line", svg_open + repeat("word ", 20000 / 5) + "</text></svg>");
    pictures.emplace_back("svg_longer_line",
                          svg_open + repeat("word ", 200000 / 5) + "</text></svg>");
    std::string xs, glyphs;
    for (int i = 0; xs.size() + glyphs.size() < 1024 * 1024; ++i) {
        xs += std::to_string(i % 600) + "." + std::to_string(i % 10) + " ";
        glyphs += static_cast<char>('a' + i % 26);
    }
    pictures.emplace_back("svg_placed_glyphs",
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" "
                          "height=\"100\"><text x=\"" +
                              xs + "\" y=\"50\">" + glyphs + "</text></svg>");
    // The entities above, the XML declaration naming an encoding other
    // than UTF-8.
    pictures.emplace_back("svg_encoded_entities",
                          "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" +
                              entities.substr(entities.find("?>") + 2));
    // 20 SVGZ pictures held as data: URLs, each unpacking to 31 MB.
    const std::string held =
        "data:image/svg+xml;base64," +
        base64(gzipped("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"100\">" +
                       std::string(31u * 1024 * 1024, ' ') +
                       "<rect width=\"30\" height=\"100\"/></svg>"));
    std::string images;
    for (int i = 0; i < 20; ++i)
        images += "<image x=\"" + std::to_string(i * 30) +
                  "\" width=\"30\" height=\"100\" href=\"" + held + "\"/>";
    pictures.emplace_back("svg_held_svgz",
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" "
                          "height=\"100\">" +
                              images + "</svg>");
    // <use> of groups of ten <use> of groups of ten..., ten levels deep:
    // ten thousand million rectangles from 3 KB.
    std::string groups = "<rect id=\"g0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= 10; ++level) {
        groups += "<g id=\"g" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i)
            groups += "<use href=\"#g" + std::to_string(level - 1) + "\" x=\"" + std::to_string(i) +
                      "\"/>";
        groups += "</g>";
    }
    pictures.emplace_back("svg_use_tree", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" "
                                          "height=\"100\"><defs>" +
                                              groups + "</defs><use href=\"#g10\"/></svg>");
    return pictures;
}

std::vector<std::string> write_hostile_books(const std::string& folder) {
    const fs::path at(folder);
    fs::create_directories(at);
    std::vector<std::string> books;
    auto add = [&](const char* name, const std::vector<std::string>& chapters,
                   std::vector<entry> others, std::vector<entry> files) {
        const fs::path path = at / name;
        write_book(path, chapters, std::move(others), std::move(files));
        books.push_back(path.string());
    };

    const std::size_t depth = 100000;
    add("deep_nesting.epub", {"c.xhtml"}, {},
        {{"OEBPS/c.xhtml", page("", "<p>Deep below.</p>" + repeat("<div>", depth) + "deep" +
                                        repeat("</div>", depth) + "<p>The end.</p>")}});

    add("huge_picture.epub", {"c.xhtml"}, {{"OEBPS/big.png", blank_png(7000, 7000)}},
        {{"OEBPS/c.xhtml", page("", "<p>A picture:</p><img src=\"big.png\" alt=\"\" "
                                    "style=\"width:100px;height:100px\"/>")}});

    add("ratio_bomb.epub", {"c.xhtml"},
        {{"OEBPS/filler.bin", std::string(200u * 1024 * 1024, '\0')}},
        {{"OEBPS/c.xhtml", page("", "<p>Small outside, large inside.</p>")}});

    std::vector<std::string> chapters;
    std::vector<entry> files;
    for (int i = 0; i < 20000; ++i) {
        chapters.push_back("c" + std::to_string(i) + ".xhtml");
        files.push_back({"OEBPS/" + chapters.back(), page("", "<p>" + std::to_string(i) + "</p>")});
    }
    add("many_items.epub", chapters, {}, std::move(files));

    std::string css;
    for (int rule = 0; rule < 100; ++rule)
        css += repeat(".a ", 5000) + "{ color: red }\n";
    css += repeat("@media screen {", 900) + "p { color: blue }" + repeat("}", 900);
    css += "p { font-size: 1000000px }\n";
    add("long_selectors.epub", {"c.xhtml"},
        {{"OEBPS/big.css", repeat("p.b { margin: 1px }\n", 30u * 1024 * 1024 / 20)}},
        {{"OEBPS/c.xhtml",
          page("<style>" + css + "</style><link rel=\"stylesheet\" href=\"big.css\"/>",
               "<p class=\"a\">Styled.</p>")}});

    add("huge_chapter.epub", {"c.xhtml"}, {},
        {{"OEBPS/c.xhtml",
          page("", repeat("<p>Many words in many paragraphs.</p>", 23u * 1024 * 1024 / 38))}});

    // SVG pictures beside a line of text, each shown through an <img>.
    for (const auto& [name, svg] : hostile_svg_pictures())
        add((name + ".epub").c_str(), {"c.xhtml"}, {{"OEBPS/p.svg", svg}},
            {{"OEBPS/c.xhtml", page("", "<p>A picture:</p><img src=\"p.svg\" alt=\"\"/>"
                                        "<p>The end.</p>")}});

    add("epub_type_nesting.epub", {"c.xhtml"}, {},
        {{"OEBPS/c.xhtml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?><html "
          "xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
          "<head><title>t</title></head><body><p>Deep below.</p>" +
              repeat("<div epub:type=\"z\">", depth * 2) + "deep" + repeat("</div>", depth * 2) +
              "<p>The end.</p></body></html>"}});

    std::string namespaces, selectors, spans;
    for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        namespaces += "@namespace n" + n + " \"urn:n" + n + "\";\n";
        selectors += "span[*|a" + n + "] { margin-left: 1px }\n";
        spans += "<span xmlns:n" + n + "=\"urn:n" + n + "\" n" + n + ":a" + n + "=\"x\">" + n +
                 " </span>";
    }
    add("namespace_selectors.epub", {"c.xhtml"}, {},
        {{"OEBPS/c.xhtml",
          page("<style>" + namespaces + selectors + "</style>", "<p>" + spans + "</p>")}});

    std::string prefixes;
    for (int i = 0; i < 4000; ++i)
        prefixes += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
    add("namespaced_svgs.epub", {"c.xhtml"}, {},
        {{"OEBPS/c.xhtml",
          "<?xml version=\"1.0\" encoding=\"utf-8\"?><html "
          "xmlns=\"http://www.w3.org/1999/xhtml\"" +
              prefixes + "><head><title>t</title></head><body><p>Pictures:</p>" +
              repeat("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/> ",
                     4000) +
              "<p>The end.</p></body></html>"}});

    // Pages whose layout grew faster than the page: each beside the same
    // page without what makes it hostile (plain/NAME.epub), whose time and
    // memory it is held to.
    const fs::path plain = at / "plain";
    fs::create_directories(plain);
    auto add_shape = [&](const char* name, const std::string& hostile_page,
                         const std::string& plain_page, std::vector<entry> hostile_others = {},
                         std::vector<entry> plain_others = {}) {
        add(name, {"c.xhtml"}, std::move(hostile_others), {{"OEBPS/c.xhtml", hostile_page}});
        write_book(plain / name, {"c.xhtml"}, std::move(plain_others),
                   {{"OEBPS/c.xhtml", plain_page}});
    };
    const std::string prose = prose_paragraphs(200);
    // 250 blocks of a fixed height of 2 pixels nested inside each other
    // around 200 paragraphs (0.3 MB): every block is too low for what it
    // holds and grows to hold it.
    add_shape("nested_heights.epub",
              page("", repeat("<div style=\"height:2px\">", 250) + prose + repeat("</div>", 250)),
              page("", prose));
    // 20 000 style elements of one @import each, and one of 20 000 @import
    // rules (1 MB), the imported sheet missing.
    add_shape("many_imports.epub",
              page(repeat("<style>@import \"none.css\";</style>", 20000) + "<style>" +
                       repeat("@import \"none.css\";\n", 20000) + "</style>",
                   prose_paragraphs(10)),
              page("", prose_paragraphs(10)));
    // A word of 30 000 letters with no place to break it, wider than the
    // page many times over; plain, the letters in words of ten.
    add_shape("long_word.epub", page("", "<p>" + repeat("abcdefghij", 3000) + "</p>"),
              page("", "<p>" + repeat("abcdefghij ", 3000) + "</p>"));
    // One paragraph of 20 000 words of 100 letters, each wider than the
    // page; plain, the letters in words of ten.
    add_shape("wide_words.epub",
              page("", "<p>" + repeat(repeat("abcdefghij", 10) + " ", 20000) + "</p>"),
              page("", "<p>" + repeat(repeat("abcdefghij", 5) + " ", 20000) + "</p>"));
    // A preformatted line of 60 000 short words (0.4 MB); plain, the words
    // of a paragraph.
    add_shape("long_pre_line.epub", page("", "<pre>" + repeat("word12 ", 60000) + "</pre>"),
              page("", "<p>" + repeat("word12 ", 60000) + "</p>"));
    // A right-to-left paragraph of 20 000 words that each change direction
    // inside ("abc)." is "abc" left to right and ")." right to left);
    // plain, words that do not.
    add_shape("rtl_mixed_words.epub",
              page("", "<p dir=\"rtl\">" + repeat("\u05d0\u05d1 abc). ", 20000) + "</p>"),
              page("", "<p dir=\"rtl\">" + repeat("\u05d0\u05d1 abcde ", 20000) + "</p>"));
    // A right-to-left paragraph of 8000 words inside 100 spans nested
    // inside each other; plain, the words alone.
    const std::string rtl_words = repeat("\u05d0\u05d1 abc ", 8000);
    add_shape("rtl_nested_spans.epub",
              page("", "<p dir=\"rtl\">" + repeat("<span>", 100) + rtl_words +
                           repeat("</span>", 100) + "</p>"),
              page("", "<p dir=\"rtl\">" + rtl_words + "</p>"));
    // A paragraph of 4000 words wider than the page inside 250 blocks made
    // to scroll, nested inside each other; plain, words that fit.
    add_shape(
        "scrolled_wide_words.epub",
        page("", repeat("<div style=\"overflow:auto\">", 250) + "<p>" +
                     repeat(repeat("abcdefghij", 10) + " ", 4000) + "</p>" + repeat("</div>", 250)),
        page("", repeat("<div style=\"overflow:auto\">", 250) + "<p>" +
                     repeat(repeat("abcdefghij", 5) + " ", 4000) + "</p>" + repeat("</div>", 250)));
    // A right float holding 20 000 words 250 blocks down; plain, the same
    // blocks in no float.
    const std::string deep_words = repeat("<div style=\"overflow:hidden\">", 250) + "<p>" +
                                   repeat("abcd abc ", 20000) + "</p>" + repeat("</div>", 250);
    add_shape("deep_float_words.epub",
              page("", "<div style=\"float:right; width:300px\">" + deep_words + "</div>"),
              page("", "<div style=\"width:300px\">" + deep_words + "</div>"));
    // A page of 20 000 links to one small vertical style sheet, and a
    // horizontal alternate; plain, one link to each.
    const std::string vertical_sheet = "html { writing-mode: vertical-rl }";
    const std::string horizontal_link = "<link rel=\"alternate stylesheet\" href=\"h.css\"/>";
    const auto linked_page = [&](int links) {
        return page(repeat("<link rel=\"stylesheet\" href=\"v.css\"/>", links) + horizontal_link,
                    prose_paragraphs(10));
    };
    const std::vector<entry> sheets = {{"OEBPS/v.css", vertical_sheet},
                                       {"OEBPS/h.css", "p { margin: 0 }"}};
    add("many_sheet_links.epub", {"c.xhtml"}, sheets, {{"OEBPS/c.xhtml", linked_page(20000)}});
    write_book(plain / "many_sheet_links.epub", {"c.xhtml"}, sheets,
               {{"OEBPS/c.xhtml", linked_page(1)}});

    // SVG pictures whose cost comes from what librsvg reads into them:
    // each beside the same page whose picture holds a line of its own.
    const std::string svg_ns = "xmlns=\"http://www.w3.org/2000/svg\" "
                               "xmlns:xi=\"http://www.w3.org/2001/XInclude\"";
    const std::string svg_of_text = "<svg " + svg_ns +
                                    " width=\"600\" height=\"100\"><text x=\"0\" y=\"50\" "
                                    "font-size=\"20\">A line of its own.</text></svg>";
    const std::string shown = "<p>A picture:</p><img src=\"p.svg\" alt=\"\"/><p>The end.</p>";
    const std::string characters = repeat("word ", 20000 / 5);
    // A text of 20 000 characters taken from an XInclude of text (27 KB).
    const std::string text_include =
        "<xi:include href=\"data:text/plain;base64," + base64(characters) + "\" parse=\"text\"/>";
    const std::string include_picture = "<svg " + svg_ns +
                                        " width=\"600\" height=\"100\"><text x=\"0\" "
                                        "y=\"50\" font-size=\"20\">" +
                                        text_include + "</text></svg>";
    add_shape("svg_include_text.epub", page("", shown), page("", shown),
              {{"OEBPS/p.svg", include_picture}}, {{"OEBPS/p.svg", svg_of_text}});
    // The same characters spliced in as markup.
    add_shape(
        "svg_include_xml.epub", page("", shown), page("", shown),
        {{"OEBPS/p.svg",
          "<svg " + svg_ns +
              " width=\"600\" height=\"100\"><text x=\"0\" y=\"50\" "
              "font-size=\"20\"><xi:include href=\"data:application/xml;base64," +
              base64("<tspan xmlns=\"http://www.w3.org/2000/svg\">" + characters + "</tspan>") +
              "\" parse=\"xml\"/></text></svg>"}},
        {{"OEBPS/p.svg", svg_of_text}});
    // A whole document named by url(data:image/svg+xml;base64,...#p): a
    // pattern of that long text, in fill, in mask and in a style sheet.
    const std::string named = "url(data:image/svg+xml;base64," +
                              base64("<svg xmlns=\"http://www.w3.org/2000/svg\"><pattern id=\"p\" "
                                     "width=\"600\" height=\"100\" "
                                     "patternUnits=\"userSpaceOnUse\"><text x=\"0\" y=\"50\">" +
                                     characters +
                                     "</text></pattern><mask id=\"p\"><text "
                                     "x=\"0\" y=\"50\" fill=\"white\">" +
                                     characters + "</text></mask></svg>") +
                              "#p)";
    const std::string square = "<rect width=\"600\" height=\"100\" ";
    for (const auto& [name, body] : std::vector<std::pair<const char*, std::string>>{
             {"svg_named_fill.epub", square + "fill=\"" + named + "\"/>"},
             {"svg_named_mask.epub", square + "mask=\"" + named + "\"/>"},
             {"svg_named_style.epub",
              "<style>rect { fill: " + named + " }</style>" + square + "/>"}})
        add_shape(name, page("", shown), page("", shown),
                  {{"OEBPS/p.svg",
                    "<svg " + svg_ns + " width=\"600\" height=\"100\">" + body + "</svg>"}},
                  {{"OEBPS/p.svg", svg_of_text}});
    // An inline <svg> of the page holding the include of text.
    add_shape("inline_svg_include.epub",
              page("", "<p>A picture:</p>" + include_picture + "<p>The end.</p>"),
              page("", "<p>A picture:</p>" + svg_of_text + "<p>The end.</p>"));
    // One picture with two blurs drawn at 80 widths on one page.
    std::string widths;
    for (int i = 0; i < 80; ++i)
        widths +=
            "<img src=\"p.svg\" alt=\"\" style=\"width:" + std::to_string(200 + i * 5) + "px\"/>";
    add_shape("svg_blurs_widths.epub", page("", "<p>Pictures:</p>" + widths),
              page("", "<p>Pictures:</p>" + widths),
              {{"OEBPS/p.svg", "<svg " + svg_ns +
                                   " width=\"600\" height=\"400\"><filter id=\"a\">"
                                   "<feGaussianBlur stdDeviation=\"30\"/></filter><filter "
                                   "id=\"b\"><feGaussianBlur stdDeviation=\"45\"/></filter>"
                                   "<rect width=\"600\" height=\"400\" fill=\"red\" "
                                   "filter=\"url(#a)\"/><circle cx=\"300\" cy=\"200\" "
                                   "r=\"150\" fill=\"blue\" filter=\"url(#b)\"/></svg>"}},
              {{"OEBPS/p.svg", "<svg " + svg_ns +
                                   " width=\"600\" height=\"400\"><rect width=\"600\" "
                                   "height=\"400\" fill=\"red\"/><circle cx=\"300\" "
                                   "cy=\"200\" r=\"150\" fill=\"blue\"/></svg>"}});
    return books;
}

} // namespace bench
