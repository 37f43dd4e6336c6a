#include "core/log/log.h"
#include "core/net/ft.h"
#include "core/net/request.h"
#include "core/tasks/queue_thread.h"
#include "server/testing/server_process.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using quarlo_server::rule;
using quarlo_server::testing::field_value;
using quarlo_server::testing::has_header;
using quarlo_server::testing::header_value;
using quarlo_server::testing::server_process;
using quarlo_server::testing::server_settings;
using status = tb::ft::status;

namespace {

const char* const api_key = "0123456789abcdef0123456789abcdef01234567";
const char* const api_secret = "fedcba9876543210fedcba9876543210fedcba98";

using test_fixtures::read_file;

// What one operation delivered to its caller.
struct recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::string body;
    int chunks = 0;
    std::uint32_t last_size = 0;
    std::vector<std::pair<status, std::string>> statuses;
    std::vector<tb::ft::failure> failures; // each told before the status
    bool data_after_status = false;
    bool wrong_thread = false;
    std::thread::id caller;

    static tb::ft::callbacks callbacks_of(const std::shared_ptr<recorder>& r) {
        tb::ft::callbacks cbs;
        cbs.on_data = [r](std::shared_ptr<tb::ft::bytes> chunk, std::uint32_t size) {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->body.append(chunk->begin(), chunk->end());
            ++r->chunks;
            r->last_size = size;
            r->data_after_status |= !r->statuses.empty();
            r->wrong_thread |= std::this_thread::get_id() != r->caller;
            r->changed.notify_all();
        };
        cbs.on_failure = [r](const tb::ft::failure& why) {
            std::lock_guard<std::mutex> lock(r->mutex);
            if (r->statuses.empty())
                r->failures.push_back(why);
            r->wrong_thread |= std::this_thread::get_id() != r->caller;
        };
        cbs.on_status = [r](status s, const std::string& text) {
            std::lock_guard<std::mutex> lock(r->mutex);
            r->statuses.emplace_back(s, text);
            r->wrong_thread |= std::this_thread::get_id() != r->caller;
            r->changed.notify_all();
        };
        return cbs;
    }

    // Waits for the completion; false when none came in time (the default
    // bound only ends a hang).
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return !statuses.empty(); });
    }
    // Waits until `n` bytes of the body have arrived (the bound only ends a
    // hang).
    bool wait_for_body(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(120),
                                [this, n] { return body.size() >= n; });
    }
    bool done() {
        std::lock_guard<std::mutex> lock(mutex);
        return !statuses.empty();
    }
    std::pair<status, std::string> result() {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses.empty() ? std::make_pair(status::failed, std::string("<none>"))
                                : statuses.front();
    }
    // The cause told before the status; kind none with the reason "<none>"
    // when no cause was told.
    tb::ft::failure cause() {
        std::lock_guard<std::mutex> lock(mutex);
        tb::ft::failure none;
        none.reason = "<none>";
        return failures.empty() ? none : failures.front();
    }
};

// A failure's kind, host and response code, as the tests compare them.
std::string told(const tb::ft::failure& f) {
    return std::string(tb::ft::kind_name(f.kind)) + " " + f.host + " " +
           std::to_string(f.response_code);
}

// A port on which nobody listens.
int closed_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

