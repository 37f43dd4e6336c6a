// The cover setters and the edition uploads: which design a change lands
// on, what it sends and removes, and what the saved edition holds.
#include "documents/book/book.h"

#include "cover_fixture.h"
#include "documents/book/cover_files.h"
#include "tests/fixtures/camera_photo.h"
#include "tests/fixtures/file_size_limit.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using book_test::server_file;
using book_test::server_path_of;
using vqm::doc::book;
using names = std::vector<std::string>;

// Thirty-two characters, each a lower-case hexadecimal digit: the form the tests below expect of a
// fresh design id, picture name or edition name. The keys differ from run to run, so the tests
// check this form instead of a fixed text.
bool is_key(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Builds an item as an edition would hold it: `texts` become text values and `files` become server
// paths. The files are set last, so a name given in both lists ends up as a path. Callers add
// further values, times or nested collections through the returned pointer.
hicl::item_pointer item(const std::string& type, const std::string& id,
                        std::vector<std::pair<std::string, std::string>> texts = {},
                        std::vector<std::pair<std::string, std::string>> files = {}) {
    auto i = std::make_shared<hicl::item>(type, id);
    for (const auto& [name, text] : texts)
        i->values[name] = hicl::item::value(text);
    for (const auto& [name, path] : files)
        i->values[name] = server_file(path);
    return i;
}

// The names come out in the order in which `values` iterates, and the lists compared with them
// below are written alphabetically. A name added to one of those lists has to go in at its sorted
// place.
names value_names(const hicl::item& i) {
    names out;
    for (const auto& entry : i.values)
        out.push_back(entry.first);
    return out;
}

// An absent value reads as "(none)", so it can be told from a value holding empty text. The
// difference matters for "using", which marks the design in use by being there, even with an empty
// text.
std::string text_of(const hicl::item& i, const std::string& name) {
    const auto it = i.values.find(name);
    return it == i.values.end() ? std::string("(none)") : hicl::item::value::text(it->second);
}

struct cover_setters : book_test::cover_fixture {
    // The server path a setter gives a new picture: the edition's folder, a
    // fresh key, `suffix` ("_snapshot" or nothing) and `extension`.
    bool is_new_picture(const std::string& path, const std::string& suffix,
                        const std::string& extension) {
        // Built again on each call from the book's current edition, so a path is measured against
        // the name the edition has when the check is made.
        const std::string folder = b->paths.at("private") + "edition/" + b->edition + "/";
        if (path.compare(0, folder.size(), folder) != 0)
            return false;
        const std::string name = path.substr(folder.size());
        // The length is compared first, so taking the name apart at position 32 cannot go out of
        // range. For "_snapshot" and ".png" the name must have 32 + 9 + 4 = 45 characters. A slash
        // in the key part fails is_key, so a picture in a subfolder is not accepted.
        return name.size() == 32 + suffix.size() + extension.size() && is_key(name.substr(0, 32)) &&
               name.substr(32) == suffix + extension;
    }
};

// Calls resize_cover_image directly, without opening a book: the result is read from the file item
// it fills, where "path" names the file to send.
TEST_F(cover_setters, a_picture_is_sent_as_it_is_up_to_1200_pixels_wide_and_reduced_beyond) {
    struct size_case {
        const char* name;
        unsigned width, height;
        unsigned sent_width, sent_height;
        bool reduced;
    };
    // A reduced height follows the width with its fraction dropped, not rounded: 800 * 1200 / 1201
    // = 799.3 gives 799, and 3 * 1200 / 2400 = 1.5 gives 1. The pair 1200 and 1201 pins the limit:
    // the first is still sent as it is, the second is the narrowest picture that is reduced.
    const std::vector<size_case> cases = {
        {"narrow", 40, 60, 40, 60, false},
        {"exactly_1200", 1200, 30, 1200, 30, false},
        {"1201_by_800", 1201, 800, 1200, 799, true},
        {"2400_by_3", 2400, 3, 1200, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = picture(std::string(c.name) + ".png", c.width, c.height);
        hicl::item file("front_cover", "image");
        ASSERT_TRUE(vqm::doc::resize_cover_image(source, host, file));
        const std::string sent = text_of(file, "path");
        const auto loaded = pui::load_image(sent);
        EXPECT_EQ(loaded->width(), c.sent_width);
        EXPECT_EQ(loaded->height(), c.sent_height);
        // "delete_local" goes only with the reduced copy. When nothing is reduced, the path sent
        // is the chosen picture itself, and that file has to outlive the upload.
        EXPECT_EQ(file.values.count("delete_local"), c.reduced ? 1u : 0u);
        EXPECT_EQ(sent == source, !c.reduced);
        if (c.reduced) {
            // The copy is made in the data manager's net folder, not beside the source. The test
            // of unusable pictures relies on this when it looks for leftovers there.
            EXPECT_EQ(fs::path(sent).parent_path(), fs::path(host.manager->store().net_folder()));
            EXPECT_EQ(fs::path(sent).extension(), ".png");
        }
        EXPECT_TRUE(fs::exists(source));
    }

    // What cannot be loaded leaves the file item alone.
    quarlo_test::log_capture log;
    const std::string text = (pictures.path / "text.png").string();
    std::ofstream(text) << "not a picture";
    // Two ways to fail: a file that exists but holds no picture, whatever its extension says, and
    // a file that does not exist. In both the item must stay empty, so that a caller cannot send a
    // half-described file.
    for (const std::string& source : {text, (pictures.path / "absent.png").string()}) {
        hicl::item file("front_cover", "image");
        EXPECT_FALSE(vqm::doc::resize_cover_image(source, host, file));
        EXPECT_TRUE(file.values.empty());
    }
    EXPECT_TRUE(log.has_error("resize_cover_image: unable to load the image"));
}

// A phone's photograph chosen as a custom cover is decoded no larger than
// the cover it becomes, and sent as that: decoded whole, its 24 M pixels
// would take the picture helper past its limits, and the cover would be
// refused.
TEST_F(cover_setters, a_camera_photo_chosen_as_a_cover_is_sent_reduced) {
    const std::string photo = (pictures.path / "photo.jpg").string();
    test_fixtures::write_camera_photo(photo);
    // Declared after the photograph has been written and kept to the end of the test, so that both
    // the reduction and the loading of the sent file happen while it exists.
    test_fixtures::camera_photo_limits limits;
    quarlo_test::log_capture log;
    hicl::item file("front_cover", "image");
    ASSERT_TRUE(vqm::doc::resize_cover_image(photo, host, file));
    const std::string sent = text_of(file, "path");
    EXPECT_NE(sent, photo);
    EXPECT_EQ(file.values.count("delete_local"), 1u);
    // The photograph is 6000 pixels wide, and its 24 M pixels make it 4000 high, so at a width of
    // 1200 the height is 4000 * 1200 / 6000 = 800.
    const auto loaded = pui::load_image(sent);
    EXPECT_EQ(loaded->width(), 1200u);
    EXPECT_EQ(loaded->height(), 800u);
    // The logged width is that of the photograph, not the smaller one it is decoded to.
    EXPECT_TRUE(log.has_line("INFO", "resize_cover_image: file=" + photo + ": width=6000"));
}

TEST_F(cover_setters, each_setter_sends_its_file_under_a_new_name_and_makes_a_design_in_use) {
    // One row for each setter: the file handed to it, then the design type, the value and the name
    // ending that must appear in the saved edition. `deletes_source` tells whether the file given
    // is gone after the upload.
    struct setter_case {
        const char* name;
        std::function<void(book&, const std::string&)> set;
        const char* source;
        const char* type;
        const char* value;
        const char* suffix;
        const char* extension;
        bool deletes_source;
    };
    // The extension is taken from the source in lower case: "Cover.PNG" is stored as a key and
    // ".png", "front.JPG" as a key, "_snapshot" and ".jpg", and "cover" as the bare key. Sources
    // of pictures stay, since they are the user's files; sources of snapshots are removed once
    // sent.
    const std::vector<setter_case> cases = {
        {"front_picture_upper_case_extension",
         [](book& b, const std::string& p) { EXPECT_TRUE(b.set_front_cover_image("m=1", p)); },
         "Cover.PNG", "front_cover", "image", "", ".png", false},
        {"back_picture_without_extension",
         [](book& b, const std::string& p) { EXPECT_TRUE(b.set_back_cover_image(p)); }, "cover",
         "back_cover", "image", "", "", false},
        {"front_snapshot", [](book& b, const std::string& p) { b.set_front_cover_snapshot(p); },
         "front.JPG", "front_cover", "snapshot", "_snapshot", ".jpg", true},
        {"back_snapshot", [](book& b, const std::string& p) { b.set_back_cover_snapshot(p); },
         "back.png", "back_cover", "snapshot", "_snapshot", ".png", true},
        {"default_snapshot", [](book& b, const std::string& p) { b.set_default_snapshot(p); },
         "default.png", "default_info", "snapshot", "_snapshot", ".png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The edition file is answered as missing, so the edition starts empty and the setter has
        // no design to change: it has to make one.
        open_with({}, false);
        const std::string source = picture(c.source);
        c.set(*b, source);
        settle();
        const auto saved = saved_editions();
        ASSERT_EQ(saved.size(), 1u);
        ASSERT_EQ(saved[0].size(), 1u);
        // Read from the text that was written, not from the book's memory, so the checks below
        // cover what another reader of the edition would get.
        const hicl::item& design = *saved[0][0];
        EXPECT_EQ(design.type, c.type);
        EXPECT_TRUE(is_key(design.id)) << design.id;
        EXPECT_TRUE(is_new_picture(server_path_of(design, c.value), c.suffix, c.extension))
            << server_path_of(design, c.value);
        EXPECT_EQ(text_of(design, "access"), "private");
        EXPECT_EQ(text_of(design, "owner"), host.manager->user_key());
        EXPECT_EQ(text_of(design, "using"), "");
        // Times are not part of what is saved: parsed back, the values have no ordinary date, for
        // which is_special is true. In memory the book does keep them, as the test of replaced
        // pictures shows.
        for (const auto& [name, value] : design.values)
            EXPECT_TRUE(value.created.is_special() && value.modified.is_special()) << name;
        // Only the front picture's setter takes a meta text. For the others the value must be
        // absent, not just empty, hence "(none)".
        EXPECT_EQ(text_of(design, "meta"),
                  std::string(c.type) == "front_cover" && std::string(c.value) == "image"
                      ? "m=1"
                      : "(none)");
        EXPECT_EQ(fs::exists(source), !c.deletes_source);
        EXPECT_EQ(b->edition_items.size(), 1u);
        EXPECT_TRUE(removals().empty());
        // The book goes first and the queues are emptied after it, so that work left over from
        // this case does not run into the next one, which opens a new book.
        b.reset();
        host.drain();
    }
}

TEST_F(cover_setters, a_template_on_an_empty_edition_becomes_the_front_page) {
    quarlo_test::log_capture log;
    open_with({}, false);
    b->set_front_cover_html("<p>[bc:title]</p>");
    settle();
    ASSERT_EQ(b->edition_items.size(), 1u);
    const hicl::item& design = *b->edition_items[0];
    EXPECT_EQ(design.type, "front_cover");
    EXPECT_TRUE(is_key(design.id));
    // A template brings no picture, so the design has no "image", "snapshot" or "meta"; the
    // access, the owner and the mark of use are added by the upload.
    EXPECT_EQ(value_names(design), (names{"access", "html", "owner", "using"}));
    EXPECT_EQ(text_of(design, "html"), "<p>[bc:title]</p>");
    ASSERT_EQ(saved_editions().size(), 1u);
    EXPECT_EQ(book_test::hcl_text(saved_editions()[0]), book_test::hcl_text(b->edition_items));
    EXPECT_EQ(last_write(std::string("edition/default/edition.hcl")).user_id, b->docid);
    const auto* page = b->find_front_cover_item();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->media_type, "text/html");
    // The design keeps the template with its placeholder, while the page built from it has the
    // book's title filled in. Saving the filled text instead would freeze the title in the cover.
    EXPECT_EQ(page->href, "<p>A Title</p>");
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::set_front_cover_html"));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::upload_item_files"));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::on_upload_done upload done"));
}

