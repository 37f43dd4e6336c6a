/*
 * Decodes pictures on one background thread that serves a queue of shared jobs.
 * decode_picture_ahead queues a job and starts the thread when there is none; the thread decodes
 * with the lock released and stores the surface in the job; take_decoded_picture waits for that
 * and hands the surface over. Stopping marks the jobs still queued as left, and whoever takes one
 * decodes it on its own thread. One mutex guards the queue, the hook and the changing fields of
 * the jobs.
 */
#include "platform/html/pictures/picture_decoder.h"

#include "platform/html/common/page_threads.h"
#include "platform/html/common/work_times.h"
#include "platform/html/pictures/raster_picture.h"
#include "platform/pictures/picture_helper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace platform::html {

struct picture_job {
    // `left`: queued when the thread stopped; decoded where it is drawn.
    enum class stage { queued, running, done, left };
    // Moved out when the thread starts on the job; a job that is left still has them for
    // take_decoded_picture.
    std::string bytes;
    int fit_width = 0; // the box it is decoded within; 0: its own size
    int fit_height = 0;
    std::shared_ptr<pictures::picture_budget> budget;
    stage state = stage::queued;
    cairo_surface_t* surface = nullptr; // when done, until taken
    bool later = false;                 // not drawn, but a later drawing may draw it
    bool taken = false;

    picture_job() = default;
    picture_job(const picture_job&) = delete;
    picture_job& operator=(const picture_job&) = delete;
    ~picture_job() {
        // Reached with a surface only when nobody took the picture.
        if (surface)
            cairo_surface_destroy(surface);
    }
};

namespace {

// Never destroyed (see decoder_()): the page host's exit step stops it.
struct decoder {
    void stop() {
        std::thread ending;
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            // The thread is joined through this local with the lock released, since run() needs
            // the lock to finish. Until the join is over `stopping` stays true and new jobs are
            // refused.
            ending.swap(worker);
        }
        work.notify_all();
        if (ending.joinable())
            ending.join();
        std::lock_guard<std::mutex> hold(lock);
        stopping = false;
        for (auto& job : queue)
            job->state = picture_job::stage::left;
        queue.clear();
        // Wakes those waiting in take_decoded_picture for a job that is now left.
        finished.notify_all();
    }

    void run() {
        book_as_ahead();
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [&] { return stopping || !queue.empty(); });
            // Checked before the queue, so the pictures still waiting stay there for stop() to
            // mark.
            if (stopping)
                return;
            std::shared_ptr<picture_job> job = std::move(queue.front());
            queue.pop_front();
            // Off the queue, this is the last reference, so nobody can ask for the picture any
            // more.
            if (job.use_count() == 1)
                continue; // its page has gone
            job->state = picture_job::stage::running;
            // Copied under the lock, as set_picture_decode_hook may replace it during the
            // decoding.
            const std::function<void(int, int)> after = hook;
            std::string bytes = std::move(job->bytes);
            const int fit_width = job->fit_width, fit_height = job->fit_height;
            const std::shared_ptr<pictures::picture_budget> budget = job->budget;
            hold.unlock();
            cairo_surface_t* surface = nullptr;
            bool later = false;
            {
                const work_timer timed(work_kind::draw); // booked as work ahead
                surface = decode_image(bytes, fit_width, fit_height, budget.get(), &later);
                bytes = std::string();
            }
            // The surface is not in the job yet, so no taker can destroy it while its size is
            // read.
            if (after)
                after(surface ? cairo_image_surface_get_width(surface) : 0,
                      surface ? cairo_image_surface_get_height(surface) : 0);
            hold.lock();
            job->surface = surface;
            job->later = later;
            job->state = picture_job::stage::done;
            // Takers of different jobs share this condition, so all are woken and each checks its
            // own job.
            finished.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable work;     // queued pictures, or the end
    std::condition_variable finished; // a picture is decoded
    std::deque<std::shared_ptr<picture_job>> queue;
    std::thread worker;
    bool stopping = false;
    std::function<void(int, int)> hook;
};

// Never destroyed: the page host's exit step may stop it after the statics
// made later than that step's own are gone.
decoder& decoder_() {
    static decoder* d = new decoder;
    return *d;
}

} // namespace

std::shared_ptr<picture_job>
decode_picture_ahead(std::string bytes, int fit_width, int fit_height,
                     std::shared_ptr<pictures::picture_budget> budget) {
    if (page_threads() == 0)
        return nullptr;
    decoder& d = decoder_();
    auto job = std::make_shared<picture_job>();
    job->bytes = std::move(bytes);
    job->fit_width = fit_width;
    job->fit_height = fit_height;
    job->budget = std::move(budget);
    {
        std::lock_guard<std::mutex> hold(d.lock);
        if (d.stopping)
            return nullptr;
        d.queue.push_back(job);
        // Started under the lock, so two callers cannot both start a thread; the new one waits in
        // run() until the lock is free.
        if (!d.worker.joinable())
            d.worker = std::thread([&d] { d.run(); });
    }
    d.work.notify_one();
    return job;
}

cairo_surface_t* take_decoded_picture(picture_job& job, bool* later) {
    decoder& d = decoder_();
    std::unique_lock<std::mutex> hold(d.lock);
    if (job.taken)
        return nullptr;
    job.taken = true;
    if (job.state == picture_job::stage::queued) {
        // Wanted now: it goes before the pictures of pages not drawn yet.
        for (auto it = d.queue.begin(); it != d.queue.end(); ++it)
            if (it->get() == &job) {
                // Taking C from A, B, C leaves C, A, B. The pointer is moved out first because
                // erase ends the element it sat in.
                std::shared_ptr<picture_job> held = std::move(*it);
                d.queue.erase(it);
                d.queue.push_front(std::move(held));
                break;
            }
    }
    if (job.state == picture_job::stage::queued || job.state == picture_job::stage::running) {
        const work_timer timed(work_kind::wait);
        d.finished.wait(hold, [&job] {
            return job.state == picture_job::stage::done || job.state == picture_job::stage::left;
        });
    }
    // False for a job that was left; decode_image below may then set it.
    if (later)
        *later = job.later;
    // The job gives up its pointer, so its destructor does not destroy a surface the caller now
    // owns.
    if (job.state == picture_job::stage::done)
        return std::exchange(job.surface, nullptr);
    // Left when the thread stopped: decoded here.
    std::string bytes = std::move(job.bytes);
    job.state = picture_job::stage::done;
    // The decoding here needs no lock: `taken` turns other takers away, and the job is no longer
    // in the queue.
    hold.unlock();
    return decode_image(bytes, job.fit_width, job.fit_height, job.budget.get(), later);
}

void set_picture_decode_hook(std::function<void(int, int)> hook) {
    decoder& d = decoder_();
    std::lock_guard<std::mutex> hold(d.lock);
    // A picture already being decoded still calls the hook copied when it started.
    d.hook = std::move(hook);
}

void stop_decoding_pictures() {
    decoder_().stop();
}

} // namespace platform::html