struct ft_engine : ::testing::Test {
    fs::path dir = [] {
        fs::path d = test_fixtures::fresh_test_folder("quarlo_ft_");
        fs::create_directories(d / "www");
        std::ofstream(d / "www/small.txt") << "hello";
        std::string big(300000, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>((i * 7919) % 251);
        std::ofstream(d / "www/big.bin", std::ios::binary) << big;
        return d;
    }();
    server_process server{[this] {
        server_settings s;
        s.root = (dir / "www").string();
        s.key = api_key;
        s.secret = api_secret;
        s.user = "reader";
        s.password = "se:cret";
        return s;
    }()};
    fs::path cookie_file = dir / "cookie.txt";
    tb::queue_thread_ptr caller =
        tb::make_queue_thread("caller", [](const std::exception&) { return true; });
    std::thread::id caller_id = [this] {
        std::promise<std::thread::id> id;
        caller->post([&id] { id.set_value(std::this_thread::get_id()); });
        return id.get_future().get();
    }();
    // The engines' clock: it stands still unless a test moves it, so that
    // however late the server answers on a loaded machine no transfer times
    // out, and a stall fails a transfer only when the test says time passed.
    std::shared_ptr<std::atomic<std::int64_t>> clock_ns =
        std::make_shared<std::atomic<std::int64_t>>(0);
    static constexpr long limit_ms = 2000;
    std::shared_ptr<tb::ft::engine> engine = make_engine("reader", "se:cret");

    ~ft_engine() override {
        engine.reset();
        caller.reset();
        fs::remove_all(dir);
    }

    std::shared_ptr<tb::ft::engine> make_engine(const std::string& user,
                                                const std::string& password) {
        return tb::ft::make_engine(user, password, cookie_file.string(),
                                   [](const std::exception&) { return true; }, test_limits(),
                                   std::string(), {server.url("services/")});
    }

    tb::ft::limits test_limits() const {
        tb::ft::limits lim;
        lim.connect_timeout_ms = limit_ms;
        lim.stall_timeout_ms = limit_ms;
        lim.now_ns = [clock = clock_ns] { return clock->load(); };
        return lim;
    }
    void advance(long ms) { *clock_ns += std::int64_t{ms} * 1000000; }

    // Moves the engines' clock past the limits until `r` completes: a step
    // the engine had not yet seen when the clock moved is waited out too.
    bool wait_out(recorder& r) {
        for (int i = 0; i < 600; ++i) {
            advance(limit_ms + 1);
            if (r.wait(std::chrono::milliseconds(200)))
                return true;
        }
        return false;
    }

    // A transfer that starts and ends after the items posted to the engine
    // before it, and after at least one drive step that follows them.
    void complete_another_transfer() {
        auto other = get(server.url("small.txt"));
        ASSERT_TRUE(other->wait());
        ASSERT_EQ(other->result().first, status::ok);
    }

    std::shared_ptr<recorder> new_recorder() {
        auto r = std::make_shared<recorder>();
        r->caller = caller_id;
        return r;
    }

    std::shared_ptr<recorder> get(const std::string& url, const tb::ft::get_request& req = {},
                                  void* op_id = nullptr) {
        auto r = new_recorder();
        engine->send_get(caller->get_reference(), url, req, recorder::callbacks_of(r), op_id);
        return r;
    }
    std::shared_ptr<recorder> post(const std::string& url, const tb::ft::post_request& req) {
        auto r = new_recorder();
        engine->send_post(caller->get_reference(), url, req, recorder::callbacks_of(r), nullptr);
        return r;
    }
    std::shared_ptr<recorder> download(const std::string& url, const std::string& since,
                                       void* op_id = nullptr) {
        auto r = new_recorder();
        engine->download(caller->get_reference(), url, recorder::callbacks_of(r), op_id, since);
        return r;
    }

    std::string last_modified_of(const std::string& name) {
        auto r = download(server.url(name), "");
        EXPECT_TRUE(r->wait());
        return r->result().second;
    }

    // Waits until the server has received `n` requests.
    void wait_for_requests(size_t n) {
        for (int i = 0; i < 2000 && server.requests().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

} // namespace

TEST_F(ft_engine, responses_map_to_their_statuses) {
    struct c {
        int server_status; // 0: the file as it is
        status expected;
        bool body_delivered;
    };
    const c cases[] = {
        {0, status::ok, true},
        {304, status::not_modified, false},
        {401, status::unauthorized, false},
        {404, status::not_found, false},
        {500, status::failed, true},
        {503, status::failed, true},
    };
    const std::string lm = last_modified_of("small.txt");
    ASSERT_FALSE(lm.empty());
    for (const c& t : cases) {
        server.reset();
        if (t.server_status) {
            rule r;
            r.path = "/small.txt";
            r.status = t.server_status;
            r.body = t.server_status == 304 ? "" : "error page";
            server.add_rule(r);
        }
        auto rec = get(server.url("small.txt"));
        ASSERT_TRUE(rec->wait()) << t.server_status;
        EXPECT_EQ(rec->result().first, t.expected) << t.server_status;
        // Only ok carries a text: the Last-Modified value, trimmed.
        EXPECT_EQ(rec->result().second, t.expected == status::ok ? lm : "") << t.server_status;
        const std::string expected_body = !t.body_delivered ? ""
                                          : t.server_status ? "error page"
                                                            : "hello";
        EXPECT_EQ(rec->body, expected_body) << t.server_status;
        // Only a failed transfer tells a cause: here the server's error response.
        if (t.expected == status::failed) {
            EXPECT_EQ(told(rec->cause()),
                      "error response 127.0.0.1 " + std::to_string(t.server_status));
        } else {
            EXPECT_TRUE(rec->failures.empty()) << t.server_status;
        }
        EXPECT_FALSE(rec->wrong_thread);
    }
    // The file route itself answers 404 for a missing file.
    auto missing = get(server.url("missing.txt"));
    ASSERT_TRUE(missing->wait());
    EXPECT_EQ(missing->result(), std::make_pair(status::not_found, std::string()));
    EXPECT_EQ(missing->chunks, 0);
}

TEST_F(ft_engine, an_unreachable_server_completes_failed) {
    auto rec = get("http://127.0.0.1:" + std::to_string(closed_port()) + "/x");
    ASSERT_TRUE(rec->wait());
    EXPECT_EQ(rec->result(), std::make_pair(status::failed, std::string(tb::ft::no_answer)));
    EXPECT_EQ(rec->chunks, 0);
    EXPECT_EQ(told(rec->cause()), "unreachable 127.0.0.1 0");
    EXPECT_FALSE(rec->cause().reason.empty());
}

// A server whose certificate no trusted authority signed is refused before
// anything is sent, and the failure names its host; trusting the authority
// that signed it lets the same call through.
TEST_F(ft_engine, an_unverified_certificate_is_refused_and_named_with_its_host) {
    server_settings s;
    s.root = (dir / "www").string();
    s.tls = true;
    server_process secure(s);
    ASSERT_EQ(secure.url().rfind("https://", 0), 0u);
    auto untrusted = get(secure.url("small.txt"));
    ASSERT_TRUE(untrusted->wait());
    EXPECT_EQ(untrusted->result(), std::make_pair(status::failed, std::string(tb::ft::no_answer)));
    EXPECT_EQ(told(untrusted->cause()), "certificate 127.0.0.1 0");
    EXPECT_TRUE(secure.requests().empty());

    auto trusting = tb::ft::make_engine(
        "", "", std::string(), [](const std::exception&) { return true; }, test_limits(),
        secure.ca_file());
    auto rec = new_recorder();
    trusting->send_get(caller->get_reference(), secure.url("small.txt"), {},
                       recorder::callbacks_of(rec), nullptr);
    ASSERT_TRUE(rec->wait());
    EXPECT_EQ(rec->result().first, status::ok);
    EXPECT_EQ(rec->body, "hello");
    EXPECT_TRUE(rec->failures.empty());
    // The engines, and any connection of theirs to the server, go first.
    trusting.reset();
    engine.reset();
}

TEST_F(ft_engine, chunks_arrive_in_order_on_the_callers_queue_before_the_status) {
    auto rec = get(server.url("big.bin"));
    ASSERT_TRUE(rec->wait());
    EXPECT_EQ(rec->result().first, status::ok);
    EXPECT_GT(rec->chunks, 1);
    EXPECT_EQ(rec->body, read_file(dir / "www/big.bin"));
    // The expected size is what libcurl had reported when the chunk came.
    EXPECT_TRUE(rec->last_size == 0 || rec->last_size == 300000u) << rec->last_size;
    EXPECT_FALSE(rec->data_after_status);
    EXPECT_FALSE(rec->wrong_thread);
    EXPECT_EQ(rec->statuses.size(), 1u);
}

TEST_F(ft_engine, callbacks_without_a_reply_queue_run_on_the_engine_thread) {
    // Empty callbacks are simply not called.
    engine->download(caller->get_reference(), server.url("big.bin"), tb::ft::callbacks(), nullptr,
                     "");
    auto rec = new_recorder();
    engine->download(nullptr, server.url("small.txt"), recorder::callbacks_of(rec), nullptr, "");
    ASSERT_TRUE(rec->wait());
    EXPECT_EQ(rec->body, "hello");
    EXPECT_TRUE(rec->wrong_thread); // not the caller's thread
}

TEST_F(ft_engine, downloads_ask_for_changes_since_a_last_modified_value) {
    auto first = download(server.url("small.txt"), "");
    ASSERT_TRUE(first->wait());
    ASSERT_EQ(first->result().first, status::ok);
    const std::string lm = first->result().second;

    auto again = download(server.url("small.txt"), lm);
    ASSERT_TRUE(again->wait());
    EXPECT_EQ(again->result(), std::make_pair(status::not_modified, std::string()));
    EXPECT_EQ(again->chunks, 0);

    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(has_header(log[0], "If-Modified-Since")); // an empty since sends none
    EXPECT_EQ(header_value(log[1], "If-Modified-Since"), lm);
    // Downloads are never signed.
    EXPECT_EQ(log[1].signature, "none");
}

TEST_F(ft_engine, redirections_are_followed_to_the_final_answer) {
    rule r;
    r.path = "/moved.txt";
    r.location = "/small.txt";
    server.add_rule(r);
    auto rec = get(server.url("moved.txt"));
    ASSERT_TRUE(rec->wait());
    EXPECT_EQ(rec->result().first, status::ok);
    EXPECT_EQ(rec->body, "hello");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ft_engine, broken_and_stalled_transfers_fail) {
    struct c {
        const char* name;
        long cut_after;
        long stall_ms;
        bool close;
        // Only a transfer that got no response at all says so.
        const char* text;
    };
    const c cases[] = {
        {"body cut after a 200 header", 1000, 0, false, ""},
        {"closed without an answer", -1, 0, true, tb::ft::no_answer},
        {"stalled before answering", -1, 60000, false, tb::ft::no_answer},
        {"stalled in the body", 100, 60000, false, ""},
    };
    for (const c& t : cases) {
        server.reset();
        rule r;
        r.path = "/big.bin";
        r.cut_after = t.cut_after;
        r.stall_ms = t.stall_ms;
        r.close = t.close;
        server.add_rule(r);
        auto rec = get(server.url("big.bin"));
        if (t.stall_ms) {
            // The server has the request, and the engine what it sent.
            wait_for_requests(1);
            ASSERT_TRUE(rec->wait_for_body(std::max(t.cut_after, 0L))) << t.name;
            // Waiting as long as the limit allows is not a stall yet.
            advance(limit_ms);
            complete_another_transfer();
            EXPECT_FALSE(rec->done()) << t.name;
            ASSERT_TRUE(wait_out(*rec)) << t.name;
        }
        ASSERT_TRUE(rec->wait()) << t.name;
        EXPECT_EQ(rec->result(), std::make_pair(status::failed, std::string(t.text))) << t.name;
        // Connected, but no whole answer came.
        EXPECT_EQ(told(rec->cause()),
                  std::string("no response 127.0.0.1 ") + (t.cut_after < 0 ? "0" : "200"))
            << t.name;
        EXPECT_EQ(rec->body.size(), t.cut_after < 0 ? 0u : static_cast<size_t>(t.cut_after))
            << t.name;
        EXPECT_EQ(rec->statuses.size(), 1u) << t.name;
    }
}

// However late the server answers on the machine's clock, a transfer goes
// on while the engine's clock stays within the limits: a loaded machine
// fails nothing. Here answers are held far past limits of a millisecond.
TEST_F(ft_engine, answers_later_than_the_limits_on_the_wall_clock_still_complete) {
    tb::ft::limits lim = test_limits();
    lim.connect_timeout_ms = 1;
    lim.stall_timeout_ms = 1;
    engine = tb::ft::make_engine("reader", "se:cret", cookie_file.string(),
                                 [](const std::exception&) { return true; }, lim, std::string(),
                                 {server.url("services/")});
    rule held;
    held.path = "/big.bin";
    held.hold = true;
    server.add_rule(held);
    auto got = get(server.url("big.bin"));
    auto downloaded = download(server.url("big.bin"), "");
    wait_for_requests(2);
    complete_another_transfer();
    EXPECT_FALSE(got->done());
    EXPECT_FALSE(downloaded->done());

    server.release();
    const std::string whole = read_file(dir / "www/big.bin");
    for (auto* r : {&got, &downloaded}) {
        ASSERT_TRUE((*r)->wait());
        EXPECT_EQ((*r)->result().first, status::ok);
        EXPECT_EQ((*r)->body.size(), whole.size());
        EXPECT_TRUE((*r)->body == whole);
    }
}

// A peer whose queue of connections is full never takes another: the
// transfer waits to connect until the engine's clock passes the connect
// limit, however long that takes on the machine's clock.
TEST_F(ft_engine, a_connection_never_accepted_fails_unreachable_past_the_connect_limit) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Connections nobody accepts fill its queue.
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    auto rec = get("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x");
    complete_another_transfer(); // the stuck transfer has started
    advance(limit_ms);
    complete_another_transfer();
    EXPECT_FALSE(rec->done());
    ASSERT_TRUE(wait_out(*rec));
    EXPECT_EQ(rec->result(), std::make_pair(status::failed, std::string(tb::ft::no_answer)));
    EXPECT_EQ(told(rec->cause()), "unreachable 127.0.0.1 0");
    engine.reset();
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(ft_engine, cancel_completes_once_by_user) {
    rule r;
    r.path = "/big.bin";
    r.cut_after = 100;
    r.stall_ms = 60000;
    server.add_rule(r);
    int first_id = 0, other_id = 0;
    auto first = get(server.url("big.bin"), {}, &first_id);
    auto same_id = download(server.url("big.bin"), "", &first_id);
    auto other = download(server.url("big.bin"), "", &other_id);
    wait_for_requests(3);

    engine->cancel(&other_id + 1); // nobody's id: nothing happens
    engine->cancel(&first_id);     // the first of the two started with this id
    ASSERT_TRUE(first->wait());
    EXPECT_EQ(first->result(), std::make_pair(status::cancelled, std::string("by user")));
    engine->cancel(&first_id); // now the second one
    ASSERT_TRUE(same_id->wait());
    EXPECT_EQ(same_id->result(), std::make_pair(status::cancelled, std::string("by user")));
    engine->cancel(&first_id); // no longer running: nothing happens

    // The other transfer runs on until the stall fails it.
    ASSERT_TRUE(other->wait_for_body(100));
    ASSERT_TRUE(wait_out(*other));
    EXPECT_EQ(other->result().first, status::failed);
    EXPECT_EQ(first->statuses.size(), 1u);
    EXPECT_EQ(same_id->statuses.size(), 1u);
    EXPECT_FALSE(first->data_after_status);
}

TEST_F(ft_engine, signed_posts_verify_on_the_server_and_tampered_ones_are_refused) {
    tb::ft::post_request form(api_key, api_secret, "", false);
    form.add_param("method", "quarlo.gettoken");
    form.add_param("username", "ann b");
    form.add_param("api_key", api_key);
    auto rec = post(server.url("services/api/rest/xml/"), form);
    ASSERT_TRUE(rec->wait());
    // No Last-Modified in the answer: ok comes with the empty text.
    EXPECT_EQ(rec->result(), std::make_pair(status::ok, std::string()));
    EXPECT_NE(rec->body.find("<status>"), std::string::npos) << rec->body;

    // A body with a zero byte in it goes whole, and its hash still verifies.
    tb::ft::post_request zero(api_key, api_secret, "", false);
    zero.body = std::string("a=1\0b=2", 7);
    auto rec_zero = post(server.url("api/"), zero);
    ASSERT_TRUE(rec_zero->wait());
    EXPECT_EQ(rec_zero->result().first, status::ok);

    tb::ft::post_request multi(api_key, api_secret, "", true);
    multi.add_param("method", "quarlo.write_file");
    multi.add_param("path", "u/notes.hcl");
    const fs::path part = dir / "notes.hcl";
    std::ofstream(part) << "<items/>";
    multi.add_file("file", part.string());
    auto rec_multi = post(server.url("api/"), multi);
    ASSERT_TRUE(rec_multi->wait());
    EXPECT_EQ(rec_multi->result().first, status::ok);

    tb::ft::post_request wrong(api_key, "not the secret", "", false);
    wrong.add_param("method", "quarlo.gettoken");
    auto rec_wrong = post(server.url("services/api/rest/xml/"), wrong);
    ASSERT_TRUE(rec_wrong->wait());
    EXPECT_EQ(rec_wrong->result(), std::make_pair(status::unauthorized, std::string()));
    EXPECT_EQ(rec_wrong->chunks, 0);

    tb::ft::post_request unsigned_post(api_key, api_secret, "", false);
    unsigned_post.sign = 0;
    unsigned_post.add_param("method", "quarlo.gettoken");
    auto rec_unsigned = post(server.url("services/api/rest/xml/"), unsigned_post);
    ASSERT_TRUE(rec_unsigned->wait());
    EXPECT_EQ(rec_unsigned->result().first, status::unauthorized);

    auto log = server.requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].signature, "ok");
    EXPECT_EQ(field_value(log[0], "username"), "ann b");
    EXPECT_EQ(log[1].signature, "ok");
    EXPECT_EQ(log[1].body, std::string("a=1\0b=2", 7));
    EXPECT_EQ(log[2].signature, "ok");
    EXPECT_EQ(field_value(log[2], "path"), "u/notes.hcl");
    ASSERT_EQ(log[2].files.size(), 1u);
    EXPECT_EQ(log[2].files[0].second, "<items/>");
    EXPECT_EQ(log[3].signature, "bad: hmac does not match");
    EXPECT_EQ(log[4].signature, "none");
}

TEST_F(ft_engine, gets_carry_their_query_and_may_be_signed) {
    // One at a time: two transfers in flight reach the server in either order.
    auto plain = get(server.url("small.txt"));
    ASSERT_TRUE(plain->wait());
    tb::ft::get_request req;
    req.sign = 1;
    req.key = api_key;
    req.secret = api_secret;
    req.params = {{"b", "x y"}, {"a", "1&2"}};
    auto with_query = get(server.url("services/api/rest/xml/"), req);
    ASSERT_TRUE(with_query->wait());
    EXPECT_EQ(with_query->result().first, status::ok);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/small.txt"); // no "?" without parameters
    EXPECT_EQ(log[1].target, "/services/api/rest/xml/?a=1%262&b=x%20y");
    EXPECT_EQ(log[1].signature, "ok");
}

TEST_F(ft_engine, basic_auth_and_the_cookie_file_serve_every_kind_of_transfer) {
    std::ofstream(cookie_file) << "# Netscape HTTP Cookie File\n"
                               << "127.0.0.1\tFALSE\t/\tFALSE\t0\tpre\t1\n";
    tb::ft::post_request form(api_key, api_secret, "", false);
    form.add_param("method", "quarlo.isvalid_token");
    tb::ft::post_request multi(api_key, api_secret, "", true);
    multi.add_param("method", "quarlo.copy_file");

    std::vector<std::shared_ptr<recorder>> recs;
    recs.push_back(get(server.url("small.txt")));
    ASSERT_TRUE(recs.back()->wait());
    recs.push_back(post(server.url("services/api/rest/xml/"), form)); // sets quarlo_session
    ASSERT_TRUE(recs.back()->wait());
    // Written to the cookie file by the time the completion arrives.
    EXPECT_NE(read_file(cookie_file).find("quarlo_session"), std::string::npos);
    recs.push_back(post(server.url("api/"), multi));
    ASSERT_TRUE(recs.back()->wait());
    recs.push_back(download(server.url("small.txt"), ""));
    ASSERT_TRUE(recs.back()->wait());
    for (auto& r : recs)
        EXPECT_EQ(r->result().first, status::ok);

    auto log = server.requests();
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].auth, "ok") << i;
        EXPECT_NE(header_value(log[i], "Cookie").find("pre=1"), std::string::npos) << i;
    }
    EXPECT_EQ(header_value(log[1], "Cookie").find("quarlo_session"), std::string::npos);
    EXPECT_NE(header_value(log[2], "Cookie").find("quarlo_session"), std::string::npos);
    EXPECT_NE(header_value(log[3], "Cookie").find("quarlo_session"), std::string::npos);
}

