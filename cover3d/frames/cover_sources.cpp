// The covers of the book cover frame: pictures and cover pages put on the
// model, the snapshots kept in the edition, and the user's cover commands.
#include "cover3d/frames/cover_sources.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/unique_id.h"
#include "core/xml/namespaces.h"
#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/frames/cover_popup.h"
#include "cover3d/frames/view3d.h"
#include "data/broker/connection.h"
#include "data/manager/user_store.h"
#include "documents/pager/page_box.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "shell/controller/central.h"
#include "windowing/uiproxy/image_proxy.h"
#include "windowing/uiproxy/uiproxy.h"

#include <boost/algorithm/string/trim.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace vqm::frame {

namespace fs = std::filesystem;

namespace {

// Puts a picture or a page of markup on a cover of the model, has the snapshots of covers made and
// stored, and carries out the commands of the cover menu. apply_cover sets a picture as a texture
// at once, while a page is first rendered in a hidden web box and taken up in on_cover_page_ready.
// For the front, build_scene is posted only when the snapshot question is settled, whether or not
// one could be stored; the back clears textures_applied instead. Answers from the image, file and
// dialog calls come back through the frame's queue. The commands themselves change the book, not
// the textures.
const char* const code_dialog = "edit_cover_html";

// The extension keeps its dot, so "a/cover.png" gives ".png" and a temporary file named
// "defsnap.png"; a path without one gives an empty string.
std::string extension_of_(const std::string& path) {
    return fs::path(path).extension().string();
}

} // namespace

// ---- Free helpers ----

hicl::item::value find_used_item_value(const hicl::collection& items, const std::string& type,
                                       const std::string& name) {
    // Only the first item of the type in use is looked at. If it lacks the value, the result is
    // empty even when a later item in use has it.
    const auto used = find_used_item(items.begin(), items.end(), type);
    if (used == items.end())
        return {};
    const auto value = (*used)->values.find(name);
    return value == (*used)->values.end() ? hicl::item::value{} : value->second;
}

// A value without content still counts as present when it has a MIME type or a time. The snapshot
// steps below rely on this to tell whether one is stored already.
bool is_empty_value(const hicl::item::value& value) {
    return std::holds_alternative<std::monostate>(value.content) && value.mime.empty() &&
           value.created.is_not_a_date_time() && value.modified.is_not_a_date_time();
}

std::pair<unsigned, unsigned> snapshot_size(unsigned width, unsigned height) {
    if (width <= snapshot_width || width == 0)
        return {width, height};
    // The division is done in double, as whole numbers would lose the proportion. A 500 x 835 page
    // gives 835 / 500 * 216 = 360.72, so its snapshot is 216 x 360; a picture 216 wide or less
    // keeps its size.
    const double scaled = static_cast<double>(height) / width * snapshot_width;
    return {snapshot_width, static_cast<unsigned>(std::trunc(scaled))};
}

std::shared_ptr<pui::image> snapshot_image(const std::shared_ptr<pui::image>& picture,
                                           const pui::picture_size& own) {
    if (!picture)
        return nullptr;
    // Both sides of `own` must be positive for it to count. It gives the target from the full
    // picture, not from a decoded copy whose height is already rounded: for an own size of 500 x
    // 835, a copy decoded at 216 x 361 is still brought to 216 x 360.
    const bool known = own.width > 0 && own.height > 0;
    const auto [w, h] =
        known ? snapshot_size(static_cast<unsigned>(own.width), static_cast<unsigned>(own.height))
              : snapshot_size(picture->width(), picture->height());
    // No copy is made here: the caller shares the picture it passed in.
    if (w == picture->width() && h == picture->height())
        return picture;
    return pui::scale_image(*picture, w, h);
}