// The files of the old design are removed from the server once the new picture is in place, unless
// the design is public.
TEST_F(cover_setters, a_new_picture_replaces_the_file_of_a_private_design_but_not_of_a_public_one) {
    struct access_case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> access;
        bool removes;
    };
    // Just the exact text "public" spares the files. A missing access value and "Public" with a
    // capital both count as not public, so their files are removed.
    const std::vector<access_case> cases = {
        {"private", {{"access", "private"}}, true},
        {"no_access_value", {}, true},
        {"other_text", {{"access", "Public"}}, true},
        {"public", {{"access", "public"}}, false},
    };
    const boost::posix_time::ptime made(boost::gregorian::date(2020, 3, 4),
                                        boost::posix_time::time_duration(5, 6, 7));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto design = item("front_cover", "f1", c.access,
                           {{"image", "/old/front.png"}, {"snapshot", "/old/front_snapshot.png"}});
        design->values["html"] = hicl::item::value("<p/>");
        design->values["using"] = hicl::item::value("");
        design->values["image"].created = made;
        design->values["owner"] = hicl::item::value("SOMEONE");
        open_with({design});
        const boost::posix_time::ptime now(boost::gregorian::date(2026, 5, 1),
                                           boost::posix_time::time_duration(10, 0, 0));
        // Set after the book has opened, so the times checked below can only come from this fixed
        // clock and not from the real one.
        b->clock = [now] { return now; };
        ASSERT_TRUE(b->set_front_cover_image("", picture(std::string(c.name) + ".png")));
        settle();
        // The new picture makes the old snapshot out of date, so both files go, the snapshot
        // first. The order is compared too.
        const names removed =
            c.removes ? names{"/old/front_snapshot.png", "/old/front.png"} : names{};
        EXPECT_EQ(removals(), removed);
        ASSERT_EQ(b->edition_items.size(), 1u);
        const hicl::item& changed = *b->edition_items[0];
        // A change gives the design a new id, although it stays the same entry of the edition;
        // nothing may hold on to the id "f1" across an upload.
        EXPECT_NE(changed.id, "f1");
        EXPECT_TRUE(is_key(changed.id));
        // "snapshot" has gone with its file, "html" has been kept, and "meta" is there although
        // the text passed was empty.
        EXPECT_EQ(value_names(changed),
                  (names{"access", "html", "image", "meta", "owner", "using"}));
        EXPECT_TRUE(is_new_picture(server_path_of(changed, "image"), "", ".png"));
        EXPECT_EQ(text_of(changed, "access"), "private");
        // The owner becomes the user making the change, whoever was named before, and the access
        // becomes private even where it was public.
        EXPECT_EQ(text_of(changed, "owner"), host.manager->user_key());
        // A replaced value keeps its creation and is modified now, by the
        // book's clock; a new one is both.
        const auto& image = changed.values.at("image");
        EXPECT_EQ(image.created, made);
        EXPECT_EQ(image.modified, now);
        const auto& meta = changed.values.at("meta");
        EXPECT_EQ(meta.created, now);
        EXPECT_EQ(meta.modified, now);
        b.reset();
        host.drain();
    }
}

