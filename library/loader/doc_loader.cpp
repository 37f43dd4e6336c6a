#include "library/loader/doc_loader.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "data/broker/connection.h"
#include "data/manager/user_store.h"
#include "documents/epub/epub_book.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "reading/frames/book_cover.h"
#include "reading/frames/publication.h"
#include "shell/controller/central.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace vqm::frame {

namespace {

namespace fs = std::filesystem;
using status = bat::data_manager::reply_status;

const char* const loading_key = "status_loading_book";
const char* const connection_name = "doc_loader";
// The cover as the loader shows it: the book model of 150 pages, zoomed by
// the wheel and faded in, without the move/rotate menu.
constexpr int cover_pages = 150;
constexpr int cover_mode = 5;

// "epub" for a path whose last extension is ".epub" in any case, else
// empty: a file of another name is refused before it is opened.
std::string import_format(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".epub" ? "epub" : std::string();
}

} // namespace

doc_loader::doc_loader(const std::string& frame_name, const std::string& definition,
                       close_callback close, bat::update_callback updater, vqm::central* ctl,
                       jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                       const params& p)
    : doc_loader_frame(std::move(close), std::move(updater), ctl, frame_name,
                       definition.empty() ? definition_id : definition, std::move(layout),
                       std::move(owner_node)),
      path(p.path), completion(p.completion), controller(ctl) {
    if (bat::data_manager* broker = controller->broker())
        connection = bat::data_manager::connection::create(broker, connection_name);
    log_debug_line("vqm::frame::doc_loader::doc_loader: " + path, product_prefix);
    open();
}

doc_loader::~doc_loader() {
    log_debug_line("vqm::frame::doc_loader::~doc_loader: " + path, product_prefix);
    if (connection)
        std::exchange(connection, nullptr)->close();
    book.reset();
}

void doc_loader::register_factory() {
    doc_loader_registry::set([](const doc_loader_params& p) -> std::shared_ptr<doc_loader_frame> {
        const frame_place& at = p.place;
        if (!at.controller)
            return nullptr;
        params record;
        record.path = p.path;
        if (p.completion)
            record.completion = [done = p.completion](const std::string&) { done(); };
        return std::make_shared<doc_loader>(at.name, at.definition, at.close, at.updater,
                                            at.controller, at.model, at.owner, record);
    });
}

doc_loader_frame::imported_document doc_loader::imported() const {
    imported_document out;
    out.file_path = path;
    out.remote_path = remote_path;
    out.format = format;
    if (book) {
        out.docid = book->docid;
        out.title = book->get_title();
        out.author = book->get_author();
    }
    return out;
}

// ---- Opening ----

void doc_loader::open() {
    format = import_format(path);
    if (format != "epub") {
        show_error("doc::book::error_invalid_format", path);
        return;
    }
    // Shown only while the status is still pending: an error within the
    // delay clears it first.
    queue.post_delayed(tb::aqueue::delayed_call{
        loading_status_delay_ms, [this] { show_file_status(loading_key, path); }, delayed.add()});
    struct doc::book::callbacks opener;
    opener.on_error = [this](doc::book::book_error e) { on_book_error(e); };
    opener.on_updated = [this] { on_opened(); };
    book = std::make_shared<doc::epub_book>(controller, path, opener, false,
                                            controller->download_cache());
}

void doc_loader::on_opened() {
    if (opened || !book)
        return;
    opened = true;
    log_info_line("vqm::frame::doc_loader::on_opened: " + path, product_prefix);
    remote_path = doc_paths_()["doc_public_file"];
    if (remote_path.empty() || !connection) {
        fail_import_("vqm::frame::doc_loader::on_opened: no data manager");
        return;
    }
    send_(book->docid, "read_file", remote_path, {},
          [this](const reply& r) { on_read_document(r); });
}

void doc_loader::on_read_document(const reply& r) {
    log_info_line("vqm::frame::doc_loader::on_read_document: " + path, product_prefix);
    if (r.status != status::ok) {
        // No copy the server could give: this one is new to it.
        upload_document();
        return;
    }
    try {
        // The server's copy is the same document only when it holds the same
        // bytes: a file of the same size with other content is uploaded.
        if (!uploaded && !same_content(path, r.path)) {
            log_info_line("vqm::frame::doc_loader::on_read_document: different files " +
                              (book ? book->get_title() : std::string()),
                          product_prefix);
            upload_document();
            return;
        }
        const std::string store = doc_paths_()["local_store"];
        if (store.empty())
            throw std::runtime_error("no local store");
        // A store left from another edition of the document is replaced:
        // the book reopens from the bytes the server holds.
        if (!fs::exists(store) || !same_content(r.path, store))
            store_copy_(r.path, store);
        reload_from_library(store);
    } catch (const std::exception& e) {
        fail_import_(std::string("vqm::frame::doc_loader::on_read_document: ") + e.what() +
                     " rpath=" + r.path);
    }
}

void doc_loader::upload_document() {
    if (uploaded || !book)
        return;
    uploaded = true;
    log_info_line("vqm::frame::doc_loader::upload_document: " + book->get_title(), product_prefix);
    send_(book->docid, "write_file", remote_path, {{"local_file", path}, {"auto_create", ""}},
          [this](const reply& r) { on_doc_imported(r); });

    auto info = std::make_shared<hicl::item>("info", book->docid);
    info->values["title"] = hicl::item::value(book->get_title());
    info->values["author"] = hicl::item::value(book->get_author());
    info->values["format"] = hicl::item::value(book->get_type());
    std::ostringstream text;
    hicl::write(hicl::collection{info}, text);
    send_(book->docid + "/info", "write_file", doc_paths_()["my_public"] + "doc_info.hcl",
          {{"local_text", text.str()}, {"auto_create", ""}}, nullptr);
}

