// A main window's skin layout holding the two cover page templates, as the
// layout resolver leaves it: the "dep"/"path" node of each template names
// its local file.
#pragma once

#include "core/xml/layout_dom.h"
#include "core/xml/namespaces.h"
#include "core/xml/writer.h"

#include <sstream>
#include <string>

namespace book_test {

// The front template: the skin's paper picture, the book's metadata, the
// design's pictures and a key that only the UI string table may know.
inline const char* const front_template =
    "<html><body><img src=\"[bc:paper]\"/><h1>[bc:title]</h1><h2>[bc:author]</h2>"
    "<p>[bc:publisher]</p><img src=\"[bc:cover_image]\"/>"
    "<div style=\"background:url([bc:cover_background])\"/><p>[bc:ui_key]</p></body></html>";
inline const char* const back_template =
    "<html><body><p>[bc:title]</p><p>[bc:publisher]</p><p>[bc:ui_key]</p></body></html>";

// The layout, with the front template's "paper" resolved to `paper_path`.
inline jj::xml::layout_pointer cover_skin_model(const std::string& paper_path) {
    const auto source = [](const char* text) {
        std::string escaped;
        jj::xml::escape_text(text, escaped);
        return "<source>" + escaped + "</source>";
    };
    std::istringstream in("<content xmlns=\"" + bcf_namespace +
                          "\"><box id=\"main\" type=\"base\">"
                          "<box id=\"_book_front_cover\" type=\"web\">" +
                          source(front_template) +
                          "<dep><path name=\"paper\">paper.png</path></dep></box>"
                          "<box id=\"_book_back_cover\" type=\"web\">" +
                          source(back_template) + "</box></box></content>");
    auto model = jj::xml::parse_layout(in, "test");
    const auto paths = model->select_descendants(jj::xml::qualified_name(bcf_namespace, "path"));
    for (const auto& p : paths)
        p->tag.path = paper_path;
    return model;
}

} // namespace book_test