TEST_F(ft_engine, a_post_cookie_text_is_sent_with_the_request) {
    tb::ft::post_request form(api_key, api_secret, "extra=7", false);
    form.add_param("method", "quarlo.deltoken");
    auto rec = post(server.url("services/api/rest/xml/"), form);
    ASSERT_TRUE(rec->wait());
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(header_value(log[0], "Cookie").find("extra=7"), std::string::npos);
}

TEST_F(ft_engine, without_a_user_name_no_credentials_are_sent) {
    engine = make_engine("", "");
    auto rec = get(server.url("small.txt"));
    ASSERT_TRUE(rec->wait());
    EXPECT_EQ(rec->result(), std::make_pair(status::unauthorized, std::string()));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(has_header(log[0], "Authorization"));

    engine = make_engine("reader", "wrong");
    auto wrong = download(server.url("small.txt"), "");
    ASSERT_TRUE(wrong->wait());
    EXPECT_EQ(wrong->result().first, status::unauthorized);
    EXPECT_EQ(wrong->chunks, 0);
}

TEST_F(ft_engine, credentials_go_to_the_sites_origin_only_and_never_follow_a_redirection) {
    // Another peer on the same host: only its port differs.
    server_process elsewhere{[this] {
        server_settings s;
        s.root = (dir / "www").string();
        return s;
    }()};
    rule away;
    away.path = "/away.txt";
    away.location = elsewhere.url("small.txt");
    server.add_rule(away);

    auto own = get(server.url("small.txt"));
    auto other = download(elsewhere.url("small.txt"), "");
    auto redirected = get(server.url("away.txt"));
    for (auto* r : {&own, &other, &redirected}) {
        ASSERT_TRUE((*r)->wait());
        EXPECT_EQ((*r)->result().first, status::ok);
    }
    for (const auto& entry : server.requests())
        EXPECT_EQ(entry.auth, "ok") << entry.target;
    const auto arrived = elsewhere.requests();
    ASSERT_EQ(arrived.size(), 2u);
    for (const auto& entry : arrived)
        EXPECT_FALSE(has_header(entry, "Authorization")) << entry.target;
    // The engine, and its idle connection to the other peer, go first.
    engine.reset();
}

