// How the main window makes the user's library.
#include "core/tasks/guarded.h"
#include "documents/library/library.h"
#include "shell/workspace/workspace.h"

#include <utility>

namespace vqm::frame {

namespace {

tb::guarded<library_maker>& maker_() {
    static auto* maker = new tb::guarded<library_maker>; // to the end of the process
    return *maker;
}

} // namespace

void set_library_maker(library_maker maker) {
    *maker_().lock() = std::move(maker);
}

std::shared_ptr<doc::library> make_library(tb::aqueue& parent, std::uint32_t max_recents,
                                           std::shared_ptr<user_store> data,
                                           bat::data_manager* broker,
                                           std::function<void()> on_loaded) {
    const library_maker make = *maker_().lock();
    if (make)
        return make(parent, max_recents, std::move(data), broker, std::move(on_loaded));
    if (data)
        return std::make_shared<doc::library>(parent, max_recents, std::move(data), broker,
                                              std::move(on_loaded));
    // No user's data to read a library from: the window goes on without.
    if (on_loaded)
        parent.post(std::move(on_loaded));
    return nullptr;
}

} // namespace vqm::frame
