// Cover pages: the front and back pages a book adds to its package, built
// from a template of the main window's skin or from a design of the
// current edition, with the book's title, author and publisher filled in.
//
// A template is XHTML with markers ("[bc:" key "]"). Default pages fill the
// skin's files and the book's metadata and drop every other marker; design
// pages fill the design's pictures first, then the skin's files and the
// metadata, and look what remains up in the UI string table.
#include "documents/book/book.h"

#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "core/text/unique_id.h"
#include "core/xml/namespaces.h"
#include "documents/book/host.h"
#include "layout/bcf/layout_lookup.h"

namespace vqm::doc {

namespace {

const char* const front_cover = "front_cover";
const char* const back_cover = "back_cover";

// The skin's template box of a side: "_book_" followed by the cover type.
jj::xml::layout_pointer template_box_(const jj::xml::layout_pointer& model,
                                      const std::string& type) {
    if (!model)
        return {};
    return bat::bc::find_element(model, jj::xml::qualified_name(bcf_namespace, "box"), "id",
                                 "_book_" + type);
}

bool added_cover_(const doc::package::item& item, const char* role) {
    return item.origin == 1 && (item.properties & doc::package::cover_image) &&
           item.cover.role == role;
}

} // namespace

std::string book::get_front_cover_page() {
    return get_cover_page(front_cover);
}

std::string book::get_back_cover_page() {
    return get_cover_page(back_cover);
}

std::string book::get_cover_page(const std::string& type) {
    for (const auto& item : edition_items) {
        if (item->type != type)
            continue;
        // Only the first design of a side gives the template. An "html"
        // that is not text gives none: the skin's template stands.
        const auto html = item->values.find("html");
        if (html != item->values.end())
            if (const auto* text = std::get_if<std::string>(&html->second.content))
                return *text;
        break;
    }
    return find_cover_template(central->layout_model(), "_book_" + type);
}

std::string book::find_cover_template(const jj::xml::layout_pointer& model, const std::string& id) {
    if (!model)
        return {};
    const auto box =
        bat::bc::find_element(model, jj::xml::qualified_name(bcf_namespace, "box"), "id", id);
    if (!box)
        return {};
    const auto source = box->find_child(jj::xml::qualified_name(bcf_namespace, "source"));
    return source ? source->text() : std::string();
}

void book::make_front_cover_page() {
    make_default_cover_page_(front_cover, find_front_cover_item());
}

void book::make_back_cover_page() {
    make_default_cover_page_(back_cover, find_back_cover_item());
}

void book::make_default_cover_page_(const std::string& type, const doc::package::item* existing) {
    if (existing)
        return;
    const auto box = template_box_(central->layout_model(), type);
    if (!box)
        return;
    const std::map<std::string, std::string> metadata = {
        {"title", get_title()}, {"author", get_author()}, {"publisher", package.publisher}};
    doc::package::item page;
    page.origin = 1;
    page.id = new_unique_id();
    page.media_type = "text/xhtml";
    page.is_file = false;
    // The book's words as written; the template's other markers go.
    page.href =
        replace_markers({}, replace_markers_as_text(metadata, source_text(box)), true, false);
    page.properties = doc::package::cover_image;
    page.cover.role = type;
    page.cover.author = "quarlo";
    package.manifest.push_back(std::move(page));
}

doc::package::item book::make_cover_page(const hicl::item& design,
                                         const std::map<std::string, std::string>& local_files) {
    std::map<std::string, std::string> pictures;
    if (const auto image = local_files.find("image"); image != local_files.end())
        pictures["cover_image"] = file_url_from_path(image->second);
    if (const auto background = local_files.find("background"); background != local_files.end())
        pictures["cover_background"] = file_url_from_path(background->second);
    const std::string page_template =
        design.type == front_cover ? get_front_cover_page() : get_back_cover_page();
    std::string text = replace_markers(pictures, page_template, false, true);
    if (const auto box = template_box_(central->layout_model(), design.type))
        text = resolve_dependencies(text, box);
    const std::map<std::string, std::string> metadata = {
        {"title", get_title()}, {"author", get_author()}, {"publisher", package.publisher}};
    // The book's words as written: the string table's pass that follows
    // fills only the template's own markers.
    text = replace_markers_as_text(metadata, text);
    text = string_table::replace_markers(text);

    doc::package::item page;
    page.origin = 1;
    page.id = new_unique_id();
    page.media_type = "text/html";
    page.is_file = false;
    page.href = std::move(text);
    page.cover.role = design.type;
    // A designer's name that is not text is taken as none.
    const auto author = design.values.find("author");
    if (author != design.values.end())
        if (const auto* name = std::get_if<std::string>(&author->second.content))
            page.cover.author = *name;
    return page;
}

const doc::package::item* book::find_front_cover_item() const {
    const auto& manifest = package.manifest;
    for (const auto& item : manifest)
        if (added_cover_(item, front_cover))
            return &item;
    // The EPUB's own cover picture.
    for (const auto& item : manifest)
        if (item.origin != 1 && (item.properties & doc::package::cover_image))
            return &item;
    // A picture the spine shows only out of the reading order.
    for (const auto& entry : package.spine) {
        if (entry.linear)
            continue;
        const doc::package::item* item = package.find_item(entry.idref);
        if (item && item->media_type.find("image") != std::string::npos)
            return item;
    }
    return nullptr;
}

const doc::package::item* book::find_back_cover_item() const {
    for (const auto& item : package.manifest)
        if (added_cover_(item, back_cover))
            return &item;
    return nullptr;
}

} // namespace vqm::doc