jj::xml::layout_pointer make_cover_page_box(const std::string& id, const doc::package::item& item,
                                            const std::string& file_path) {
    std::istringstream in(
        "<box xmlns=\"" + bcf_namespace + "\" type=\"web\" id=\"" + id +
        "\"><crop>no</crop><visible>no</visible><force_window>no</force_window>"
        "<trap_mouse>no</trap_mouse><corners>"
        "<point name=\"bottom-left\"><x ref=\"parent\">0</x><y ref=\"parent\">0</y></point>"
        "<point name=\"top-right\"><x ref=\"parent\" units=\"px\">500</x>"
        "<y ref=\"parent\" units=\"px\">835</y></point></corners></box>");
    // A box that can't be parsed comes back as null, and apply_cover then leaves the cover as it
    // is.
    auto box = jj::xml::parse_layout(in);
    if (!box)
        return nullptr;
    box->tag.state = bat::node_state::ready;
    if (item.is_file) {
        doc::package none;
        box->tag.content.set(vqm::applet::item_content(none, item, file_path, std::string()));
    } else {
        // For an item that is not a file, href holds the page's markup itself and not a path.
        box->tag.html = item.href;
    }
    return box;
}

// ---- Putting covers on ----

std::string book_cover::temp_file_(const std::string& model_name) {
    user_store* store = controller->store();
    if (!store)
        return {};
    try {
        return store->create_temp_file(model_name);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::book_cover::temp_file_: ") + e.what(),
                       product_prefix);
        return {};
    }
}

void book_cover::apply_cover(const std::string& texture, const doc::package::item* item) {
    if (!item || !book)
        return;
    // A file the book added names itself in full; a file of the EPUB is
    // taken inside the book's folder, and one that would lead out of it is
    // not shown.
    std::string file;
    if (item->is_file)
        file = item->origin != 0
                   ? item->href
                   : applet::item_file_path(book->package, split_url_anchor(item->href).first);
    if (item->is_file && file.empty()) {
        log_error_line("vqm::frame::book_cover::apply_cover: not in the book, " + item->href,
                       product_prefix);
        return;
    }
    // The media type decides the way: "image/jpeg" goes straight to the texture below, while
    // "application/xhtml+xml" needs a box that renders it first.
    if (item->media_type.find("image") == std::string::npos) {
        const std::string id = "#" + new_unique_id();
        const auto box = make_cover_page_box(id, *item, file);
        const auto content = element->find_child(bat::bc::bcf_name("content"));
        if (!box || !content)
            return;
        // The callback is set before the box joins the content, so that it is in place for the
        // first rendering. It carries the box's id, which on_cover_page_ready uses as the
        // texture's source.
        std::get<bat::node_state::rendered_slot>(box->tag.callbacks) = bat::uiproxy::relay_string(
            queue_reference(), [this, texture, id](const std::string& text) {
                on_cover_page_ready(texture, id, text);
            });
        append_child_node(box, content);
        refresh(false);
        return;
    }
    view3d* v = view();
    grap::scene* s = v ? v->get_scene() : nullptr;
    if (!s)
        return;
    s->textures[texture] = grap::scene::texture_source{file, nullptr, 0, 0};
    if (texture == "tex_face_cover") {
        // Only the front picture serves as the book's default snapshot. The scene is not built
        // here: each way below ends in a callback that posts build_scene.
        const hicl::item::value stored =
            find_used_item_value(book->edition_items, "default_info", "snapshot");
        const auto* path = std::get_if<hicl::item::value::path>(&stored.content);
        // A stored path alone doesn't prove that the file can be had, so it is requested first.
        // Without a path or a connection, the snapshot is made anew from the cover's own file.
        if (path && connection) {
            bat::data_manager::request check({bat::data_manager::request_path::server, path->path},
                                             "verify_default_snapshot", "read_file",
                                             [this, file](const bat::data_manager::reply& r) {
                                                 on_verify_default_snapshot(file, r);
                                             });
            connection->send(check);
        } else {
            const std::string extension = extension_of_(file);
            // The picture is asked for within snapshot_box, 216 x 1728, as only a small copy is
            // needed; the model's texture uses the file itself.
            controller->ui().get_image(file, bat::image_origin_of(file, snapshot_box),
                                       queue_reference(),
                                       [this, extension](std::shared_ptr<bat::image_proxy> p) {
                                           on_default_cover_image(extension, p);
                                       });
        }
    }
    refresh(false);
}

