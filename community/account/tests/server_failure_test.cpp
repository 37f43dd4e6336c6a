// The sign-in and registration forms through a real data manager when the
// server's reply document never comes: each shows what kept the form from
// the server, in words: a certificate that could not be verified (a server
// over TLS whose authority the reader does not trust, its host named), a
// server that cannot be reached (a closed port), a server that answered with
// an error response, and one that closed the connection without an answer.
#include "data/manager/tests/session_fixture.h"

#include "community/account/signin.h"
#include "community/account/signup.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"
#include "shell/frames/tests/frames_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace {

using namespace session_test;

// A loopback port bound but not listening while it lives: a connection to
// it is refused, and no other test can start listening there meanwhile.
struct closed_port {
    closed_port() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~closed_port() { ::close(fd); }
    closed_port(const closed_port&) = delete;
    closed_port& operator=(const closed_port&) = delete;

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

// The boxes a dialog shows its error and status in, around its page.
std::string dialog(const std::string& id, const std::string& page_box) {
    const std::string line = "<content><box id=\"html\" type=\"web\"/></content>";
    return "<box id=\"" + id + "\"><content><box id=\"" + page_box +
           "\" type=\"web\"><source>form</source></box><box id=\"text_error\">" + line +
           "</box><box id=\"text_status\">" + line + "</box></content></box>";
}

struct forms_on_failing_server : session_fixture {
    void TearDown() override {
        close_forms();
        session_fixture::TearDown();
    }
    // The anonymous account's manager online against the site the
    // environment names, and a controller that borrows it.
    void start_reader() {
        start_mode(order(mode::anonymous, ""), true);
        ASSERT_TRUE(pump([this] { return manager->session().engine() != nullptr; }));
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central);
        controller->user_config = std::make_shared<vqm::user_config>();
        controller->current_data =
            std::shared_ptr<vqm::appdata_manager>(manager.get(), [](vqm::appdata_manager*) {});
        layout = frames_test::bcf("<content><box id=\"owner\"/></content><definitions>" +
                                  dialog("_signin_dialog", "html") +
                                  dialog("_signup_dialog", "html_form") + "</definitions>");
    }
    void close_forms() {
        in.reset();
        up.reset();
        controller.reset();
        drain();
        finish();
    }
    // The text a form's error line shows; empty while it shows none.
    static std::string error_of(const jj::xml::layout_pointer& element) {
        const auto line = bat::bc::find_box(element, "text_error");
        const auto html = bat::bc::find_box(line, "html");
        return html && html->tag.html && bat::bc::is_visible(line) ? *html->tag.html
                                                                   : std::string();
    }
    // Signs in and signs up with filled forms; the error line of each once
    // it shows one.
    std::pair<std::string, std::string> submit_both() {
        const auto owner = bat::bc::find_box(layout, "owner");
        in = std::make_shared<vqm::frame::signin>(
            nullptr, [](const bat::update_info&) {}, controller.get(), "signin", "signin_dialog",
            [](const std::string&, const std::string&) {}, layout, owner);
        up = std::make_shared<vqm::frame::signup>(
            nullptr, [](const bat::update_info&) {}, controller.get(), "signup", "signup_dialog",
            "quarlo.signup", layout, owner);
        up->fill_form({});
        drain();
        in->on_navigate("about:blank", {{"username", "jane"}, {"password", "secret1"}});
        up->on_navigate("about:blank", {{"name", "Jane D"},
                                        {"username", "jane"},
                                        {"email", "jane@example.com"},
                                        {"password", "secret1"},
                                        {"password2", "secret1"},
                                        {"done", ""}});
        EXPECT_TRUE(pump(
            [this] { return !error_of(in->element).empty() && !error_of(up->element).empty(); }));
        return {error_of(in->element), error_of(up->element)};
    }

    std::unique_ptr<vqm::central> controller;
    jj::xml::layout_pointer layout;
    std::shared_ptr<vqm::frame::signin> in;
    std::shared_ptr<vqm::frame::signup> up;
};

TEST_F(forms_on_failing_server, each_form_names_what_kept_it_from_the_server) {
    struct row {
        const char* what;
        // Points the reader at the failing server (and keeps what it made
        // for that alive until the row ends).
        std::function<std::shared_ptr<void>(forms_on_failing_server&)> arrange;
        std::string shown;
    };
    using std::make_shared;
    using std::shared_ptr;
    using env = test_fixtures::scoped_env;
    const row rows[] = {
        {"a certificate no trusted authority signed",
         [](forms_on_failing_server& t) -> shared_ptr<void> {
             auto secure = make_shared<server_process>(deployment(true));
             // The server's certificate is not trusted: no authority of the
             // test's own, only the system's.
             auto untrusted = make_shared<env>("QUARLO_CA_FILE", nullptr);
             auto site = make_shared<env>("QUARLO_SITE_ROOT", secure->url());
             auto backend = make_shared<env>("QUARLO_BACKEND_ROOT", secure->url());
             t.start_reader();
             return make_shared<std::tuple<shared_ptr<server_process>, shared_ptr<env>,
                                           shared_ptr<env>, shared_ptr<env>>>(secure, untrusted,
                                                                              site, backend);
         },
         "The certificate of the server 127.0.0.1 could not be verified, so nothing was sent to "
         "it."},
        {"a closed port",
         [](forms_on_failing_server& t) -> shared_ptr<void> {
             auto port = make_shared<closed_port>();
             const std::string url = "http://127.0.0.1:" + std::to_string(port->port) + "/";
             auto site = make_shared<env>("QUARLO_SITE_ROOT", url);
             auto backend = make_shared<env>("QUARLO_BACKEND_ROOT", url);
             t.start_reader();
             return make_shared<
                 std::tuple<shared_ptr<closed_port>, shared_ptr<env>, shared_ptr<env>>>(port, site,
                                                                                        backend);
         },
         "The server cannot be reached."},
        {"an error response",
         [](forms_on_failing_server& t) -> shared_ptr<void> {
             rule failing;
             failing.path = "/services/api/rest/xml/";
             failing.status = 500;
             failing.body = "<html>Internal Server Error</html>";
             t.server.add_rule(failing);
             t.start_reader();
             return nullptr;
         },
         "The server answered with an error."},
        {"no such call on the server",
         [](forms_on_failing_server& t) -> shared_ptr<void> {
             rule missing;
             missing.path = "/services/api/rest/xml/";
             missing.status = 404;
             t.server.add_rule(missing);
             t.start_reader();
             return nullptr;
         },
         "The server answered with an error."},
        {"a connection closed without an answer",
         [](forms_on_failing_server& t) -> shared_ptr<void> {
             rule closing;
             closing.path = "/services/api/rest/xml/";
             closing.close = true;
             t.server.add_rule(closing);
             t.start_reader();
             return nullptr;
         },
         "The server did not answer."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        server.reset();
        const std::shared_ptr<void> kept = r.arrange(*this);
        ASSERT_TRUE(manager);
        const auto [signin_error, signup_error] = submit_both();
        for (const std::string& shown : {signin_error, signup_error}) {
            EXPECT_NE(shown.find(">" + r.shown + "<"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("Server error"), std::string::npos) << shown;
        }
        close_forms();
    }
}

} // namespace
