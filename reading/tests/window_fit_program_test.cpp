// A book opened in the real program in windows of three sizes: the
// program's entry, controller, main window and default skin in a child
// process with a fresh data folder on the headless desktop, the main window
// at its default size (95 % of the screen's work area below a caption), so
// that the screens below give windows of 800x600, 1600x1000 and 700x500.
// The child opens moby-dick.epub through the open-file dialog at the
// default settings (double pages, page size 100), waits for the expected
// screen below the frame's title line (whose text varies while the book
// opens), saves it, and checks in the composed layout that each page, its
// header and its gadget's controls and the navigation bar lie inside the
// reading frame's body, with no scroll bar. In the window smaller than
// 800x600 the body shows its scroll bars instead; scrolled to their far
// ends, the gadgets' controls and the navigation bar are inside it.
#include "windowing/app/entry.h"

#include "layout/bcf/layout_lookup.h"
#include "layout/web/web_page.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/controls/page_gadget.h"
#include "reading/frames/body_scroll.h"
#include "reading/frames/publication.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/tests/program_screens.h"
#include "shell/workspace/workspace.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

using test_fixtures::report;
using test_fixtures::report_folder;

// The screens are compared from this row down: below the reading frame's
// title line, above the pages' headers, in each window.
constexpr int compared_from = 125;

// A screen and the window the program opens on it.
struct window_case {
    const char* role;
    int screen_width, screen_height;
    int window_width, window_height;
    const char* golden;
    const char* scrolled_golden; // the window that scrolls: at the bars' far ends
};

const window_case cases[] = {
    {"fit_window_800x600", 843, 655, 800, 600, "moby_dick_program_window_800x600.png", nullptr},
    {"fit_window_1600x1000", 1685, 1076, 1600, 1000, "moby_dick_program_window_1600x1000.png",
     nullptr},
    {"fit_window_700x500", 737, 550, 700, 500, "moby_dick_program_window_700x500.png",
     "moby_dick_program_window_700x500_scrolled.png"},
};

std::ostream& operator<<(std::ostream& out, const window_case& c) {
    return out << c.window_width << "x" << c.window_height;
}

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "reading" / "tests" / "fixtures";
}

std::string book_path() {
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" /
                                              "moby-dick.epub");
}

// ---- the child's side ----

// The reading frame of the main window, or null.
vqm::frame::book* book_frame(vqm::frame::workspace& window) {
    for (const auto& entry : window.children)
        if (auto* f = dynamic_cast<vqm::frame::book*>(entry.second.get()))
            return f;
    return nullptr;
}

vqm::frame::book_gadget* spread(vqm::frame::book* f) {
    return f ? dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page")) : nullptr;
}

// The page slots of the spread: both pages of a double spread, else the
// single one.
std::vector<vqm::frame::book_page*> pages(vqm::frame::book_gadget* s) {
    std::vector<vqm::frame::book_page*> found;
    for (const char* name : {"left_page", "right_page", "single_page"})
        if (auto* page = dynamic_cast<vqm::frame::book_page*>(s->find_child(name)))
            found.push_back(page);
    return found;
}

// True once every page of the spread shows its position with its gadget.
bool pages_shown(vqm::frame::workspace& window) {
    auto* s = spread(book_frame(window));
    if (!s)
        return false;
    const auto slots = pages(s);
    if (slots.empty())
        return false;
    for (auto* page : slots)
        if (!page->position || !page->find_child("page_gadget"))
            return false;
    return true;
}

struct pixel_rect {
    int left = 0, bottom = 0, right = 0, top = 0;
    bool empty() const { return right <= left || top <= bottom; }
    bool holds(const pixel_rect& o) const {
        return o.left >= left && o.right <= right && o.bottom >= bottom && o.top <= top;
    }
};

// The composed box of `node` in pixels of the main window's layout.
pixel_rect rect_of(vqm::frame::book* f, const jj::xml::layout_pointer& node) {
    const auto layer = f->controller->root_layer();
    const pui::element* top = layer.valid ? pui::element_of(layer.root_box) : nullptr;
    const pui::element* e = node && top ? pui::find_element(top, node->tag.id) : nullptr;
    if (!e)
        return {};
    const pui::world_params p = pui::get_world_params(layer.root_box, e);
    const auto px = [&](float v) { return static_cast<int>(layer.scale ? layer.scale(v) : v); };
    return {px(p.x), px(p.y), px(p.x + p.width), px(p.y + p.height)};
}

