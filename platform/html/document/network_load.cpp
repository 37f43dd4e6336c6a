#include "platform/html/document/network_load.h"

#include "platform/html/common/url_util.h"
#include "platform/html/common/work_times.h"
#include "platform/html/document/document_impl.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::html {

namespace {

// Two workers: a host that never answers holds one for its time limits,
// the other keeps loading the other pages meanwhile. They live until the
// program stops them: every thread that lays pages out keeps its fonts for
// good (page_container.cpp), so a thread per page would add up.
constexpr int loading_threads = 2;

struct loaders {
    std::mutex lock;
    std::condition_variable work;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> workers;
    ui_return way;
    network_time_limits limits;

    void run() {
        book_as_ahead();
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [this] { return stopping.load() || !jobs.empty(); });
            if (stopping.load())
                return;
            std::function<void()> next = std::move(jobs.front());
            jobs.pop_front();
            hold.unlock();
            next();
            next = nullptr; // what the job holds goes before the lock is taken again
            hold.lock();
        }
    }

    std::atomic<bool> stopping{false};
};

// Never destroyed: the program's exit handler stops the workers after the
// function-local statics made later than it are gone, so the loaders must
// outlive every static destructor (a destroyed vector of joinable threads
// ends the program).
loaders& loaders_() {
    static loaders* l = new loaders;
    return *l;
}

bool is_network_url_(const std::string& url) {
    const std::string scheme = url_scheme(url);
    return scheme == "http" || scheme == "https";
}

} // namespace

void set_ui_return(ui_return way) {
    loaders& l = loaders_();
    std::lock_guard<std::mutex> hold(l.lock);
    l.way = std::move(way);
}

network_time_limits network_limits() {
    loaders& l = loaders_();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.limits;
}

void set_network_limits(const network_time_limits& limits) {
    loaders& l = loaders_();
    std::lock_guard<std::mutex> hold(l.lock);
    l.limits = limits;
}

void stop_network_loads() {
    loaders& l = loaders_();
    std::vector<std::thread> ending;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        l.stopping.store(true);
        l.way = {};
        l.jobs.clear();
        ending.swap(l.workers);
    }
    l.work.notify_all();
    for (auto& t : ending)
        t.join();
    l.stopping.store(false);
}

bool network_loads_stopping() {
    return loaders_().stopping.load();
}

bool network_load_possible() {
    loaders& l = loaders_();
    std::function<bool()> reachable;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        if (l.stopping.load() || !l.way.post)
            return false;
        reachable = l.way.reachable;
    }
    return reachable && reachable();
}

bool run_network_load(std::function<void()> work) {
    loaders& l = loaders_();
    {
        std::lock_guard<std::mutex> hold(l.lock);
        if (l.stopping.load())
            return false;
        l.jobs.push_back(std::move(work));
        while (static_cast<int>(l.workers.size()) < loading_threads)
            l.workers.emplace_back([&l] { l.run(); });
    }
    l.work.notify_one();
    return true;
}

void post_to_ui(std::function<void()> call) {
    loaders& l = loaders_();
    std::function<void(std::function<void()>)> post;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        post = l.way.post;
    }
    if (post)
        post(std::move(call));
}

// ---- the document's side --------------------------------------------------

bool document::load_elsewhere_(const std::string& url, const std::string* html,
                               const std::string* post, bool from_page) {
    const std::string& named = html ? url : url.substr(0, url.find('#'));
    if (!is_network_url_(named) || !network_load_possible())
        return false;
    cancel_network_load_();
    auto job = std::make_shared<network_job>();
    job->owner = this;

    // The page is made as load_html would make it here, from what this
    // document holds now, on the worker (whose fonts it is bound to until
    // it comes back).
    struct inputs {
        std::string host_css, location, base;
        http_credentials credentials;
        int width = 0, height = 0, zoom = 100;
        bool fixed_layout = false;
        std::optional<std::string> text, body;
    };
    auto in = std::make_shared<inputs>();
    const document_impl& d = *impl_;
    in->host_css = d.host_css;
    in->credentials = d.credentials;
    in->width = d.view_width;
    in->height = d.view_height;
    in->zoom = d.zoom;
    in->fixed_layout = d.fixed_layout_pages;
    in->location = d.location; // a link's own origin decides its credentials
    // A link or form of the page is fetched as the page's request, as it
    // would be in place: a page of the network may follow it, a local page
    // (a book's) may not. The page's time for its resources is not spent on
    // it: the user asked for it, and one transfer has its own limit.
    if (from_page)
        in->base = d.container.base_url;
    if (html)
        in->text = *html;
    if (post)
        in->body = *post;
    const bool top = !from_page;
    const bool started = run_network_load([job, in, url, named, top] {
        auto made = std::make_shared<document_impl>(nullptr);
        made->host_css = in->host_css;
        made->credentials = in->credentials;
        made->view_width = in->width;
        made->view_height = in->height;
        made->zoom = in->zoom;
        made->fixed_layout_pages = in->fixed_layout;
        made->location = in->location;
        made->container.base_url = in->base;
        made->job = job;
        std::string bytes;
        int status = 0;
        bool ok = true;
        try {
            if (in->text)
                bytes = *in->text;
            else
                ok = made->fetch(named, bytes, &status, in->body ? &*in->body : nullptr, top);
            if (ok && !job->cancelled.load()) {
                made->location = in->text && url.empty() ? "about:blank" : url;
                made->load_html(bytes, named);
                made->break_boxes_();
            }
        } catch (...) {
            // Discarded: the page failed to load, which its host hears as a
            // navigation error.
            ok = false;
        }
        made->container.unbind();
        post_to_ui([job, made, ok, status]() mutable {
            if (job->owner)
                job->owner->finish_network_load_(job, std::move(made), ok, status);
        });
    });
    if (!started)
        return false;
    pending_ = std::move(job);
    impl_->state = ready_state::loading;
    return true;
}

void document::finish_network_load_(const std::shared_ptr<network_job>& job,
                                    std::shared_ptr<document_impl> made, bool ok, int status) {
    if (pending_ != job)
        return;
    pending_.reset();
    if (!ok) {
        impl_->state = ready_state::complete;
        if (on_navigate_error)
            on_navigate_error(status ? status : navigate_error_not_found);
        return;
    }
    // The view may have changed while the page was made: it is laid out
    // again for the view as it is now, when it differs.
    made->view_width = impl_->view_width;
    made->view_height = impl_->view_height;
    made->zoom = impl_->zoom;
    made->job.reset();
    const std::string location = made->location;
    adopt_(std::move(made));
    const auto hash = location.find('#');
    if (hash != std::string::npos)
        impl_->scroll_to_anchor_(location.substr(hash + 1));
}

void document::cancel_network_load_() {
    if (!pending_)
        return;
    pending_->cancelled.store(true);
    pending_->owner = nullptr;
    pending_.reset();
}

} // namespace platform::html
