// form_keys_bench: what a key typed into a form field of a live page costs,
// and whether it grows with the field's text.
//
//   form_keys_bench [--help] [--keys N] [--sizes A,B,...] [--arabic]
//
// Two live (active) web boxes on the headless desktop, each with a form of
// the default skin's look (its common.css as the layout's style sheet): the
// note form's text area (a 756 x 388 box, the size the note dialog has in a
// 1280 x 800 window) and the folder form's text field (628 x 148). Each field
// is given a text of every size (default 100 and 10,000 characters: words of
// ordinary length, no line break, as a long comment is written), the page
// loaded with the field focused and its caret at the end, and takes N keys
// (default 200, letters and blanks) typed as the desktop delivers them: the
// key down, its character and the key up go through the message loop, the
// page's key handling and its redraw into its window, until the queue is
// empty. Then Home and N keys more at the text's start. Prints the median
// and the slowest key of each field, size and place, and for each field and
// place the ratio of the largest size's median to the smallest's. With
// --arabic the texts are words of Arabic letters that join, read right to
// left, and the keys type such letters and blanks.
#include "layout/web/com_junk.h"
#include "layout/web/page_window.h"
#include "layout/web/web_page.h"
#include "platform/html/common/markup_escape.h"
#include "platform/html/document/html_document.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "tools/bench/bench_paths.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/view_entry.h"
#include "windowing/notus/winobj.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace w = platform::win;
using clock_type = std::chrono::steady_clock;

namespace {

const char* const usage =
    "usage: form_keys_bench [--keys N] [--sizes A,B,...] [--arabic]\n"
    "\n"
    "Keys typed into a form field of a live page on the headless desktop, through\n"
    "the message loop, the page's key handling and its redraw: the note form's text\n"
    "area and the folder form's text field (the default skin's look), each holding\n"
    "a text of every size (default 100,10000 characters), N keys (default 200) at\n"
    "the text's end and N at its start. Prints the median and the slowest key of\n"
    "each, and the ratio of the largest size's median to the smallest's. --arabic:\n"
    "words of joined Arabic letters, and keys that type such letters.\n";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Runs the message loop, with the pre-translation that hands keys to live
// pages, until every message queued now is handled.
void loop() {
    w::post_quit_message(0);
    notus::impl::message_loop();
}

pui::box_attributes place(float width, float height) {
    pui::corner bottom_left, top_right;
    top_right.x = width;
    top_right.y = height;
    return pui::box_attributes(bottom_left, top_right, 1.0f);
}

// Words of ordinary length, with a blank after each, `size` characters.
std::string words(std::size_t size) {
    static const char* const some[] = {"call",   "me",   "ishmael", "some", "years",     "ago",
                                       "never",  "mind", "how",     "long", "precisely", "having",
                                       "little", "or",   "no",      "money"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += some[i % (sizeof some / sizeof *some)];
        text += ' ';
    }
    text.resize(size);
    return text;
}

// The letters of the Arabic texts and keys, each joining on both sides.
const char* const arabic_letters[] = {"\u0628", "\u062A", "\u062C", "\u062D", "\u0633",
                                      "\u0634", "\u0639", "\u0641", "\u0642", "\u0643",
                                      "\u0644", "\u0645", "\u0646", "\u0647", "\u064A"};

// Words of 2 to 9 Arabic letters, with a blank after each, `size`
// characters.
std::string arabic_words(std::size_t size) {
    std::string text;
    for (std::size_t n = 0, i = 0; n < size; ++i, ++n)
        text += i % 9 == 8 || n + 1 == size ? " " : arabic_letters[(i * 7) % 15];
    return text;
}

std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

struct field_form {
    const char* name;
    const char* key; // in the last line
    int width, height;
    std::string (*page)(const std::string& text);
};

std::string note_form(const std::string& text) {
    return "<body class=\"note_form_body\"><p class=\"note_form_title\">Moby-Dick</p>"
           "<p class=\"note_form_chapter\">Loomings Herman Melville</p>"
           "<p class=\"note_form_quote\">Call me Ishmael.</p><form method=\"post\">"
           "<textarea class=\"note_form_text\" name=\"note\" autofocus=\"autofocus\" "
           "placeholder=\"Your note\">" +
           platform::html::markup_escaped(text, false) +
           "</textarea><p class=\"note_form_answers\"><input class=\"note_form_button\" "
           "type=\"submit\" name=\"save\" value=\"Save\"/></p></form></body>";
}

std::string folder_form(const std::string& text) {
    return "<body class=\"note_form_body\"><p class=\"folder_form_title\">Rename folder</p>"
           "<form method=\"post\"><input class=\"folder_name_field\" type=\"text\" "
           "name=\"name\" value=\"" +
           platform::html::markup_escaped(text, true) +
           "\" autofocus=\"autofocus\"/><p class=\"note_form_answers\"><input "
           "class=\"note_form_button\" type=\"submit\" name=\"done\" value=\"OK\"/></p>"
           "</form></body>";
}

// A live web box showing the form's page, focused, on a screen of its own.
struct stage {
    stage(const field_form& form, const std::string& text, const std::string& css) {
        w::headless::options screen;
        screen.screen_width = form.width + 100;
        screen.screen_height = form.height + 100;
        w::headless::activate(screen);
        pui::install_web_page_host();
        pui::web_box::content page;
        page.kind = 1;
        page.source = form.page(text);
        const auto width = static_cast<float>(form.width), height = static_cast<float>(form.height);
        root = pui::make_box<pui::base_layer>(
            place(width, height), [](unsigned, unsigned) { return std::shared_ptr<pui::image>(); },
            pui::shared_color(), false, false, "form_keys_bench");
        root->window_x = 50;
        root->window_y = 50;
        root->add_child("page", pui::make_box<pui::web_box>(place(width, height), page, true));
        layout = pui::create_layout(css);
        pui::update_layout(*layout, root, [](float v) { return v; });
        for (int i = 0; i < 20 && !ready(); ++i)
            loop();
    }
    ~stage() {
        layout.reset();
        loop();
    }
    pui::web_page* host() const {
        auto* primitive = pui::entry_primitive(layout->views.at("page"));
        auto* web = dynamic_cast<pui::web_primitive*>(primitive);
        return web ? dynamic_cast<pui::web_page*>(web->host.get()) : nullptr;
    }
    // The page shows in its window, which has the keyboard.
    bool ready() const {
        const pui::web_page* h = host();
        return h && h->site && h->site->page && h->site->page->shown &&
               w::get_focus() == h->site->page->native();
    }
    std::string value() const {
        platform::html::document& d = *host()->browser;
        return d.control_value(d.focused_element());
    }