// On the controller's thread: reports each part of the spread that is not
// composed or not inside the reading frame's body (less the bars shown), of
// the pages and their headers only those edges the scroll shows.
void check_parts(vqm::frame::workspace& window) {
    vqm::frame::book* f = book_frame(window);
    auto* s = spread(f);
    if (!s) {
        report("no spread");
        return;
    }
    pixel_rect body = rect_of(f, bat::bc::find_box(f->element, "body"));
    const bool scrolled = f->scroll && (f->scroll->shown.hbar || f->scroll->shown.vbar);
    if (scrolled) {
        body.right -= f->scroll->shown.vbar ? vqm::frame::body_scroll::bar_thickness : 0;
        body.bottom += f->scroll->shown.hbar ? vqm::frame::body_scroll::bar_thickness : 0;
    }
    const auto check = [&](const jj::xml::layout_pointer& element, const std::string& id,
                           const std::string& what, bool whole) {
        const pixel_rect part = rect_of(f, bat::bc::find_box(element, id));
        if (part.empty())
            report(what + " not shown");
        else if (whole ? !body.holds(part) : part.right > body.right || part.bottom < body.bottom)
            report(what + " outside the frame");
    };
    // Scrolled to the far ends, the pages and the headers show their far
    // edges only; the navigation bar, as tall as the pages, its width.
    check(s->element, "navbar_container", "navigation bar", !scrolled);
    for (auto* page : pages(s)) {
        check(page->page_box, "body", page->name + " page", !scrolled);
        auto* gadget = dynamic_cast<vqm::frame::page_gadget*>(page->find_child("page_gadget"));
        if (!gadget)
            continue;
        for (const char* id : {"chapter", "page_num"})
            check(gadget->element, id, page->name + " header " + id, !scrolled);
        for (const char* id :
             {"page_prev_button", "action_button", "zoom_button", "page_next_button"})
            check(gadget->element, id, page->name + " gadget " + id, true);
    }
    if (scrolled)
        report("scroll bars shown");
}

// On the controller's thread: both bars of the reading frame's body moved
// to their far ends, as a drag of their thumbs there would.
void scroll_to_the_far_ends(vqm::frame::workspace& window) {
    vqm::frame::book* f = book_frame(window);
    if (!f || !f->scroll || !f->scroll->hbar || !f->scroll->vbar) {
        report("no scroll bars");
        return;
    }
    f->scroll->hbar->on_position(1.f, false);
    f->scroll->vbar->on_position(1.f, false);
}

void play(const window_case& c) {
    if (!program_script::wait_for_main_buttons()) {
        report("no main window");
        return;
    }
    const headless::image before = program_script::screen();
    program_script::on_main_window([](vqm::frame::workspace& window) { window.on_open_file(); });
    if (!program_script::wait_until(pages_shown, "the book's pages"))
        return;
    if (!program_script::wait_and_save(fixtures() / c.golden, before, report_folder() / "book.png",
                                       compared_from))
        report("not the expected screen");
    if (c.scrolled_golden) {
        const headless::image shown = program_script::screen();
        program_script::on_main_window(scroll_to_the_far_ends);
        if (!program_script::wait_and_save(fixtures() / c.scrolled_golden, shown,
                                           report_folder() / "scrolled.png", compared_from))
            report("not the expected scrolled screen");
    }
    program_script::on_main_window(check_parts);
    report("checked");
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        for (const window_case& c : cases) {
            if (test_fixtures::running_role() != c.role || report_folder().empty())
                continue;
            // What the program registers at its start, but the all-notes book.
            pui::install_web_page_host();
            vqm::frame::workspace::register_factory();
            vqm::frame::publication::register_factory();
            platform::shell::headless_shell::set_dialog_responder(
                [](const platform::shell::file_dialog_request&) { return book_path(); });
            program_script::run_program(
                c.screen_width, c.screen_height,
                [] { return WinMain(nullptr, nullptr, "", w::sw_shownormal); }, [c] { play(c); });
        }
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

class window_fit_program : public ::testing::TestWithParam<window_case> {};

TEST_P(window_fit_program, TheBooksPagesHeadersAndGadgetsStayInsideTheFrameOrScrollIntoIt) {
    const window_case& c = GetParam();
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_window_fit_program_");
    const pid_t pid = test_fixtures::spawn_headless_role(c.role, root, root / "data");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::vector<std::string> lines = test_fixtures::report_lines(root);
    if (c.scrolled_golden)
        EXPECT_EQ(lines, (std::vector<std::string>{"scroll bars shown", "checked", "exit 0"}));
    else
        EXPECT_EQ(lines, (std::vector<std::string>{"checked", "exit 0"}));
    for (const auto& [saved, golden] :
         {std::pair{"book.png", c.golden}, std::pair{"scrolled.png", c.scrolled_golden}}) {
        if (!golden)
            continue;
        const headless::image shot = screen_test::load_screen(root / saved);
        ASSERT_GT(shot.width, 0) << saved;
        EXPECT_EQ(shot.width, c.screen_width);
        EXPECT_EQ(shot.height, c.screen_height - compared_from);
        screen_test::expect_screen(shot, fixtures(), golden, screen_test::match::text);
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(windows, window_fit_program, ::testing::ValuesIn(cases));

} // namespace
