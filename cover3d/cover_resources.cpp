/*
 * Keeps the map from cover resource keys to local files, filling it with the built-in copies and
 * then asking the cache for newer ones. download_next requests one unhandled entry; the cache's
 * answer goes through report_, which marks the entry handled and schedules the following step, so
 * the chain ends when no entry has status 0. Textures are switched at once in on_path, while a
 * model first passes through a reading thread and on_model_read. Items whose copies are in use
 * collect in held until the destructor releases them.
 */
#include "cover3d/cover_resources.h"

#include "cover3d/glm_model.h"

#include "core/log/log.h"

#include <utility>

namespace vqm {

namespace {

// The default style: each entry's key, its built-in file and its file on
// the host. The back board shows the front board's picture.
struct default_entry {
    const char* key;
    const char* file;
};
constexpr default_entry default_entries[] = {
    {"model/cover/default/obj", "book_cover.obj"},
    {"model/cover/default/tex_front", "tex_front.jpg"},
    {"model/cover/default/tex_side", "tex_side.jpg"},
    {"model/cover/default/tex_back", "tex_front.jpg"},
    {"model/cover/default/tex_binding", "tex_binding.jpg"},
};

// Keys of a style's model end in "/obj".
bool is_model_key(const std::string& key) {
    // The size test comes first because the subtraction would wrap for a shorter key. For
    // "model/cover/default/obj", 23 characters, the last 4 are compared, from position 19.
    const std::string tail = "/obj";
    return key.size() >= tail.size() &&
           key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
}

bool reads_as_model(const std::filesystem::path& path) {
    return glm_model_ptr(glmReadOBJ(path.string())) != nullptr;
}

void log_info(const std::string& text) {
    log_info_line(text, product_prefix);
}

} // namespace

cover_resources::cover_resources(const std::string& locale, std::filesystem::path local_folder_,
                                 tb::aqueue& parent, bool enabled_, std::string base_address_,
                                 std::shared_ptr<bat::storage> storage_)
    : storage(std::move(storage_)), local_folder(std::move(local_folder_)), enabled(enabled_),
      base_address(std::move(base_address_)), queue("dynamic_resources", parent), requests(storage),
      delayed(&queue), read_model(reads_as_model) {
    log_info("vqm::dynamic_resources::dynamic_resources");
    for (const default_entry& e : default_entries) {
        resource r;
        r.server_path = "/res/model/" + locale + "/cover/default/" + e.file;
        r.local_path = local_folder / e.file;
        resources.emplace(e.key, std::move(r));
    }
    // Last, because the step picks from the finished map; it takes keys in map order, so obj goes
    // first and tex_side last.
    download_next();
}

// Blocks until the readings still running finish: destroying a joinable std::thread would end the
// program.
cover_resources::~cover_resources() {
    log_info("vqm::dynamic_resources::~dynamic_resources");
    delayed.clear();
    requests.abort_each();
    // A verdict still to come is dropped with the queue.
    for (std::thread& reader : readers)
        reader.join();
    if (storage)
        for (const bat::item_path& item : held)
            storage->release(item);
    // The queue goes with the members: reports still on their way are dropped.
}

std::string cover_resources::address_of(const std::string& server_path) const {
    if (!base_address.empty() && base_address.back() == '/' && !server_path.empty() &&
        server_path.front() == '/')
        return base_address + server_path.substr(1);
    return base_address + server_path;
}

void cover_resources::download_next() {
    // Drops a step still waiting, so two scheduled ones end in one run.
    delayed.clear();
    auto next = resources.begin();
    while (next != resources.end() && next->second.status != 0)
        ++next;
    if (next == resources.end())
        return;
    if (!enabled || !storage) {
        // Nothing goes to the host: every entry keeps its built-in copy.
        for (auto& entry : resources)
            entry.second.status = 1;
        log_info("vqm::dynamic_resources::download_next: site switched off, built-in copies kept");
        return;
    }
    const std::string key = next->first;
    const tb::owner_token token = requests.add();
    bat::storage::callbacks answer;
    answer.on_path = [this, token, key](const std::string& local) { on_path(token, key, local); };
    answer.on_status = [this, token, key](bat::storage::status s) { on_status(token, key, s); };
    // The site is on: a copy the cache holds is revalidated with the host.
    storage->get(queue.get_reference(), bat::item_path(address_of(next->second.server_path), 1),
                 answer, token, false);
}

cover_resources::resource* cover_resources::report_(tb::owner_token token, const std::string& key,
                                                    const char* function) {
    requests.release(token);
    queue.post_delayed({10, [this] { download_next(); }, delayed.add()});
    auto it = resources.find(key);
    if (it == resources.end()) {
        log_line line(product_prefix);
        line << function << ": not found, " << key;
        line.flush_error();
        return nullptr;
    }
    // The status is set after the step is posted, yet the step sees it, because it runs from the
    // queue 10 ms later at the earliest. Failures set it too, so a failed entry is not asked for
    // again.
    it->second.status = 1;
    return &it->second;
}

void cover_resources::on_path(tb::owner_token token, const std::string& key,
                              const std::string& local) {
    // The next download is already scheduled here and does not wait for a model's verdict.
    resource* r = report_(token, key, "vqm::dynamic_resources::on_path");
    if (!r)
        return;
    const bat::item_path item(address_of(r->server_path), 1);
    if (!is_model_key(key)) {
        r->local_path = std::filesystem::path(local);
        held.push_back(item);
        return;
    }
    std::error_code error;
    // The bound itself passes: 8388608 bytes are read, one more is refused. A size that cannot be
    // found is refused as well, and the error_code overload reports that without throwing.
    const std::uintmax_t size = std::filesystem::file_size(local, error);
    if (error || size > max_model_bytes) {
        log_line line(product_prefix);
        line << "vqm::dynamic_resources::on_path: a model past the size bound, " << key << ", "
             << local;
        line.flush_error();
        if (storage)
            storage->release(item);
        return;
    }
    ++models_in_reading;
    // The thread works on its own copies of the function and the path; this is handed through to
    // the posted task, which runs on the queue, so the thread touches no member. An empty
    // read_model counts as not a model.
    readers.emplace_back([read = read_model, reply = queue.get_reference(), this, key, local] {
        const bool reads = read && read(local);
        // Dropped when the registry is gone meanwhile.
        reply->post([this, key, local, reads] { on_model_read(key, local, reads); });
    });
}

void cover_resources::on_model_read(const std::string& key, const std::string& local, bool reads) {
    --models_in_reading;
    auto it = resources.find(key);
    if (it == resources.end())
        return;
    // Rebuilt from the unchanged server_path, so it names the item on_path received and can be
    // held or released in its place.
    const bat::item_path item(address_of(it->second.server_path), 1);
    if (!reads) {
        log_line line(product_prefix);
        line << "vqm::dynamic_resources::on_path: not a model, " << key << ", " << local;
        line.flush_error();
        if (storage)
            storage->release(item);
        return;
    }
    it->second.local_path = std::filesystem::path(local);
    held.push_back(item);
}

void cover_resources::on_status(tb::owner_token token, const std::string& key,
                                bat::storage::status) {
    // A failed download keeps the entry's earlier copy.
    report_(token, key, "vqm::dynamic_resources::on_status");
}

} // namespace vqm
