// The main window's actions with doubles of every screen they open: each
// registry gets a maker that records what it was given and makes a frame of
// the test layout's definitions; the reading frames report a document of
// the test's choosing. The user's library is a real one whose file requests
// go to a broker double, filled by the test.
#pragma once

#include "shell/workspace/tests/workspace_stage.h"

#include "documents/library/library.h"
#include "shell/workspace/community_screens.h"
#include "shell/workspace/library_screens.h"
#include "shell/workspace/reading_screens.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace workspace_fixture {

using vqm::frame::frame_place;

// Two document ids.
const std::string kept_id = "0123456789abcdef0123456789abcdef";
// Not in the library that actions_stage builds, which holds only kept_id, so the two ids separate
// a known document from a new one.
const std::string other_id = "fedcba9876543210fedcba9876543210";

// A place may come without a definition; the fallback lets the double still be built from a box of
// the test layout.
inline std::string definition_or(const frame_place& p, const char* own) {
    return p.definition.empty() ? own : p.definition;
}

// A screen of any registry that needs no more than an active frame.
struct screen_double : active {
    // Runs on the controller's own queue, so the place must carry a controller. Its close callback
    // is passed on to the base.
    explicit screen_double(const frame_place& p, const char* own = "some_popup")
        : active(p.close, definition_or(p, own), p.controller->own_queue, p.updater, p.name,
                 p.model, p.owner) {}
};

// Always built from "some_popup", whatever definition the place names. The place's close fills
// both of the base's last two callbacks, so either of them closes the chooser.
struct chooser_double : vqm::frame::folder_selector_frame {
    explicit chooser_double(const frame_place& p)
        : folder_selector_frame(p.controller, p.controller->own_queue, p.name, "some_popup",
                                p.model, p.owner, p.updater, p.close, p.close) {}
    // Null until the test sets a folder, which stands for a user who has chosen nothing.
    hicl::item_pointer get_folder() override { return folder; }
    hicl::item_pointer folder;
};

// Takes the definition as given, with no fallback, so the layout must contain the one the window
// asks for.
struct signup_double : vqm::frame::signup_frame {
    explicit signup_double(const frame_place& p)
        : signup_frame(p.close, p.updater, p.controller, p.name, p.definition, p.model, p.owner) {}
    // Keeps each call, even one with no fields, so a test can tell an empty fill from none at all.
    void fill_form(const std::map<std::string, std::string>& fields) override {
        forms.push_back(fields);
    }
    std::vector<std::map<std::string, std::string>> forms;
};

struct forum_double : vqm::frame::forum_frame {
    explicit forum_double(const frame_place& p)
        : forum_frame(p.close, p.updater, p.controller, p.name, definition_or(p, "some_popup"),
                      p.model, p.owner) {}
    void make_comment(const pui::selection&, const std::string&, const vqm::doc::locator::position&,
                      const std::string&) override {}
};

// Stands in for an import: the test sets the result in what and decides when the cover is done by
// calling cover_ready.
struct loader_double : vqm::frame::doc_loader_frame {
    explicit loader_double(const frame_place& p)
        : doc_loader_frame(p.close, p.updater, p.controller, p.name, "loader_frame", p.model,
                           p.owner) {}
    imported_document imported() const override { return what; }
    // Only the latest callback is kept. It is empty until the window asks for a cover, and calling
    // an empty std::function throws.
    void show_cover(std::function<void()> ready) override { cover_ready = std::move(ready); }
    imported_document what;
    std::function<void()> cover_ready;
};

// A reading frame (and the notes book) whose document the test sets.
struct reading_double : vqm::frame::document, vqm::frame::reading_view {
    // The updater comes before the close callback here, while the base takes them the other way
    // round; keep the swap in mind when changing either list.
    reading_double(bat::update_callback updater, std::function<void()> close, vqm::central* c,
                   const std::string& name, const std::string& definition,
                   jj::xml::layout_pointer model, jj::xml::layout_pointer owner)
        : document(std::move(close), std::move(updater), c, name, definition, std::move(model),
                   std::move(owner)) {}
    // An empty docid means that no document is shown yet. The facts are copied out even then, so
    // callers must go by the result.
    bool shown_document(document_facts& out) const override {
        out = facts;
        return !facts.docid.empty();
    }
    std::string local_file_path() const override { return local_file; }
    void on_goto_note_pos(const hicl::item_pointer& location) override {
        locations.push_back(location);
    }
    void forget_document() override {
        if (on_forget)
            on_forget(name);
    }
    // The page of the title line.
    std::string title_page() const {
        // Gives an empty string when the title line has no page, so a test can compare the text
        // without checking first.
        const auto page = bat::bc::find_box(bat::bc::find_box(element, "frame_title"), "html");
        return page ? page->find_child(bat::bc::bcf_name("source"))->text() : std::string();
    }
    // A link followed in the title line.
    void follow_title_link() {
        // Needs the title line's page to be there, since it is used without a check; title_page()
        // can tell beforehand.
        const auto page = bat::bc::find_box(bat::bc::find_box(element, "frame_title"), "html");
        std::get<bat::node_state::navigate_slot>(page->tag.callbacks)("#event?act_=goto", {});
    }