void doc_loader::on_doc_imported(const reply& r) {
    if (r.status != status::ok) {
        // The copy could not be stored here (the server's refusal comes
        // later, from the upload queue, on the status line).
        fail_import_("vqm::frame::doc_loader::on_doc_imported: import document: " +
                     (book ? book->get_title() : std::string()) + ", path=" + path);
        return;
    }
    try {
        const std::string store = doc_paths_()["local_store"];
        if (store.empty())
            throw std::runtime_error("no local store");
        store_copy_(r.path, store);
        reload_from_library(store);
    } catch (const std::exception& e) {
        fail_import_(std::string("vqm::frame::doc_loader::on_doc_imported: ") + e.what() +
                     " rpath=" + r.path);
    }
}

void doc_loader::reload_from_library(const std::string& local_path) {
    log_info_line("vqm::frame::doc_loader::reload_from_library: " + local_path, product_prefix);
    const std::string docid = book ? book->docid : std::string();
    book.reset();
    const auto cache = controller->download_cache();
    // The chosen file's unpacked copy is not needed any more: the book is
    // read from the store's copy from now on.
    if (cache)
        cache->remove(bat::item_path("", path, bat::item_path::local, 1));
    opened = false;
    if (format != "epub")
        return;
    struct doc::book::callbacks opener;
    opener.on_error = [this](doc::book::book_error e) { on_book_error(e); };
    opener.on_updated = [this] { on_open_cached(); };
    book = std::make_shared<doc::epub_book>(controller, local_path, opener, true, cache);
    // A book new to the reader's library has no edition of hers: its cover
    // snapshots are written at the end of the import even while the server
    // cannot be reached.
    const auto library = controller->workspace ? controller->workspace->user_library() : nullptr;
    book->unreached_edition_is_none =
        library && !docid.empty() && !library->contains_document(docid);
}

void doc_loader::on_open_cached() {
    if (opened)
        return;
    // The first report comes as the edition is read, before its designs'
    // pictures are: the cover waits for the next, which brings a custom
    // front the book already has.
    if (book && book->resolver)
        return;
    opened = true;
    log_info_line("vqm::frame::doc_loader::on_open_cached: " + path, product_prefix);
    if (completion)
        queue.post([call = completion, server_path = remote_path] { call(server_path); });
}

// ---- The cover ----

void doc_loader::show_cover(std::function<void()> ready) {
    if (find_child(cover_name))
        return;
    const auto box = bat::bc::find_box(element, "cover_box");
    if (!box)
        return;
    bat::bc::set_visible(true, box);
    book_cover_params p;
    p.place.name = cover_name;
    p.place.definition = "book_cover_view";
    p.place.controller = controller;
    p.place.updater = on_update;
    p.place.model = model;
    p.place.owner = box;
    p.document = book;
    p.pages = cover_pages;
    p.mode = cover_mode;
    p.further = [this, ready = std::move(ready)] { on_cover_ready(ready); };
    if (auto cover = book_cover_registry::make(p))
        children[cover_name] = std::move(cover);
    refresh(false);
}

void doc_loader::on_cover_ready(const std::function<void()>& ready) {
    log_info_line("vqm::frame::doc_loader::on_cover_ready: " + path, product_prefix);
    if (ready)
        queue.post_delayed(tb::aqueue::delayed_call{cover_ready_delay_ms, ready, delayed.add()});
}

// ---- Failures ----

void doc_loader::on_book_error(doc::book::book_error code) {
    drop_status_();
    show_error(publication::error_key(code), path);
}

void doc_loader::fail_import_(const std::string& why) {
    log_error_line(why, product_prefix);
    drop_status_();
    show_error(import_error_key, std::string());
}

void doc_loader::drop_status_() {
    status_enabled = false;
    if (status) {
        status->set_visible(false);
        status.reset();
    }
    refresh(false);
}

// ---- Helpers ----

bool doc_loader::same_content(const std::string& a, const std::string& b) {
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        throw std::runtime_error("cannot read " + std::string(first ? b : a));
    std::array<char, 65536> x{};
    std::array<char, 65536> y{};
    while (first && second) {
        first.read(x.data(), x.size());
        second.read(y.data(), y.size());
        if (first.gcount() != second.gcount() ||
            !std::equal(x.begin(), x.begin() + first.gcount(), y.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

std::map<std::string, std::string> doc_loader::doc_paths_() const {
    user_store* store = controller->store();
    if (!store || !book)
        return {};
    return store->get_doc_paths(book->docid);
}

void doc_loader::store_copy_(const std::string& from, const std::string& store) {
    fs::create_directories(fs::path(store).parent_path());
    fs::copy_file(from, store, fs::copy_options::overwrite_existing);
    send_("loader_cache_cleanup", "clear_file_cache", remote_path, {}, nullptr);
}

void doc_loader::send_(const std::string& user_id, const std::string& tag,
                       const std::string& server_path,
                       std::map<std::string, std::string> parameters,
                       bat::data_manager::reply_callback callback) {
    if (!connection)
        return;
    bat::data_manager::request r(
        bat::data_manager::request_path{bat::data_manager::request_path::server, server_path},
        user_id, tag, std::move(callback));
    r.params = std::move(parameters);
    connection->send(r);
}

} // namespace vqm::frame
