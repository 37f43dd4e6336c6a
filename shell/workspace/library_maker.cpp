// How the main window makes the user's library.
#include "documents/library/library.h"
#include "shell/workspace/workspace.h"

#include <utility>

namespace vqm::frame {

std::shared_ptr<doc::library> make_library(tb::aqueue& parent, std::uint32_t max_recents,
                                           std::shared_ptr<user_store> data,
                                           bat::data_manager* broker,
                                           std::function<void()> on_loaded) {
    const library_registry::factory make = library_registry::get();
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