    document_facts facts;
    std::string local_file;
    std::vector<hicl::item_pointer> locations;
    // Optional: when set, it is called with the frame's name each time the window tells the frame
    // to forget its document.
    std::function<void(const std::string& name)> on_forget;
};

// What a maker was given, and what it made (gone once the window let it go).
template <class Params, class Made> struct made {
    // The parameters are a copy and outlive the screen, so a test can still call their callbacks.
    // The weak pointer keeps the window the frame's owner: once the window lets go, lock() gives
    // null.
    Params params;
    std::weak_ptr<Made> frame;
};

// The library's requests, unanswered.
struct broker_double : bat::data_manager {
    using bat::data_manager::data_manager;
    // Requests pile up in got and no reply is sent; a test that needs an answer has to give it
    // itself.
    void process(connection*, std::int32_t, const request& r) override { got.push_back(r); }
    // Cancelling ends the connection's life here, so the pointer must not be used afterwards.
    void cancel(connection* c) override { delete c; }
    std::vector<request> got;
};

// The key becomes the item's id, while docid is an ordinary value. Extra values are written last,
// so a "docid" among them would replace the argument.
inline hicl::item_pointer entry(const std::string& key, const std::string& docid,
                                const std::map<std::string, std::string>& values = {}) {
    auto e = std::make_shared<hicl::item>("document", key);
    e->values["docid"] = hicl::item::value(docid);
    for (const auto& [name, text] : values)
        e->values[name] = hicl::item::value(text);
    return e;
}
// Builds a folder or the recent list, with the key serving as both id and name. A "recent" item
// gets no "folders" value, and a folders argument given for it is dropped.
inline hicl::item_pointer list_item(const std::string& type, const std::string& key,
                                    hicl::collection documents,
                                    hicl::collection folders = hicl::collection()) {
    auto f = std::make_shared<hicl::item>(type, key);
    f->values["name"] = hicl::item::value(key);
    f->values["documents"].content = std::make_shared<hicl::collection>(std::move(documents));
    if (type != "recent")
        f->values["folders"].content = std::make_shared<hicl::collection>(std::move(folders));
    return f;
}

// Base for tests of the window's actions. The window asks the registries for its screens, the
// makers set here record the parameters and return doubles, and the test then plays the screen by
// calling the recorded callbacks. Work put on the queue shows only after drain().
class actions_stage : public stage {
protected:
    // The makers must be in place before a window opens, since it gets its screens from them. They
    // capture this fixture, so they must not be called after it is gone.
    void SetUp() override {
        stage::SetUp();
        using namespace vqm::frame;
        // The data manager handed in is ignored: the library gets the broker double instead, so
        // its file requests end up in broker->got.
        library_registry::set([this](tb::aqueue& parent, std::uint32_t max_recents,
                                     std::shared_ptr<vqm::user_store> user_data, bat::data_manager*,
                                     std::function<void()> on_loaded) {
            // Made before the library, which is given only a raw pointer to it; the fixture
            // remains the owner.
            broker = std::make_unique<broker_double>(parent);
            made_library = std::make_shared<vqm::doc::library>(parent, max_recents, user_data,
                                                               broker.get(), nullptr);
            // The user's library file as read: a folder "fold" in the root
            // holding the document `kept_id`, and an empty recent list.
            made_library->items = {
                list_item("root_folder", "root", {},
                          {list_item("folder", "fold",
                                     {entry("kept_entry", kept_id, {{"title", "Kept"}})})}),
                list_item("recent", "recent", {})};
            made_library->loaded = true;
            // Kept instead of called, so that the window can be seen before its library is
            // reported as loaded.
            library_loaded = std::move(on_loaded);
            library_queue = &parent;
            return made_library;
        });
        publication_registry::set([this](const publication_params& p) {
            const frame_place& at = p.place;
            auto frame = std::make_shared<reading_double>(
                at.updater, at.close, at.controller, at.name, at.definition, at.model, at.owner);
            // The facts are copied when the frame is made, so a later change of next_document
            // affects only the frames made after it.
            frame->facts = next_document;
            frame->local_file = next_local_file;
            publications.push_back({p, frame});
            return frame;
        });
        notes_book_registry::set([this](const notes_book_params& p) {
            const frame_place& at = p.place;
            auto frame = std::make_shared<reading_double>(
                at.updater, at.close, at.controller, at.name, at.definition, at.model, at.owner);
            // No facts are set here: a notes book does not take up next_document, and a test that
            // wants it to show a document fills in the facts itself.
            notes_books.push_back({p, frame});
            return frame;
        });
        library_screen_registry::set([this](const library_screen_params& p) {
            auto frame = std::make_shared<screen_double>(p.place);
            // The record takes a weak pointer, and the returned shared pointer is what keeps the
            // frame alive.
            library_screens.push_back({p, frame});
            return frame;
        });
        folder_selector_registry::set([this](const folder_selector_params& p) {
            auto frame = std::make_shared<chooser_double>(p.place);
            choosers.push_back({p, frame});
            return frame;
        });
        doc_loader_registry::set([this](const doc_loader_params& p) {
            auto frame = std::make_shared<loader_double>(p.place);
            loaders.push_back({p, frame});
            return frame;
        });
        recent_docs_registry::set([this](const recent_docs_params& p) {
            auto frame = std::make_shared<screen_double>(p.place);
            recents.push_back({p, frame});
            return frame;
        });
        signin_registry::set([this](const signin_params& p) {
            auto frame = std::make_shared<screen_double>(p.place);
            signins.push_back({p, frame});
            return frame;
        });
        signup_registry::set([this](const signup_params& p) {
            auto frame = std::make_shared<signup_double>(p.place);
            signups.push_back({p, frame});
            return frame;
        });
        account_editor_registry::set([this](const account_editor_params& p) {
            auto frame = std::make_shared<screen_double>(p.place);
            editors.push_back({p, frame});
            return frame;
        });
        forum_registry::set([this](const forum_params& p) {
            auto frame = std::make_shared<forum_double>(p.place);
            forums.push_back({p, frame});
            return frame;
        });
    }
    void TearDown() override {
        // The order matters. Users of the library go first, then the fixture's own hold on it; the
        // drain lets work still queued run while the broker exists, and only then is the broker
        // destroyed, because the library holds a raw pointer to it.
        controller.reset();
        data.reset();
        made_library.reset();
        drain();
        broker.reset();
        using namespace vqm::frame;
        // An empty maker replaces each lambda that captured this fixture, so a later test cannot
        // reach into a destroyed object.
        publication_registry::set({});
        notes_book_registry::set({});
        library_screen_registry::set({});
        folder_selector_registry::set({});
        doc_loader_registry::set({});
        recent_docs_registry::set({});
        signin_registry::set({});
        signup_registry::set({});
        account_editor_registry::set({});
        forum_registry::set({});
        stage::TearDown();
    }