void book_cover::on_cover_page_ready(const std::string& texture, const std::string& box_id,
                                     const std::string&) {
    view3d* v = view();
    grap::scene* s = v ? v->get_scene() : nullptr;
    if (!s)
        return;
    // The earlier box goes first, while the texture still names its old source; the next line
    // overwrites that name.
    remove_cover_box(texture);
    s->textures[texture] = grap::scene::texture_source{box_id, nullptr, 0, 0};
    bool front = true;
    if (texture == "tex_face_cover") {
        // A front design in use that has its snapshot needs no new one, so the scene can be built
        // right away. Otherwise this waits for on_cover_snapshot.
        if (!is_empty_value(find_used_item_value(book->edition_items, "front_cover", "snapshot"))) {
            queue.post([this] { build_scene(); });
            refresh(false);
            return;
        }
    } else if (texture == "tex_back_cover") {
        // The back doesn't hold up the scene. With a snapshot stored, it is enough to clear
        // textures_applied and refresh.
        if (!is_empty_value(find_used_item_value(book->edition_items, "back_cover", "snapshot"))) {
            textures_applied = false;
            refresh(false);
            return;
        }
        front = false;
    } else {
        refresh(false);
        return;
    }
    // Reached only for a front or back page whose design in use has no snapshot, or when no design
    // is in use. The box must still exist then, as it is named by its id.
    controller->ui().get_snapshot(
        box_id, queue_reference(),
        [this, front](std::shared_ptr<bat::image_proxy> p) { on_cover_snapshot(front, p); });
}

// Scales the rendered page, writes it to a temporary file and hands the path to the book. The
// scene or the textures are brought up to date and the status is hidden even when there is no
// picture.
void book_cover::on_cover_snapshot(bool front, const std::shared_ptr<bat::image_proxy>& proxy) {
    // The file goes to a setter only once it holds the snapshot; a picture
    // that could not be written stores nothing.
    std::string path;
    if (proxy && proxy->image) {
        path = temp_file_("cover_snapshot.jpg");
        const auto picture = snapshot_image(proxy->image);
        if (!path.empty() &&
            (!picture || pui::save_image(*picture, path) != pui::image_status::ok)) {
            std::error_code ignored;
            fs::remove(path, ignored);
            path.clear();
        }
    }
    if (front) {
        if (!path.empty()) {
            const auto& items = book->edition_items;
            // The snapshot belongs to the front design in use if there is one. Otherwise it
            // becomes the default snapshot, but only if none is stored; an existing one is kept
            // and the new file is removed.
            if (find_used_item(items.begin(), items.end(), "front_cover") != items.end())
                book->set_front_cover_snapshot(path);
            else if (is_empty_value(find_used_item_value(items, "default_info", "snapshot")))
                book->set_default_snapshot(path);
            else
                fs::remove(path);
        }
        queue.post([this] { build_scene(); });
    } else {
        if (!path.empty())
            book->set_back_cover_snapshot(path);
        textures_applied = false;
    }
    hide_status_();
}

