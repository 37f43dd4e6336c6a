// The cover resources registry: where the files of the 3D book model live,
// the OBJ model and the JPEG textures of each cover style. It starts with
// the default style's copies in the program's resource folder and, once in
// its life, fetches the current versions from the back-end host into the
// download cache, one after the other in key order, switching each entry to
// the downloaded copy as it arrives. The book cover frame reads the map
// whenever it builds a scene and takes whatever local path an entry holds.
//
// The controller makes one when the user's data are ready (through the
// factory that register_cover3d installs) and deletes it on closing and on
// a user switch. Everything runs on the controller's thread: the registry's
// queue is a child of the controller's queue and the cache reports through
// the registry's safe reference, so nothing here takes a lock.
//
// Two things are stricter than plainly taking whatever the cache reports:
// a downloaded model replaces the built-in one only when it reads as a
// model, since a broken file served as a success would otherwise leave no
// cover showing a book; and with the site switched off nothing is asked of
// the cache at all, since the cache downloads an item it does not hold
// even when asked for its copy alone.
//
// A downloaded model is read on a thread of its own, never on the
// controller's (reading takes many times the file's size in memory and a
// while), and only when it is at most `max_model_bytes` long; the verdict
// comes back to the registry's queue, and until then the entry keeps the
// copy it had.
#pragma once

#include "shell/controller/dynamic_resources.h"

#include "core/tasks/aqueue.h"
#include "core/tasks/storage_service.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vqm {

struct cover_resources : dynamic_resources {
    struct resource {
        std::uint8_t status = 0;          // 0 not yet handled; 1 the cache has reported on it
        std::string server_path;          // on the back-end host, beginning with "/"
        std::filesystem::path local_path; // the built-in copy, later the downloaded one
    };

    // `local_folder` holds the built-in copies; `base_address` is the
    // back-end host's address, to which server paths are joined; `enabled`
    // is the user's switch for the site.
    cover_resources(const std::string& locale, std::filesystem::path local_folder,
                    tb::aqueue& parent, bool enabled, std::string base_address,
                    std::shared_ptr<bat::storage> storage);
    ~cover_resources() override;

    // Asks the cache for the first entry not yet handled; nothing when all
    // are. A step posted twice runs once.
    void download_next();
    // The cache's two reports for the request `token` of the entry `key`.
    void on_path(tb::owner_token token, const std::string& key, const std::string& local);
    void on_status(tb::owner_token token, const std::string& key, bat::storage::status s);

    // The address of a server path on the back-end host: the base address
    // and the path joined by one "/".
    std::string address_of(const std::string& server_path) const;

    // The largest downloaded model that is read (the built-in one is some
    // 6 KB; reading takes about 18 times a model's size in memory).
    static constexpr std::uintmax_t max_model_bytes = 8u * 1024 * 1024;

    std::shared_ptr<bat::storage> storage;
    std::filesystem::path local_folder;
    bool enabled;
    std::string base_address;
    // By key: "model/cover/" + style + "/" + obj, tex_front, tex_back,
    // tex_side or tex_binding.
    std::map<std::string, resource> resources;
    tb::aqueue queue;                  // "dynamic_resources"
    bat::storage::job_owners requests; // downloads in flight
    tb::aqueue::delayed_owners delayed;
    // The downloaded copies in use, each given back to the cache at the end.
    std::vector<bat::item_path> held;
    // Whether a file reads as a model; run on a reading thread.
    std::function<bool(const std::filesystem::path&)> read_model;
    // The reading threads, joined at the end, and how many verdicts are
    // still to come to the queue.
    std::vector<std::thread> readers;
    int models_in_reading = 0;

private:
    // The verdict on the downloaded model `local` of the entry `key`.
    void on_model_read(const std::string& key, const std::string& local, bool reads);
    // Marks the entry handled and schedules the next step.
    resource* report_(tb::owner_token token, const std::string& key, const char* function);
};

} // namespace vqm