    pui::ref<pui::base_layer> root;
    std::shared_ptr<pui::notus_layout> layout;
};

// Types `count` keys, each until its messages are handled; their times.
// Arabic keys type the letters of an Arabic keyboard's letter keys.
std::vector<double> type_keys(int count, bool arabic) {
    static const char phrase[] = "and nothing particular to interest me on shore ";
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const char c = phrase[static_cast<std::size_t>(i) % (sizeof phrase - 1)];
        const unsigned vk = c == ' ' ? w::vk_space : static_cast<unsigned>(c - 'a' + 'A');
        const std::string typed =
            arabic && c != ' ' ? arabic_letters[static_cast<std::size_t>(c - 'a') % 15] : "";
        const auto t = clock_type::now();
        w::headless::key(vk, true, typed);
        w::headless::key(vk, false);
        loop();
        times.push_back(ms_since(t));
    }
    return times;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    int keys = 200;
    bool arabic = false;
    std::vector<std::size_t> sizes{100, 10000};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--arabic") {
            arabic = true;
        } else if (a == "--keys" && i + 1 < argc) {
            keys = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::istringstream list(argv[++i]);
            for (std::string size; std::getline(list, size, ',');)
                if (std::atoi(size.c_str()) > 0)
                    sizes.push_back(static_cast<std::size_t>(std::atoi(size.c_str())));
        } else {
            std::fprintf(stderr, "form_keys_bench: unknown option %s\n\n%s", a.c_str(), usage);
            return 2;
        }
    }
    if (sizes.empty()) {
        std::fprintf(stderr, "form_keys_bench: no sizes\n\n%s", usage);
        return 2;
    }
    const std::string css =
        read_file(bench_paths::source_dir() + "/resources/skins/default/common.css");
    const field_form forms[] = {{"text area", "textarea", 756, 388, &note_form},
                                {"text field", "input", 628, 148, &folder_form}};
    std::printf("form_keys_bench: %d keys at each place, a key's time until its redraw%s\n", keys,
                arabic ? ", Arabic text" : "");
    int failed = 0;
    std::string last;
    for (const field_form& form : forms) {
        double first_end = 0, first_start = 0, end_ratio = 0, start_ratio = 0;
        for (std::size_t n = 0; n < sizes.size(); ++n) {
            const std::string text = arabic ? arabic_words(sizes[n]) : words(sizes[n]);
            stage s(form, text, css);
            if (!s.ready() || s.value() != text) {
                std::fprintf(stderr, "form_keys_bench: the %s did not take the keyboard\n",
                             form.name);
                ++failed;
                continue;
            }
            const std::vector<double> at_end = type_keys(keys, arabic);
            w::headless::key(w::vk_home, true);
            w::headless::key(w::vk_home, false);
            loop();
            const std::vector<double> at_start = type_keys(keys, arabic);
            if (characters(s.value()) != sizes[n] + 2 * static_cast<std::size_t>(keys)) {
                std::fprintf(stderr, "form_keys_bench: the %s lost keys\n", form.name);
                ++failed;
            }
            const double end_ms = median(at_end), start_ms = median(at_start);
            std::printf("  %-10s %6zu characters: at the end %7.3f ms (slowest %7.3f), at the "
                        "start %7.3f ms (slowest %7.3f)\n",
                        form.name, sizes[n], end_ms,
                        *std::max_element(at_end.begin(), at_end.end()), start_ms,
                        *std::max_element(at_start.begin(), at_start.end()));
            if (n == 0) {
                first_end = end_ms;
                first_start = start_ms;
            }
            end_ratio = first_end > 0 ? end_ms / first_end : 0;
            start_ratio = first_start > 0 ? start_ms / first_start : 0;
            if (n + 1 == sizes.size()) {
                char figures[200];
                std::snprintf(figures, sizeof figures, "%s%s_ms=%.3f %s_ratio=%.2f",
                              last.empty() ? "" : " ", form.key, end_ms, form.key, end_ratio);
                last += figures;
            }
        }
        std::printf("  %-10s largest to smallest: %.2f at the end, %.2f at the start\n", form.name,
                    end_ratio, start_ratio);
    }
    std::printf("%s\n", last.c_str());
    return failed ? 1 : 0;
}