void book_cover::on_default_cover_image(const std::string& extension,
                                        const std::shared_ptr<bat::image_proxy>& proxy) {
    if (proxy && proxy->image) {
        const std::string path = temp_file_("defsnap" + extension);
        // The full picture's size goes along, because the proxy's image may have been decoded
        // smaller.
        const auto picture = snapshot_image(proxy->image, proxy->own);
        if (!path.empty() && picture && pui::save_image(*picture, path) == pui::image_status::ok) {
            book->set_default_snapshot(path);
        } else if (!path.empty()) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
    // Posted after a failure too: the scene waits for this call, and a missing snapshot must not
    // keep the book from showing.
    queue.post([this] { build_scene(); });
}

void book_cover::on_verify_default_snapshot(const std::string& source,
                                            const bat::data_manager::reply& reply) {
    std::error_code error;
    // A good reply is not enough; the file it names must exist as well. The error code keeps
    // fs::exists from throwing, and an error counts as not stored.
    const bool stored = reply.status == bat::data_manager::reply_status::ok &&
                        !reply.path.empty() && fs::exists(reply.path, error) && !error;
    if (stored) {
        queue.post([this] { build_scene(); });
        return;
    }
    // With no usable snapshot, this takes the same way as apply_cover does for a book without one,
    // and on_default_cover_image posts build_scene.
    const std::string extension = extension_of_(source);
    controller->ui().get_image(source, bat::image_origin_of(source, snapshot_box),
                               queue_reference(),
                               [this, extension](std::shared_ptr<bat::image_proxy> p) {
                                   on_default_cover_image(extension, p);
                               });
}

// ---- The cover commands ----

void book_cover::on_select_custom(std::int32_t type) {
    log_info_line("vqm::frame::book_cover::on_select_custom", product_prefix);
    const std::string folder = controller->user_config ? controller->user_config->image_folder : "";
    // The frame's name stands in when its element has no id. The chosen path returns through the
    // queue together with the cover type, so a later choice in the menu can't change which cover
    // it is for.
    controller->ui().select_image_file(
        element->tag.id.empty() ? name : element->tag.id, folder,
        bat::uiproxy::relay_string(queue_reference(), [this, type](const std::string& path) {
            on_select_custom_cover(type, path);
        }));
}

void book_cover::on_select_custom_cover(std::int32_t type, const std::string& path) {
    log_debug_line("vqm::frame::book_cover::on_select_custom_cover: " + path, product_prefix);
    if (path.empty() || !book)
        return;
    // The folder is remembered before the book is asked, so the next selection starts there even
    // if this picture is refused.
    if (controller->user_config)
        controller->user_config->image_folder = fs::path(path).parent_path().string();
    // Any type other than `back` is taken as the front here, unlike in the two commands below,
    // which ignore an unknown type.
    const bool taken =
        type == back ? book->set_back_cover_image(path) : book->set_front_cover_image("", path);
    if (!taken)
        return;
    show_status("status:loading_cover", book->get_title(), true);
    // The command is carried out: the cover menu goes, as a menu does once
    // its item has run, and the loading status shows over the book.
    if (find_optional_child<cover_popup>("cover_popup"))
        queue.post([this] { close_cover_popup(); });
}

void book_cover::on_use_default(std::int32_t type) {
    log_info_line("vqm::frame::book_cover::on_use_default", product_prefix);
    if (!book)
        return;
    if (type == front)
        book->reset_front_cover();
    else if (type == back)
        book->reset_back_cover();
}

void book_cover::on_edit_code(std::int32_t type) {
    log_info_line("vqm::frame::book_cover::on_edit_code", product_prefix);
    // One code dialog at a time: a second one would replace the first under the same child name,
    // along with the text being edited.
    if (find_child(code_dialog) || !book || (type != front && type != back))
        return;
    std::string code = type == front ? book->get_front_cover_page() : book->get_back_cover_page();
    if (code.empty()) {
        log_error_line(std::string("vqm::frame::book_cover::on_edit_code") +
                           (type == front ? ": front code is empty" : ": back code is empty"),
                       product_prefix);
        return;
    }
    boost::algorithm::trim(code);
    // The dialog's answers and its close button come back through this
    // frame's queue: the dialog is removed outside its own handlers.
    children[code_dialog] = std::make_shared<dialog>(
        on_update, queue,
        [this] { queue.post([this] {
                     // The close button is passed on as a "done" field. on_edit_code_done then
                     // returns before it reads the type, so `front` serves for either cover.
                     on_edit_code_done(front, code_dialog, {{"done", ""}});
                 }); },
        code_dialog, "edit_cover_code_dialog", dialog::fields{{"cover_code", code}},
        [this, type](const dialog::fields& fields) {
            queue.post([this, type, fields] { on_edit_code_done(type, code_dialog, fields); });
        },
        model, element);
    // The cover menu is marked to stay open under the dialog. on_edit_code_done clears the mark
    // when the dialog closes, so the two have to be kept in step.
    if (auto* menu = find_optional_child<cover_popup>("cover_popup"))
        menu->keep_open = true;
}

void book_cover::on_edit_code_done(std::int32_t type, const std::string& dialog_name,
                                   const dialog::fields& fields) {
    log_info_line("vqm::frame::book_cover::on_edit_code_done", product_prefix);
    const auto code = fields.find("code");
    // An answer with "done", or without "code", closes the dialog and stores nothing, even if it
    // carries code as well. An answer with code alone is stored below and leaves the dialog open
    // for further edits.
    if (fields.count("done") || code == fields.end()) {
        if (auto* menu = find_optional_child<cover_popup>("cover_popup"))
            menu->keep_open = false;
        remove_child(dialog_name);
        return;
    }
    const std::string text = boost::algorithm::trim_copy(code->second);
    // Code made up only of white space is dropped, so a cover page can't be replaced by an empty
    // one.
    if (text.empty() || !book)
        return;
    if (type == front)
        book->set_front_cover_html(text);
    else if (type == back)
        book->set_back_cover_html(text);
}

} // namespace vqm::frame
