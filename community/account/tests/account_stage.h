// The account panel and dialogs in a main window whose data manager keeps
// every request for the test to answer (shell/workspace/tests), with the
// account definitions a skin gives them, on the test's thread and the
// queue clock.
#pragma once

#include "shell/workspace/tests/workspace_stage.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_readers.h"
#include "shell/frames/message_popup.h"
#include "windowing/boxes/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace account_test {

using namespace workspace_fixture;
using fields = std::map<std::string, std::string>;

inline std::string escaped(const std::string& markup) {
    std::string out;
    for (char c : markup)
        out += c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : std::string(1, c);
    return out;
}
inline std::string web(const std::string& id, const std::string& source) {
    return box(id, "<source>" + escaped(source) + "</source>", "web");
}
// A dialog's document boxes around its page.
inline std::string dialog_boxes(const std::string& page) {
    return box("frame_title", "<content>" + web("html", "[bc:title]") + "</content>") +
           box("text_error", "<content>" + box("html", "", "web") + "</content>") +
           box("text_status", "<content>" + box("html", "", "web") + "</content>") + page;
}
inline std::string form_page(const std::vector<std::string>& names) {
    std::string page = "<form>";
    for (const auto& n : names)
        page += "<input name=\"" + n + "\" value=\"[bc:" + n + "]\"/>";
    return page +
           "<img src=\"[bc:account_image]\"/><span>[bc:remove_picture_visibility]</span></form>";
}

// The main layout with the account definitions in place of the empty ones.
inline std::string account_layout() {
    std::string text = main_layout();
    const std::string panel =
        "<p>[bc:user_name]|[bc:account_image]|[bc:session_status]|[bc:random]</p>";
    const std::map<std::string, std::string> definitions = {
        {"_registered_user",
         web("html", panel) + box("loading", "<visible>no</visible><source>wait</source>", "web")},
        {"_signin_dialog", dialog_boxes(web("html", "<form>[bc:x]</form>"))},
        {"_signup_dialog", dialog_boxes(web("html_form", form_page({"name", "username", "email",
                                                                    "password", "password2"})))},
        {"_account_edit_dialog", dialog_boxes(web("html_form", form_page({"name", "email"})))},
    };
    for (const auto& [id, body] : definitions) {
        const std::string empty = box(id, "", "p");
        const auto at = text.find(empty);
        if (at != std::string::npos)
            text.replace(at, empty.size(), box(id, "<content>" + body + "</content>", "p"));
    }
    const std::string more =
        box("_unregistered_user",
            "<content>" +
                box("html",
                    "<dep><path name=\"account_image\">media/no_user.png</path></dep><source>" +
                        escaped(panel) + "</source>",
                    "web") +
                "</content>",
            "p") +
        box("_change_password",
            "<content>" +
                dialog_boxes(
                    web("html_form", form_page({"current_password", "password", "password2"}))) +
                "</content>",
            "p");
    const std::string end = "</definitions>";
    text.insert(text.rfind(end), more);
    return text;
}

class account_stage : public stage {
protected:
    void open_account(bool registered) {
        open(registered, account_layout());
        drain();
        data->got.clear();
    }
    vqm::frame::frame_place place(const std::string& name, const std::string& definition) {
        vqm::frame::frame_place p;
        p.name = name;
        p.definition = definition;
        p.controller = controller.get();
        p.updater = updater();
        p.close = [this] { ++closes; };
        p.model = layout;
        p.owner = window->client_area;
        return p;
    }
    // The page a web box shows now (its `source`, as the control filled it).
    static std::string page_of(const layout_pointer& html) {
        return html ? bat::bc::get_child_text(bat::bc::bcf_name("source"), html, "")
                    : std::string();
    }
    // The text of a document frame's error or status line.
    static std::string line_of(const layout_pointer& frame_box, const char* line) {
        const auto html = bat::bc::find_box(bat::bc::find_box(frame_box, line), "html");
        return html && html->tag.html && bat::bc::is_visible(bat::bc::find_box(frame_box, line))
                   ? *html->tag.html
                   : std::string();
    }
    // A link followed or a form posted in a web box, as the UI side reports it.
    void follow(const layout_pointer& html, const std::string& url, const fields& posted = {}) {
        ASSERT_TRUE(html);
        const auto& navigate = std::get<bat::node_state::navigate_slot>(html->tag.callbacks);
        ASSERT_TRUE(navigate);
        navigate(url, posted);
        drain();
    }
    // The requests sent to the data manager, in order.
    std::vector<request> sent() const {
        std::vector<request> out;
        for (const auto& g : data->got)
            out.push_back(g.r);
        return out;
    }
    // Answers request `i` with a local file or with data.
    void answer_path(std::size_t i, std::int32_t status, const std::string& path) {
        const auto& g = data->got.at(i);
        reply r(g.r.user_id, bat::data_manager::reply_type::path, status);
        r.path = path;
        g.from->on_reply(g.id, r);
        drain();
    }
    void answer(std::size_t i, std::int32_t status, const std::string& body = std::string()) {
        data->answer(i, status, body);
        drain();
    }
    // A file of the test folder holding `content`.
    // A picture file of `width` x `height` pixels.
    std::string picture_file(const std::string& name, unsigned width = 16, unsigned height = 16) {
        const auto path = (dir / name).string();
        const auto picture = pui::make_color_image({40, 90, 160}, width, height, 1.f);
        EXPECT_EQ(pui::save_image(*picture, path), pui::image_status::ok);
        return path;
    }
    std::string file(const std::string& name, const std::string& content) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    static std::string reply_ok(const std::string& result) {
        return "<elgg><status>0</status><result>" + result + "</result></elgg>";
    }
    static std::string reply_refused(const std::string& message) {
        return "<elgg><status>-1</status>" + message + "</elgg>";
    }
    // The message box a document frame shows; null without one.
    static vqm::frame::message* message_of(vqm::frame::base& frame) {
        return dynamic_cast<vqm::frame::message*>(frame.find_child("message_box"));
    }

    int closes = 0;
};

} // namespace account_test
