#include "storage_double.h"

#include "documents/epub/archive_unpacker.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace quarlo_test {

unpacking_storage::unpacking_storage() {
    static std::atomic<int> serial{0};
    root = fs::temp_directory_path() /
           ("quarlo_epub_cache_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(root);
    fs::create_directories(root);
}

unpacking_storage::~unpacking_storage() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void unpacking_storage::get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                            const bat::item_path& key, const callbacks& answer, tb::owner_token,
                            bool) {
    const int n = requests++;
    const fs::path folder = root / ("book" + std::to_string(n)) / "unpacked";
    bool ok = true;
    try {
        vqm::doc::unpack_archive(key.path, folder.string());
    } catch (const std::exception&) {
        ok = false;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        folders.push_back(ok ? folder.string() : std::string());
    }
    std::function<void()> reply;
    if (ok && answer.on_path)
        reply = [on_path = answer.on_path, path = folder.string()] { on_path(path); };
    else if (!ok && answer.on_status)
        reply = [on_status = answer.on_status] { on_status(status::failed); };
    if (!reply)
        return;
    if (reply_to)
        reply_to->post(reply);
    else
        reply();
}

void unpacking_storage::cancel(tb::owner_token, std::function<void()> done) {
    if (done)
        done();
}

} // namespace quarlo_test
