// What a document leaves behind for this user once it leaves the library
// for good: the download cache's records of the file it was opened from,
// its reading history, bookmarks and notes, the document file on the
// server, its local store, the changes to its notes and bookmarks still
// waiting for their files, and its default edition with the files the
// edition's designs name.
//
// The document id comes from the library file and becomes part of server
// paths and of a local path that is removed from the disk: anything but a
// document id (32 lower-case hexadecimal digits) is refused before a single
// request goes out. The designs of the edition that another user shared
// (public, owned by someone else) are that user's files and are not
// removed, and neither are the designs shared publicly, mine included: the
// fan page lists them with their files, and takes them back itself.
#include "documents/library/library.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "data/jobs/hicl_jobs.h"
#include "data/manager/user_store.h"
#include "documents/book/book.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vqm::doc {

namespace {

using status = bat::data_manager::reply_status;
using request_path = bat::data_manager::request_path;

const char* const default_edition_file = "edition/default/edition.hcl";

} // namespace

bool library::is_document_id(const std::string& docid) {
    return docid.size() == 32 && std::all_of(docid.begin(), docid.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void library::cleanup_doc_files(const hicl::item_pointer& entry) {
    if (!entry || !data)
        return;
    const std::string docid = entry_text(*entry, "docid");
    if (!is_document_id(docid)) {
        log_line line(product_prefix);
        line << "vqm::doc::library::cleanup_doc_files: not a document id, nothing removed: "
             << docid;
        line.flush_error();
        return;
    }
    const std::string local_file = entry_text(*entry, "local_file");
    if (!local_file.empty())
        send_(request_path::local, local_file, "clear_local_cache", "remove_file");
    auto paths = data->get_doc_paths(docid);
    const std::string& private_folder = paths["private"];
    for (const char* file : {"history.hcl", "bookmarks.hcl", "notes.hcl"})
        send_(request_path::server, private_folder + file, docid, "remove_file");
    const bool drm = !entry_text(*entry, "drm").empty();
    send_(request_path::server, paths[drm ? "doc_private_file" : "doc_public_file"], docid,
          "remove_file");
    const std::string& store = paths["local_store"];
    send_(request_path::local, store, docid, "remove_file");
    // One remove: a file, or a folder that is empty; a folder that still
    // holds files stays.
    std::error_code error;
    std::filesystem::remove(store, error);
    if (error) {
        log_line line(product_prefix);
        line << "vqm::doc::library::cleanup_doc_files: " << error.message();
        line.flush_error();
    }
    remove_journal_(docid);
    if (!connection)
        return;
    auto to_library = queue_reference();
    connection->send(bat::data_manager::request(
        request_path{request_path::server, private_folder + default_edition_file}, docid,
        "read_file", [this, to_library, docid](const reply& r) {
            to_library->post([this, docid, r] { on_purge_load_edition(docid, r); });
        }));
}

void library::remove_journal_(const std::string& docid) {
    // The changes to its notes and bookmarks that a book closed before it
    // could read them keeps in the user's folder (documents/book): left
    // there, they would come back into the same book imported again.
    std::error_code error;
    std::filesystem::path journal;
    try {
        journal = std::filesystem::path(data->pending_folder()) / docid;
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "vqm::doc::library::cleanup_doc_files: " << e.what();
        line.flush_error();
        return;
    }
    std::filesystem::remove_all(journal, error);
    if (error) {
        log_line line(product_prefix);
        line << "vqm::doc::library::cleanup_doc_files: " << journal.string() << ": "
             << error.message();
        line.flush_error();
    }
}

void library::on_purge_load_edition(const std::string& docid, const reply& r) {
    if (!data)
        return;
    if (r.status == status::ok) {
        std::ifstream in(r.path, std::ios::binary);
        if (in.is_open()) {
            hicl::collection edition;
            if (!hicl::read(edition, in)) {
                // The document goes all the same; only the designs its
                // damaged edition names cannot be found to go with it.
                log_line line(product_prefix);
                line << "vqm::doc::library::on_purge_load_edition: damaged file: " << r.path;
                line.flush_error();
            }
            // A public design is a shared entry of the book's fan page,
            // listed there with its files (the reader's own public designs
            // too): deleting the book leaves the entry whole, and the fan
            // page is where it is taken back. Only the designs kept for
            // this reader go, and of those only files in her own folders (a
            // copy of another reader's cover still names that reader's
            // files in its nested values) that no public design names.
            hicl::collection shared;
            hicl::collection kept_here;
            for (const hicl::item_pointer& design : edition)
                (book::is_public_item(*design) ? shared : kept_here).push_back(design);
            const hicl::collection mine = hicl::without_paths_of(kept_here, shared);
            auto paths = data->get_doc_paths(docid);
            std::vector<std::string> own_folders{paths["private"], paths["my_public"]};
            // Replacing an earlier remover of the same document releases it.
            // A completion that was already on its way when that happened
            // must not release the new one in the middle of its walk: it is
            // heard only from the remover that is still registered.
            auto self = std::make_shared<std::weak_ptr<applet::hicl_remover>>();
            auto remover = bat::applet::make<applet::hicl_remover>(
                broker, mine, std::move(own_folders),
                applet::done_callback(queue_reference(), [this, docid, self] {
                    const auto running = purges.find(docid);
                    if (running != purges.end() && running->second == self->lock())
                        on_purge_done(docid);
                }));
            *self = remover;
            purges[docid] = std::move(remover);
        } else {
            log_line line(product_prefix);
            line << "vqm::doc::library::on_purge_load_edition: " << r.path;
            line.flush_error();
        }
    }
    send_(request_path::server, data->get_doc_paths(docid)["private"] + default_edition_file, docid,
          "remove_file");
}

} // namespace vqm::doc
