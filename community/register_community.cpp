/*
 * Gives each registry a maker that builds one screen from a parameter block and returns it as a
 * shared pointer to a base type, so code that opens a screen through its registry need not name
 * the concrete class. The makers capture nothing: what a screen needs arrives with the call.
 * Without a controller they build nothing and return null, so callers must be ready for an empty
 * pointer.
 */
#include "community/register_community.h"

#include "community/account/account.h"
#include "community/account/account_editor.h"
#include "community/account/signin.h"
#include "community/account/signup.h"
#include "community/fanpage/book_community.h"
#include "community/forum/forum.h"
#include "shell/controller/central.h"
#include "shell/workspace/community_screens.h"

#include <memory>

namespace vqm {

void register_community() {
    using namespace frame;
    account_panel_registry::set(
        [](const account_panel_params& p) -> std::shared_ptr<account_panel> {
            // The panel's parameters hold the controller directly, not inside a place as those of
            // the other screens do.
            if (!p.controller)
                return nullptr;
            return std::make_shared<account>(p);
        });
    signin_registry::set([](const signin_params& p) -> std::shared_ptr<active> {
        const frame_place& at = p.place;
        if (!at.controller)
            return nullptr;
        // The arguments are matched by position, and account_editor below takes nearly the same
        // values in another order, so neither call can be copied for the other.
        return std::make_shared<signin>(at.close, at.updater, at.controller, at.name, at.definition,
                                        p.new_user, at.model, at.owner);
    });
    signup_registry::set([](const signup_params& p) -> std::shared_ptr<signup_frame> {
        const frame_place& at = p.place;
        if (!at.controller)
            return nullptr;
        return std::make_shared<signup>(at.close, at.updater, at.controller, at.name, at.definition,
                                        p.method, at.model, at.owner);
    });
    account_editor_registry::set([](const account_editor_params& p) -> std::shared_ptr<active> {
        const frame_place& at = p.place;
        if (!at.controller)
            return nullptr;
        return std::make_shared<account_editor>(at.name, p.image_path, at.controller, at.updater,
                                                at.close, at.model, at.owner);
    });
    forum_registry::set([](const forum_params& p) -> std::shared_ptr<forum_frame> {
        if (!p.place.controller)
            return nullptr;
        return std::make_shared<forum>(p);
    });
    book_community_registry::set([](const book_community_params& p) -> std::shared_ptr<active> {
        if (!p.place.controller)
            return nullptr;
        return std::make_shared<book_community>(p);
    });
}

} // namespace vqm
