// A pagination frame for the page jobs' tests that answers with scripted
// page reports in place of a web box: its layout holds "paginator_body" and
// in it "html", the node the jobs' DOM proxy points at. Whenever a job says
// the box changed, the frame reads the node and, when a page request and a
// pagination callback are there, reports what the script says about the
// content. Everything of the frame runs on the test's thread.
#pragma once

#include "core/net/url_text.h"
#include "core/xml/dom_proxy.h"
#include "core/xml/namespaces.h"
#include "documents/epub/tests/book_fixture.h"
#include "documents/pager/package_pager.h"
#include "documents/pager/page_finder.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pager_test {

namespace fs = std::filesystem;
using vqm::applet::package_pager;
using vqm::applet::page_finder;

// One layout the frame saw: the content's file name (or "page" for a page
// the book made), its anchors and the page asked for.
struct layout_seen {
    std::string file;
    std::string from;
    std::string to;
    std::int32_t page = 0;
    std::string anchor;
    bool operator==(const layout_seen& o) const {
        return file == o.file && from == o.from && to == o.to && page == o.page &&
               anchor == o.anchor;
    }
};

inline std::ostream& operator<<(std::ostream& out, const layout_seen& l) {
    return out << l.file << "#" << l.from << ".." << l.to << "@" << l.page << ":" << l.anchor;
}

// A book on disk: files below root/OEBPS, the package describing them. The
// root is the folder "book" of a scratch folder, so that files can lie
// beside the book.
struct book_on_disk {
    explicit book_on_disk(const std::string& label) : folder(label) {
        package.book_root = (folder.path / "book").string();
        package.base_folder = (folder.path / "book" / "OEBPS").string();
        fs::create_directories(package.base_folder);
    }
    void file(const std::string& href, const std::string& text = "<html/>") {
        quarlo_test::write_file(package.base_folder, href, text);
    }
    void item(const std::string& id, const std::string& href, bool linear = true) {
        vqm::doc::package::item i;
        i.id = id;
        i.href = href;
        i.is_file = true;
        i.media_type = "application/xhtml+xml";
        package.manifest.push_back(i);
        package.spine.push_back({id, linear});
    }
    quarlo_test::temp_folder folder;
    vqm::doc::package package;
};

class scripted_frame : public ::testing::Test {
protected:
    void SetUp() override {
        quarlo_test::use_test_log();
        vqm::applet::set_page_wait_scale(0);
        std::istringstream in("<?xml version=\"1.0\"?><layout xmlns=\"" + bcf_namespace +
                              "\"><box id=\"paginator_body\"><content><box id=\"html\" "
                              "type=\"web\"/></content></box></layout>");
        layout = jj::xml::parse_layout(in);
        html = bat::bc::find_box(layout, "html");
        ASSERT_TRUE(html);
    }
    void TearDown() override { vqm::applet::set_page_wait_scale(1); }

    bat::applet::layout_dom_proxy proxy() const {
        bat::applet::layout_dom_proxy p;
        p.queue = const_cast<tb::aqueue*>(&frame);
        p.root = html;
        return p;
    }
    template <class... A> bat::post_callback<void(A...)> on_frame(std::function<void(A...)> f) {
        return bat::post_callback<void(A...)>(frame.get_reference(), std::move(f));
    }

    package_pager::callbacks pager_callbacks(bool with_items = true) {
        package_pager::callbacks c;
        c.on_changed = on_frame<>(std::function<void()>([this] { on_changed(); }));
        c.on_completed =
            on_frame<>(std::function<void()>([this] { events.push_back("completed"); }));
        c.on_progress = on_frame<float>(std::function<void(float)>(
            [this](float f) { events.push_back("progress " + std::to_string(f).substr(0, 4)); }));
        if (with_items)
            c.on_item_pages = on_frame<const std::string&, const vqm::user_store::page_info&>(
                std::function<void(const std::string&, const vqm::user_store::page_info&)>(
                    [this](const std::string& id, const vqm::user_store::page_info& p) {
                        events.push_back("item " + id + " " + std::to_string(p.pagenum));
                        items[id] = p;
                    }));
        return c;
    }
    page_finder::callbacks finder_callbacks() {
        page_finder::callbacks c;
        c.on_changed = on_frame<>(std::function<void()>([this] { on_changed(); }));
        c.on_found = on_frame<const std::string&, std::int32_t>(
            std::function<void(const std::string&, std::int32_t)>(
                [this](const std::string& id, std::int32_t page) {
                    events.push_back("found " + id + " " + std::to_string(page));
                    found = true;
                }));
        return c;
    }

    // The frame's refresh: answers the page request of the "html" node.
    void on_changed() {
        ++changes;
        const bat::node_state& state = html->tag;
        const auto& report = std::get<bat::node_state::pagination_slot>(state.callbacks);
        const auto* request = state.pagination.get<pui::pagination_info::pagination>();
        const auto* content = state.content.get<pui::web_box::content>();
        if (!report || !request || !content || hold_reports)
            return;
        layout_seen seen{content->kind == 0 ? fs::path(content->source).filename().string()
                                            : "page",
                         content->from_id, content->to_id, request->page, request->anchor};
        layouts.push_back(seen);
        pui::pagination_count c;
        if (!request->anchor.empty()) {
            const auto at = anchor_pages.find(seen.from);
            c.pages = at == anchor_pages.end() ? request->page : at->second;
        } else {
            const std::int32_t total = pages_of(seen);
            // As a web box: the pages cut so far, one more than asked for
            // while the item goes on.
            c.pages = total <= request->page ? total : request->page + 1;
            c.width = extent;
            c.height = page_height;
        }
        report(c);
    }
    std::int32_t pages_of(const layout_seen& l) const {
        const auto at = item_pages.find(l.from.empty() ? l.file : l.file + "#" + l.from);
        return at == item_pages.end() ? 1 : at->second;
    }

    // Runs the frame's queue until `done` holds (true) or two minutes passed,
    // a bound that only ends a hang.
    bool run_frame_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            frame.items.wait(10);
            frame.process(nullptr);
        }
        return true;
    }
    // Runs the frame's queue for what arrives within `ms`.
    void run_frame_for(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            frame.items.wait(5);
            frame.process(nullptr);
        }
    }

    tb::aqueue frame{"frame"};
    jj::xml::layout_pointer layout;
    jj::xml::layout_pointer html;
    // The script: pages by "file" or "file#anchor", and for anchor requests
    // the page found in the content starting at an anchor.
    std::map<std::string, std::int32_t> item_pages;
    std::map<std::string, std::int32_t> anchor_pages;
    std::int32_t extent = 600;
    std::int32_t page_height = 800;
    bool hold_reports = false;

    std::vector<layout_seen> layouts;
    std::vector<std::string> events;
    std::map<std::string, vqm::user_store::page_info> items;
    int changes = 0;
    bool found = false;
};

} // namespace pager_test
