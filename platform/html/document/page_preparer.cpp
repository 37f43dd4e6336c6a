#include "platform/html/document/page_preparer.h"

#include "platform/html/common/page_threads.h"
#include "platform/html/common/work_times.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/document/prepared_pages.h"
#include "platform/html/pictures/picture_decoder.h"

#include <hb.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::html {

namespace {

struct prepared_entry {
    enum class stage { queued, running, done };
    page_inputs inputs;
    stage state = stage::queued;
    bool dropped = false;
    std::shared_ptr<document_impl> page; // when done; null when it failed
};

// The document load_html makes from `in`, made on this thread and laid out,
// with where it paints, its fonts let go for the thread that takes it.
std::shared_ptr<document_impl> make_prepared_(const page_inputs& in) {
    auto impl = std::make_shared<document_impl>(nullptr);
    impl->host_css = in.host_css;
    impl->view_width = in.width;
    impl->view_height = in.height;
    impl->zoom = in.zoom;
    impl->container.decode_ahead = in.decode_pictures;
    impl->fixed_layout_pages = in.fixed_layout;
    impl->location = in.base_url.empty() ? "about:blank" : in.base_url;
    impl->load_html(in.html, in.base_url);
    impl->break_boxes_();
    impl->container.unbind();
    return impl;
}

std::shared_ptr<document_impl> take_prepared_page_(const page_inputs& inputs);
bool has_prepared_pages_();
bool free_elsewhere_(std::shared_ptr<document_impl>& page);

// What documents see of the pages prepared here (prepared_pages.h).
const prepared_pages offered_pages_{take_prepared_page_, has_prepared_pages_, free_elsewhere_};

struct preparer {
    // HarfBuzz frees its languages at exit; asking for one first makes that
    // happen after this preparer's workers have ended. Documents see the
    // pages prepared here from the preparer's start to its end.
    preparer() {
        (void)hb_language_get_default();
        offer_prepared_pages(&offered_pages_);
    }
    ~preparer() {
        offer_prepared_pages(nullptr);
        stop();
    }

    // Ends the workers once their running pages are done; the queued and
    // prepared pages go.
    void stop() {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            ending.swap(workers);
        }
        work.notify_all();
        for (auto& t : ending)
            t.join();
        std::lock_guard<std::mutex> hold(lock);
        stopping = false;
        entries.clear();
        to_free.clear();
    }

    // The page threads' count, read under the preparer's lock so that a
    // count set meanwhile is seen with the workers it stops.
    int threads_locked_() { return page_threads(); }

    void run() {
        book_as_ahead();
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            std::shared_ptr<prepared_entry> next;
            work.wait(hold, [&] {
                if (stopping || !to_free.empty())
                    return true;
                for (const auto& e : entries)
                    if (e->state == prepared_entry::stage::queued) {
                        next = e;
                        return true;
                    }
                return false;
            });
            if (stopping)
                return;
            if (!to_free.empty()) {
                std::vector<std::shared_ptr<document_impl>> going;
                going.swap(to_free);
                hold.unlock();
                going.clear();
                hold.lock();
                continue;
            }
            next->state = prepared_entry::stage::running;
            hold.unlock();
            std::shared_ptr<document_impl> page;
            try {
                page = make_prepared_(next->inputs);
            } catch (...) {
                // Discarded: the page is made as usual when it is shown, and
                // a failure then reaches its caller.
                page.reset();
            }
            hold.lock();
            next->page = std::move(page);
            next->state = prepared_entry::stage::done;
            if (next->dropped || !next->page)
                entries.remove(next);
            finished.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable work;     // queued pages, or the end
    std::condition_variable finished; // a page being prepared is done
    std::list<std::shared_ptr<prepared_entry>> entries;
    std::vector<std::thread> workers;
    bool stopping = false;
    int taken = 0;
    std::vector<std::shared_ptr<document_impl>> to_free; // pages that went, to be freed
};

preparer& preparer_() {
    static preparer p;
    return p;
}

} // namespace