TEST_F(cover_setters, a_value_set_to_its_own_server_path_removes_nothing) {
    open_with({item("front_cover", "f1", {{"using", ""}}, {{"image", "/same/front.png"}})});
    // Calls the upload directly, with a value that already is a server path, so there is no local
    // file to send. The old and the new path are the same here: removing the replaced file would
    // delete the one the design still names.
    b->upload_item_files("front_cover", "f1", {{"image", server_file("/same/front.png")}}, {});
    settle();
    EXPECT_TRUE(removals().empty());
    ASSERT_EQ(b->edition_items.size(), 1u);
    EXPECT_EQ(server_path_of(*b->edition_items[0], "image"), "/same/front.png");
}

TEST_F(cover_setters, snapshots_keep_the_design_and_templates_drop_its_snapshot) {
    open_with({item("front_cover", "f1", {{"using", ""}, {"html", "<p/>"}},
                    {{"image", "/old/front.png"}}),
               item("back_cover", "b1", {{"using", ""}}, {{"snapshot", "/old/back_snapshot.png"}}),
               item("default_info", "d1", {}, {{"snapshot", "/old/default.png"}})});
    // Three changes are asked for at once, each on another type. They are carried out one after
    // the other, which gives the three saved editions counted at the end.
    b->set_front_cover_snapshot(picture("front.png"));
    b->set_default_snapshot(picture("default.png"));
    b->set_back_cover_html("<p>back</p>");
    settle();
    // Just the back loses a file: its new template makes the old snapshot wrong. The front had no
    // snapshot to replace, and "/old/default.png" belongs to a design that is not in use and is
    // left alone.
    EXPECT_EQ(removals(), names{"/old/back_snapshot.png"});
    const auto front = designs("front_cover");
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(value_names(*front[0]),
              (names{"access", "html", "image", "owner", "snapshot", "using"}));
    EXPECT_EQ(server_path_of(*front[0], "image"), "/old/front.png");
    // "default_info" has no design in use: a new one is made, and the
    // sides keep theirs.
    const auto defaults = designs("default_info");
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0]->id, "d1");
    EXPECT_EQ(defaults[0]->values.count("using"), 0u);
    EXPECT_EQ(defaults[1]->values.count("using"), 1u);
    EXPECT_TRUE(is_new_picture(server_path_of(*defaults[1], "snapshot"), "_snapshot", ".png"));
    const auto back = designs("back_cover");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(value_names(*back[0]), (names{"access", "html", "owner", "using"}));
    // "using" is kept apart for each type: marking the new "default_info" design must not take the
    // mark from the front or the back.
    EXPECT_EQ(front[0]->values.count("using") + back[0]->values.count("using"), 2u);
    EXPECT_EQ(saved_editions().size(), 3u);
}