TEST(ft_origin, scheme_host_and_port_with_the_schemes_default) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/services/api/", "http://127.0.0.1:8080"},
        {"HTTPS://Example.COM/a?b#c", "https://example.com:443"},
        {"http://example.com", "http://example.com:80"},
        {"http://user:pw@example.com:81/", "http://example.com:81"},
        {"not a url", ""},
        {"", ""},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(tb::ft::origin_of(url), origin) << url;
}

TEST_F(ft_engine, a_transfer_that_cannot_start_fails_and_logs_no_query) {
    const fs::path log_path = dir / "log.txt";
    init_logging(log_path.string());
    // libcurl refuses URLs longer than 8 MB when the handle is set up.
    tb::ft::get_request req;
    req.params["token"] = "SECRET" + std::string(9000000, 'x');
    auto rec = get(server.url("small.txt"), req);
    ASSERT_TRUE(rec->wait());
    shutdown_logging();
    EXPECT_EQ(rec->result(), std::make_pair(status::failed, std::string()));
    EXPECT_EQ(told(rec->cause()), "not started  0");
    EXPECT_EQ(rec->cause().reason, "bad URL");
    const std::string log = read_file(log_path);
    EXPECT_NE(log.find("tb::ft::engine::send_get_ failed: " + server.url("small.txt")),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ft_engine, destroying_the_engine_drops_running_transfers_without_completions) {
    rule r;
    r.path = "/big.bin";
    r.stall_ms = 20000;
    server.add_rule(r);
    auto rec = get(server.url("big.bin"));
    wait_for_requests(1);
    const auto before = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    // Whatever the caller's queue still holds has run once this item runs.
    std::promise<void> drained;
    caller->post([&drained] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_TRUE(rec->statuses.empty());
}