void prepare_ahead(const page_inputs& inputs, int copies) {
    preparer& p = preparer_();
    {
        std::lock_guard<std::mutex> hold(p.lock);
        const int threads = p.threads_locked_();
        if (threads == 0 || p.stopping)
            return;
        int have = 0;
        for (const auto& e : p.entries)
            if (!e->dropped && e->inputs == inputs)
                ++have;
        if (have >= copies)
            return;
        if (static_cast<int>(p.entries.size()) >= 3 * threads + 2) {
            // Full: the oldest prepared page goes (it was not asked for in
            // time, or not as it was made); with none prepared, this one
            // waits for a later chance.
            auto done = std::find_if(p.entries.begin(), p.entries.end(), [](const auto& e) {
                return e->state == prepared_entry::stage::done;
            });
            if (done == p.entries.end())
                return;
            p.entries.erase(done);
        }
        auto entry = std::make_shared<prepared_entry>();
        entry->inputs = inputs;
        p.entries.push_back(std::move(entry));
        while (static_cast<int>(p.workers.size()) < threads)
            p.workers.emplace_back([&p] { p.run(); });
    }
    p.work.notify_one();
}

void drop_prepared_pages() {
    preparer& p = preparer_();
    std::lock_guard<std::mutex> hold(p.lock);
    for (auto it = p.entries.begin(); it != p.entries.end();) {
        if ((*it)->state == prepared_entry::stage::running) {
            (*it)->dropped = true;
            ++it;
        } else {
            it = p.entries.erase(it);
        }
    }
}

int preparing_threads() {
    preparer& p = preparer_();
    std::lock_guard<std::mutex> hold(p.lock);
    return p.threads_locked_();
}

void set_preparing_threads(int threads) {
    if (threads <= 0)
        stop_decoding_pictures();
    preparer& p = preparer_();
    {
        std::lock_guard<std::mutex> hold(p.lock);
        set_page_threads(threads);
        if (threads > 0 || p.workers.empty())
            return;
    }
    p.stop();
}

void finish_preparing() {
    preparer& p = preparer_();
    std::unique_lock<std::mutex> hold(p.lock);
    p.finished.wait(hold, [&p] {
        for (const auto& e : p.entries)
            if (e->state != prepared_entry::stage::done)
                return p.workers.empty();
        return true;
    });
}

int pages_taken_ahead() {
    preparer& p = preparer_();
    std::lock_guard<std::mutex> hold(p.lock);
    return p.taken;
}

namespace {

std::shared_ptr<document_impl> take_prepared_page_(const page_inputs& inputs) {
    preparer& p = preparer_();
    std::unique_lock<std::mutex> hold(p.lock);
    for (auto it = p.entries.begin(); it != p.entries.end(); ++it) {
        std::shared_ptr<prepared_entry> e = *it;
        if (e->dropped || !(e->inputs == inputs))
            continue;
        if (e->state == prepared_entry::stage::queued) {
            p.entries.erase(it); // made as usual: no worker is on it yet
            return nullptr;
        }
        const work_timer timed(work_kind::wait);
        p.finished.wait(hold, [&e] { return e->state == prepared_entry::stage::done; });
        p.entries.remove(e);
        if (e->page)
            ++p.taken;
        return e->page;
    }
    return nullptr;
}

bool free_elsewhere_(std::shared_ptr<document_impl>& page) {
    preparer& p = preparer_();
    {
        std::lock_guard<std::mutex> hold(p.lock);
        if (p.workers.empty() || p.stopping)
            return false;
        p.to_free.push_back(std::move(page));
    }
    p.work.notify_one();
    return true;
}

bool has_prepared_pages_() {
    preparer& p = preparer_();
    std::lock_guard<std::mutex> hold(p.lock);
    return !p.entries.empty();
}

} // namespace

} // namespace platform::html