    // A main window whose library has loaded (the buttons are there).
    void open_window(bool registered = false) {
        // The library is reported as loaded before the clock moves on, so a test starts with both
        // the buttons and the account panel present.
        open(registered);
        load_library();
        // The account panel, as the window makes it half a second later.
        advance(500);
    }
    layout_pointer document_box() const { return bat::bc::find_box(layout, "document_box"); }
    // The window's child of that name, as the double it is.
    template <class F> F* child(const std::string& name) const {
        // Null both when there is no such child and when it is of another type. The window keeps
        // ownership, so the pointer is good only while the child is open.
        return dynamic_cast<F*>(window->find_child(name));
    }
    // An index beyond the frames made throws; a frame the window has already let go gives null.
    reading_double* reading(std::size_t i) const { return publications.at(i).frame.lock().get(); }
    // Opens a document from the disk and lets it report its document.
    reading_double* open_from_disk(const std::string& path, const std::string& docid,
                                   const std::string& title) {
        // Both values must be set before the file is opened, because the maker copies them into
        // the new frame.
        next_document = {docid, title, "Ann Author", "epub"};
        next_local_file = path;
        window->open_selected_file(path);
        // The first drain lets the opening finish, so that the newest record belongs to this file;
        // the second lets the window act on the ready report.
        drain();
        auto* frame = reading(publications.size() - 1);
        publications.back().params.ready_callback();
        drain();
        return frame;
    }
    std::vector<std::string> child_names() const {
        std::vector<std::string> names;
        for (const auto& [name, entry] : window->children)
            names.push_back(name);
        return names;
    }

    // Owned here, since the library has only a raw pointer; TearDown destroys it last of the
    // library's parts.
    std::unique_ptr<broker_double> broker;
    // By default a new frame reports the document that the library already holds, with the same id
    // and title; a test of an unknown document sets another id first.
    vqm::frame::reading_view::document_facts next_document{kept_id, "Kept", "Ann Author", "epub"};
    std::string next_local_file;
    // Records stay in order of making and are not removed on closing, so a list's size counts the
    // screens ever made, not those still open.
    std::vector<made<vqm::frame::publication_params, reading_double>> publications;
    std::vector<made<vqm::frame::notes_book_params, reading_double>> notes_books;
    std::vector<made<vqm::frame::library_screen_params, screen_double>> library_screens;
    std::vector<made<vqm::frame::folder_selector_params, chooser_double>> choosers;
    std::vector<made<vqm::frame::doc_loader_params, loader_double>> loaders;
    std::vector<made<vqm::frame::recent_docs_params, screen_double>> recents;
    std::vector<made<vqm::frame::signin_params, screen_double>> signins;
    std::vector<made<vqm::frame::signup_params, signup_double>> signups;
    std::vector<made<vqm::frame::account_editor_params, screen_double>> editors;
    std::vector<made<vqm::frame::forum_params, forum_double>> forums;
};

} // namespace workspace_fixture
