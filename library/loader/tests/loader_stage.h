// A stage for the document loader's tests: the reading stage's controller
// and default skin, a double of the cover frame, books made on the spot (a
// document of its own for each identifier), the loader's document read held
// for the test while every other read goes on to the data manager, and the
// loader's lines.
#pragma once

#include "library/loader/doc_loader.h"

#include "reading/frames/book_cover.h"
#include "reading/tests/reading_stage.h"

#include "documents/epub/epub_book.h"
#include "layout/tests/skin_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loader_test {

namespace fs = std::filesystem;
using vqm::frame::doc_loader;
using reply = bat::data_manager::reply;
using status = bat::data_manager::reply_status;

inline reply answer(std::int32_t s, const std::string& path) {
    reply r(std::string(), bat::data_manager::reply_type::path, s);
    r.path = path;
    return r;
}

inline void write_file(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

struct loader_stage : reading_test::stage {
    void SetUp() override {
        reading_test::stage::SetUp();
        vqm::frame::book_cover_registry::set([this](const vqm::frame::book_cover_params& p) {
            covers.push_back(p);
            const auto& at = p.place;
            return std::make_shared<vqm::frame::document>(
                at.close, at.updater, at.controller, at.name, at.definition, at.model, at.owner);
        });
    }
    void TearDown() override {
        // The recorded covers hold the loader's book: the book must go with
        // the loader, or a report it queued reaches the loader once gone.
        covers.clear();
        loader.reset();
        data->held.clear();
        drain();
        vqm::frame::book_cover_registry::set({});
        reading_test::stage::TearDown();
    }

    // A copy of the test book named `name`, with its own identifier when
    // `id` is given (a document of its own).
    std::string book_file(const std::string& name, const std::string& id = "") {
        const fs::path file = dir / "chosen" / name;
        fs::create_directories(file.parent_path());
        if (id.empty()) {
            fs::copy_file(reading_test::fixture_book(), file, fs::copy_options::overwrite_existing);
            return file.string();
        }
        const fs::path unpacked = dir / ("unpacked_" + id);
        fs::remove_all(unpacked);
        write_file(unpacked / "mimetype", "application/epub+zip");
        write_file(unpacked / "META-INF/container.xml",
                   "<?xml version=\"1.0\"?><container version=\"1.0\" "
                   "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                   "<rootfile full-path=\"OEBPS/content.opf\" "
                   "media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
        write_file(unpacked / "OEBPS/content.opf",
                   "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                   "version=\"3.0\" unique-identifier=\"uid\"><metadata "
                   "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"uid\">" +
                       id + "</dc:identifier><dc:title>Imported " + id +
                       "</dc:title><dc:creator>Ann Author</dc:creator><dc:language>en"
                       "</dc:language></metadata><manifest><item id=\"nav\" href=\"nav.xhtml\" "
                       "media-type=\"application/xhtml+xml\" properties=\"nav\"/><item "
                       "id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                       "</manifest><spine><itemref idref=\"c1\"/></spine></package>");
        write_file(unpacked / "OEBPS/nav.xhtml",
                   "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                   "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>c</title></head>"
                   "<body><nav epub:type=\"toc\"><ol><li><a href=\"c1.xhtml\">One</a></li></ol>"
                   "</nav></body></html>");
        write_file(unpacked / "OEBPS/c1.xhtml",
                   "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                   "<title>One</title></head><body><p>The first and only chapter.</p></body>"
                   "</html>");
        skin_fixture::zip_folder(unpacked, file);
        return file.string();
    }

    // A loader for `path`, in the document area, counting its completions.
    doc_loader* make(const std::string& path) {
        doc_loader::params p;
        p.path = path;
        p.completion = [this](const std::string& server_path) {
            completions.push_back(server_path);
        };
        loader = std::make_shared<doc_loader>("doc_loader", "", nullptr, recorder(),
                                              controller.get(), layout, document_box, p);
        return loader.get();
    }

    // The document's own "read_file" when it is held; the other held reads
    // (the reopened book's files) go on to the data manager.
    std::optional<reading_test::test_data::held_request> document_read() {
        std::optional<reading_test::test_data::held_request> found;
        auto held = std::move(data->held);
        data->held.clear();
        for (auto& h : held) {
            if (loader && !loader->remote_path.empty() && h.r.path.path == loader->remote_path &&
                !found)
                found = h;
            else
                data->vqm::appdata_manager::process(h.connection, h.id, h.r);
        }
        return found;
    }
    // Hands a held read to the data manager.
    void pass(const reading_test::test_data::held_request& h) {
        data->vqm::appdata_manager::process(h.connection, h.id, h.r);
    }
    // Runs until the loader's document read is held, passing the others on.
    std::optional<reading_test::test_data::held_request> wait_document_read() {
        std::optional<reading_test::test_data::held_request> found;
        run_until([&] {
            if (!found)
                found = document_read();
            return found.has_value();
        });
        return found;
    }
    // Runs until `done`, passing every held read but the document's on.
    bool run_passing(const std::function<bool()>& done) {
        return run_until([&] {
            if (auto extra = document_read())
                pass(*extra);
            return done();
        });
    }

    std::size_t requests(const std::string& tag, const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : data->seen)
            if (r.tag == tag && r.path.path == path)
                ++n;
        return n;
    }
    const bat::data_manager::request* request(const std::string& tag,
                                              const std::string& path) const {
        for (const auto& r : data->seen)
            if (r.tag == tag && r.path.path == path)
                return &r;
        return nullptr;
    }

    std::string line(const std::string& box_id) const {
        const auto html = bat::bc::find_box(bat::bc::find_box(loader->element, box_id), "html");
        return html && html->tag.html ? *html->tag.html : std::string();
    }
    bool shows(const std::string& box_id) const {
        return bat::bc::is_visible(bat::bc::find_box(loader->element, box_id));
    }
    bool shows_import_error() const {
        return shows("text_error") &&
               line("text_error").find("Unable to import the document.") != std::string::npos;
    }

    std::shared_ptr<doc_loader> loader;
    std::vector<std::string> completions;
    std::vector<vqm::frame::book_cover_params> covers;
};

} // namespace loader_test
