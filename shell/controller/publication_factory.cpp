#include "shell/controller/publication_factory.h"

#include "core/tasks/guarded.h"
#include "shell/frames/document_frame.h"

#include <utility>

namespace vqm::frame {

namespace {

tb::guarded<publication_factory>& factory_() {
    static auto* factory = new tb::guarded<publication_factory>; // to the end of the process
    return *factory;
}

} // namespace

void set_publication_factory(publication_factory factory) {
    *factory_().lock() = std::move(factory);
}

std::shared_ptr<document> make_publication(bat::update_callback updater,
                                           std::function<void()> close, central* controller,
                                           const std::string& name, const std::string& definition,
                                           jj::xml::layout_pointer model,
                                           jj::xml::layout_pointer owner,
                                           const publication_params& params) {
    const publication_factory make = *factory_().lock();
    if (!make)
        return nullptr;
    return make(std::move(updater), std::move(close), controller, name, definition,
                std::move(model), std::move(owner), params);
}

} // namespace vqm::frame