TEST_F(cover_setters, the_design_in_use_is_changed_and_alone_carries_using) {
    // The design in use is the second of its type, so taking the first front cover found would
    // change the wrong one. Its "using" holds "yes": the value's presence counts, and its text
    // becomes empty with the change.
    open_with({item("front_cover", "f1", {{"html", "first"}}),
               item("front_cover", "f2", {{"html", "second"}, {"using", "yes"}}),
               item("back_cover", "b1", {{"using", ""}})});
    b->set_front_cover_html("third");
    settle();
    const auto front = designs("front_cover");
    ASSERT_EQ(front.size(), 2u);
    EXPECT_EQ(front[0]->id, "f1");
    EXPECT_EQ(text_of(*front[0], "html"), "first");
    EXPECT_EQ(front[0]->values.count("using"), 0u);
    // The changed design keeps its place after "f1" but gets a new id, so it is found here by
    // position.
    EXPECT_NE(front[1]->id, "f2");
    EXPECT_EQ(text_of(*front[1], "html"), "third");
    EXPECT_EQ(text_of(*front[1], "using"), "");
    EXPECT_EQ(designs("back_cover")[0]->values.count("using"), 1u);
}

TEST_F(cover_setters, a_reset_drops_the_design_in_use_and_its_files_unless_public) {
    struct reset_case {
        const char* name;
        hicl::collection edition;
        bool back;
        names removed;
        std::size_t left;
        bool saved;
    };
    // One file sits directly in the design and another in an item of a nested collection. A reset
    // has to go down into such collections, or "/f/inner.png" would stay on the server with
    // nothing naming it.
    auto nested = item("front_cover", "f1", {{"using", ""}}, {{"image", "/f/image.png"}});
    auto inner = std::make_shared<hicl::collection>(
        hicl::collection{item("part", "p", {}, {{"background", "/f/inner.png"}})});
    nested->values["parts"].content = inner;
    // The first case leaves the unused design "f0" and its picture alone. The second drops a
    // public design from the edition but keeps its file. In the third no design is in use, so the
    // unused one is not taken instead and nothing is saved.
    const std::vector<reset_case> cases = {
        {"private_front",
         {item("front_cover", "f0", {}, {{"image", "/f/unused.png"}}), nested},
         false,
         {"/f/image.png", "/f/inner.png"},
         1,
         true},
        {"public_back",
         {item("back_cover", "b1", {{"using", ""}, {"access", "public"}}, {{"image", "/b.png"}})},
         true,
         {},
         0,
         true},
        {"no_design_in_use",
         {item("front_cover", "f0", {}, {{"image", "/f/unused.png"}})},
         false,
         {},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_with(c.edition);
        if (c.back)
            b->reset_back_cover();
        else
            b->reset_front_cover();
        settle();
        EXPECT_EQ(removals(), c.removed);
        EXPECT_EQ(b->edition_items.size(), c.left);
        EXPECT_EQ(saved_editions().size(), c.saved ? 1u : 0u);
        // The count is 1 once the book has opened. A reset that changed something brings it to 2,
        // because the pages are built again; one that found no design in use leaves it.
        EXPECT_EQ(b->resolve_id, c.saved ? 2u : 1u);
        b.reset();
        host.drain();
    }
}

// The edition's name is part of each path the book writes to, so it has to exist before the first
// path is made.
TEST_F(cover_setters, an_edition_without_a_name_gets_one_before_any_change) {
    struct named_case {
        const char* name;
        std::function<void(book&, const std::string&)> change;
    };
    const std::vector<named_case> cases = {
        {"front_template", [](book& b, const std::string&) { b.set_front_cover_html("x"); }},
        {"back_template", [](book& b, const std::string&) { b.set_back_cover_html("x"); }},
        {"front_snapshot", [](book& b, const std::string& p) { b.set_front_cover_snapshot(p); }},
        {"back_snapshot", [](book& b, const std::string& p) { b.set_back_cover_snapshot(p); }},
        {"default_snapshot", [](book& b, const std::string& p) { b.set_default_snapshot(p); }},
        {"front_picture",
         [](book& b, const std::string& p) { EXPECT_TRUE(b.set_front_cover_image("", p)); }},
        {"back_picture",
         [](book& b, const std::string& p) { EXPECT_TRUE(b.set_back_cover_image(p)); }},
    };
    // A history whose edition has an empty id opens the book with an empty edition name. The "id"
    // value is set apart from the item's own id.
    auto unnamed = item("edition", "");
    unnamed->values["id"] = hicl::item::value("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_with({}, false, {unnamed});
        ASSERT_EQ(b->edition, "");
        c.change(*b, picture(std::string(c.name) + ".png"));
        // Checked before the queues are serviced: the name is given within the setter's call, not
        // when the upload finishes.
        EXPECT_TRUE(is_key(b->edition));
        settle();
        // The name came from the history, so the new one must be saved there; otherwise the next
        // opening would not find the edition written under it.
        EXPECT_TRUE(b->history_modified);
        host.drain();
        std::size_t written = 0;
        for (const auto& g : requests.got) {
            // An empty name would show up as a doubled slash, as in "edition//edition.hcl".
            EXPECT_EQ(g.r.path.path.find("//"), std::string::npos) << g.r.path.path;
            written += g.r.path.path == edition_path() && g.r.tag == "write_file";
        }
        EXPECT_EQ(written, 1u);
        for (const auto& i : b->edition_items)
            for (const char* name : {"image", "snapshot"}) {
                const std::string path = server_path_of(*i, name);
                EXPECT_TRUE(path.empty() ||
                            path.find("/edition/" + b->edition + "/") != std::string::npos)
                    << path;
            }
        b.reset();
        host.drain();
    }
}

// A picture is checked before anything else is touched: a refused one must not even give the
// unnamed edition a name or mark the history as modified.
TEST_F(cover_setters, a_picture_that_cannot_be_used_changes_nothing) {
    auto unnamed = item("edition", "");
    unnamed->values["id"] = hicl::item::value("");
    open_with({}, false, {unnamed});
    quarlo_test::log_capture log;
    const std::string text = (pictures.path / "notes.png").string();
    std::ofstream(text) << "not a picture";
    EXPECT_FALSE(b->set_front_cover_image("m", text));
    EXPECT_FALSE(b->set_back_cover_image((pictures.path / "absent.jpg").string()));
    {
        // A reduced copy that cannot be written whole (nor can the log
        // meanwhile).
        const std::string wide = picture("wide.png", 1600, 900);
        // Declared after the wide picture has been written, which the limit would also stop. At
        // 1600 pixels wide the picture needs a reduced copy, and it is the writing of that copy
        // that fails. The limit ends with the block, before the checks that follow.
        const test_fixtures::file_size_limit tiny(16);
        EXPECT_FALSE(b->set_front_cover_image("m", wide));
    }
    // The copy that failed halfway must not be left behind either.
    EXPECT_TRUE(fs::is_empty(host.manager->store().net_folder()));
    EXPECT_FALSE(b->uploader);
    EXPECT_EQ(b->edition, "");
    EXPECT_FALSE(b->history_modified);
    host.drain();
    EXPECT_TRUE(requests.got.empty());
    EXPECT_TRUE(b->edition_items.empty());
    EXPECT_TRUE(log.has_error("vqm::doc::book::set_front_cover_image: the cover is left as it is"));
    EXPECT_TRUE(log.has_error("vqm::doc::book::set_back_cover_image: the cover is left as it is"));
}

TEST_F(cover_setters, a_file_that_was_not_stored_leaves_the_design_and_its_file) {
    open_with({item("front_cover", "f1", {{"using", ""}, {"access", "private"}, {"meta", "old"}},
                    {{"image", "/old/front.png"}, {"snapshot", "/old/snapshot.png"}})});
    quarlo_test::log_capture log;
    // A snapshot whose file is gone, and a picture taken away before it
    // was sent: the data manager cannot store either.
    b->set_front_cover_snapshot((pictures.path / "gone.png").string());
    // The setter loads the picture at once and accepts it. At 40 pixels wide it is sent from its
    // own file and not from a copy, so removing the file now makes the later upload fail.
    const std::string taken = picture("taken.png");
    ASSERT_TRUE(b->set_front_cover_image("new", taken));
    fs::remove(taken);
    settle();
    EXPECT_TRUE(removals().empty());
    ASSERT_EQ(b->edition_items.size(), 1u);
    const hicl::item& design = *b->edition_items[0];
    // Not even the id changes: the design is replaced as a whole after a successful upload, so the
    // meta text "new" is dropped together with its picture.
    EXPECT_EQ(design.id, "f1");
    EXPECT_EQ(server_path_of(design, "image"), "/old/front.png");
    EXPECT_EQ(server_path_of(design, "snapshot"), "/old/snapshot.png");
    EXPECT_EQ(text_of(design, "meta"), "old");
    EXPECT_TRUE(log.has_error("vqm::doc::book::on_upload_done: not stored, the design keeps its "
                              "snapshot"));
    EXPECT_TRUE(log.has_error("vqm::doc::book::on_upload_done: not stored, the design keeps its "
                              "image"));

    // The next change goes through as usual.
    ASSERT_TRUE(b->set_front_cover_image("newer", picture("kept.png")));
    settle();
    // The old files were still named by the design after the two failures, and go only now that a
    // new picture has been stored.
    EXPECT_EQ(removals(), (names{"/old/snapshot.png", "/old/front.png"}));
    EXPECT_EQ(text_of(*b->edition_items[0], "meta"), "newer");
}

TEST_F(cover_setters, changes_made_one_after_the_other_all_reach_the_edition) {
    open_with({}, false);
    b->set_front_cover_snapshot(picture("front.png"));
    b->set_back_cover_snapshot(picture("back.png"));
    ASSERT_TRUE(b->set_front_cover_image("", picture("first.png")));
    ASSERT_TRUE(b->set_front_cover_image("", picture("second.png")));
    // Four changes were made: the first is already being uploaded, and the other three wait in
    // order.
    EXPECT_EQ(b->cover_changes.size(), 3u);
    settle();
    const auto front = designs("front_cover");
    const auto back = designs("back_cover");
    ASSERT_EQ(front.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(is_new_picture(server_path_of(*back[0], "snapshot"), "_snapshot", ".png"));
    // The pictures replaced the snapshot, and the second one the first.
    const auto saved = saved_editions();
    // One save for each change: front snapshot, back snapshot, first picture, second picture. The
    // front design was made first and keeps its place, so it is entry 0 of the third save as well.
    ASSERT_EQ(saved.size(), 4u);
    const std::string first = server_path_of(*saved[2][0], "image");
    EXPECT_TRUE(is_new_picture(first, "", ".png"));
    // The first picture removes the front snapshot and the second picture removes the first. The
    // back snapshot is still in use and does not appear.
    EXPECT_EQ(removals(), (names{server_path_of(*saved[0][0], "snapshot"), first}));
    EXPECT_NE(server_path_of(*front[0], "image"), first);
    EXPECT_TRUE(is_new_picture(server_path_of(*front[0], "image"), "", ".png"));
    EXPECT_EQ(book_test::hcl_text(saved.back()), book_test::hcl_text(b->edition_items));
}

// A failed read says nothing about what the server holds, unlike a missing file, which means an
// empty edition. Saving after a failure would replace the stored designs with just the new ones,
// so the changes wait for a read that succeeds.
TEST_F(cover_setters, an_edition_that_could_not_be_read_is_never_written_over) {
    const std::string file = "edition/default/edition.hcl";
    const hicl::collection stored = {
        item("front_cover", "f1", {{"using", ""}, {"html", "<p>theirs</p>"}, {"meta", "m"}}),
        item("back_cover", "b1", {{"using", ""}}, {{"image", "/old/back.png"}}),
        item("default_info", "d1", {}, {{"snapshot", "/old/default.png"}})};
    open();
    missing("history.hcl");
    missing("notes.hcl");
    missing("bookmarks.hcl");
    // Made while the edition's read is on its way: no read of its own.
    b->set_front_cover_html("<p>early</p>");
    EXPECT_EQ(reads(file), 1u);
    failed(file);
    // Waits for the pages alone. settle() also waits until no change is left, which cannot happen
    // while the edition is unread.
    ASSERT_TRUE(host.pump_until([&] { return !b->resolver; }));
    EXPECT_FALSE(b->files[book::edition_file].loaded);
    EXPECT_FALSE(b->uploader);

    // The change waits, and nothing is sent until the edition is read.
    quarlo_test::log_capture log;
    // Two more changes join the early one, which makes three waiting. save_edition is refused
    // instead of being queued, so it adds none.
    b->set_front_cover_html("<p>mine</p>");
    b->reset_back_cover();
    b->save_edition();
    EXPECT_TRUE(log.has_error(
        "vqm::doc::book::run_cover_change: edition.hcl has not been read: the change stays"))
        << log.text();
    EXPECT_TRUE(log.has_error("vqm::doc::book::save_edition: edition.hcl has not been read"));
    EXPECT_EQ(reads(file), 2u); // read again, once
    EXPECT_FALSE(b->uploader);
    EXPECT_EQ(b->cover_changes.size(), 3u);
    failed(file);
    // A second failure neither drops the waiting changes nor starts another read by itself.
    EXPECT_EQ(b->cover_changes.size(), 3u);
    EXPECT_TRUE(saved_editions().empty());
    EXPECT_TRUE(removals().empty());

    // The next change reads it again; once it reads, the changes land in
    // order on the stored designs.
    b->set_default_snapshot(picture("default.png"));
    EXPECT_EQ(reads(file), 3u);
    answer_text(file, stored);
    settle();
    EXPECT_TRUE(b->files[book::edition_file].loaded);
    const auto saved = saved_editions();
    // One save for each waiting change, in the order made: the early template, the second
    // template, the reset of the back and the default snapshot.
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(book_test::hcl_text(saved.back()), book_test::hcl_text(b->edition_items));
    const auto front = designs("front_cover");
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(text_of(*front[0], "html"), "<p>mine</p>");
    // The template was laid over the stored design and not over an empty one, so the meta text
    // read from the server is still there.
    EXPECT_EQ(text_of(*front[0], "meta"), "m");
    EXPECT_TRUE(designs("back_cover").empty());
    // The reset had been asked for before the back design was known. It finds the design only when
    // it runs, and removes the picture named there.
    EXPECT_EQ(removals(), names{"/old/back.png"});
    const auto defaults = designs("default_info");
    // The stored "default_info" is not in use, so it stays with its file and a second design takes
    // the snapshot.
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(server_path_of(*defaults[0], "snapshot"), "/old/default.png");
    ASSERT_TRUE(b->find_front_cover_item());
    EXPECT_EQ(b->find_front_cover_item()->href, "<p>mine</p>");
}

TEST_F(cover_setters, an_edition_read_again_waits_for_its_answer_and_a_missing_file_is_empty) {
    open_with({item("front_cover", "f1", {{"using", ""}, {"html", "<p>old</p>"}})});
    // As the reading view reads it again: emptied, then read.
    b->edition_items.clear();
    b->load_edition(b->edition);
    b->set_front_cover_html("<p>new</p>");
    b->reset_front_cover();
    // The read started by load_edition is the only one: a change made while a read is on its way
    // waits for that answer.
    EXPECT_EQ(reads("edition/default/edition.hcl"), 1u);
    EXPECT_EQ(b->cover_changes.size(), 2u);
    missing("edition/default/edition.hcl");
    settle();
    // Missing: the edition is the empty one, changed and saved.
    ASSERT_EQ(saved_editions().size(), 2u);
    // The first save holds the design made by the template and the second is empty after the
    // reset, so the two changes ran in order and neither was skipped.
    EXPECT_EQ(saved_editions()[0].size(), 1u);
    EXPECT_TRUE(saved_editions()[1].empty());
    EXPECT_TRUE(b->edition_items.empty());
}

TEST_F(cover_setters, snapshots_asked_for_while_the_edition_is_unread_wait_one_per_side) {
    const std::string file = "edition/default/edition.hcl";
    open();
    missing("history.hcl");
    missing("notes.hcl");
    missing("bookmarks.hcl");
    // The failed read leaves the edition unread, so the snapshots below stay waiting instead of
    // the first one going straight to its upload.
    failed(file);
    ASSERT_TRUE(host.pump_until([&] { return !b->resolver; }));
    ASSERT_FALSE(b->files[book::edition_file].loaded);

    // As the cover view asks offline, frame after frame, for both sides.
    std::vector<std::string> fronts;
    std::vector<std::string> backs;
    // The sides take turns, so a front snapshot always has one of the back between it and the
    // front one before. It must still replace the older front snapshot, or the list would grow to
    // 80 changes.
    for (int i = 0; i < 40; ++i) {
        fronts.push_back(picture("front" + std::to_string(i) + ".png"));
        b->set_front_cover_snapshot(fronts.back());
        backs.push_back(picture("back" + std::to_string(i) + ".png"));
        b->set_back_cover_snapshot(backs.back());
    }
    EXPECT_EQ(b->cover_changes.size(), 2u);
    // The files of the snapshots replaced are gone; the newest wait.
    for (int i = 0; i + 1 < 40; ++i) {
        // A snapshot's file is normally removed after its upload. One that is replaced while
        // waiting is never uploaded, so its file has to go at the moment of replacement.
        EXPECT_FALSE(fs::exists(fronts[i])) << fronts[i];
        EXPECT_FALSE(fs::exists(backs[i])) << backs[i];
    }
    EXPECT_TRUE(fs::exists(fronts.back()));
    EXPECT_TRUE(fs::exists(backs.back()));

    // Once the edition reads, one upload per side.
    answer_text(file, {item("front_cover", "f1", {{"using", ""}, {"html", "<p/>"}}),
                       item("back_cover", "b1", {{"using", ""}, {"html", "<p/>"}})});
    settle();
    EXPECT_EQ(saved_editions().size(), 2u);
    const auto front = designs("front_cover");
    const auto back = designs("back_cover");
    ASSERT_EQ(front.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(is_new_picture(server_path_of(*front[0], "snapshot"), "_snapshot", ".png"));
    EXPECT_TRUE(is_new_picture(server_path_of(*back[0], "snapshot"), "_snapshot", ".png"));
    // The stored designs had no snapshots, and the ones replaced while waiting never reached the
    // server, so there is nothing to remove there.
    EXPECT_TRUE(removals().empty());
}

// A waiting snapshot may be replaced only while no other change of its side stands after it.
TEST_F(cover_setters, a_snapshot_after_another_change_of_its_side_waits_after_that_change) {
    open_with({item("front_cover", "f1", {{"using", ""}, {"html", "<p/>"}})});
    // The first snapshot uploads; the ones made meanwhile wait behind it.
    b->set_front_cover_snapshot(picture("first.png"));
    b->set_front_cover_snapshot(picture("stale.png"));
    ASSERT_TRUE(b->set_front_cover_image("", picture("cover.png")));
    // A snapshot of the new picture: the picture would drop it if it took
    // the place of the stale one before it.
    b->set_front_cover_snapshot(picture("second.png"));
    b->set_front_cover_snapshot(picture("third.png"));
    // Waiting are "stale.png", "cover.png" and "third.png"; the first snapshot is already being
    // uploaded. "third.png" replaced "second.png", as nothing came between them, but "stale.png"
    // stays because the picture follows it.
    EXPECT_EQ(b->cover_changes.size(), 3u);
    settle();
    // The first snapshot and the three waiting changes give one save each.
    EXPECT_EQ(saved_editions().size(), 4u);
    const auto front = designs("front_cover");
    ASSERT_EQ(front.size(), 1u);
    EXPECT_TRUE(is_new_picture(server_path_of(*front[0], "image"), "", ".png"));
    // The picture removed the stale snapshot from the design, and the newest one was added after
    // it. Had it run before the picture, the design would have no snapshot now.
    EXPECT_TRUE(is_new_picture(server_path_of(*front[0], "snapshot"), "_snapshot", ".png"));
}

} // namespace
