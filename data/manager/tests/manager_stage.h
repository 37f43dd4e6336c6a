// The data manager as the tests of the folders above data/ (documents,
// reading, shell) make it: they reach the manager through this header.
#pragma once

#include "data/manager/appdata_manager.h"

#include <memory>

namespace manager_test {

// The anonymous account's manager, offline, under `parent`; its start (the
// user's databases opened) is the first item on its queue.
template <class Manager = vqm::appdata_manager>
std::shared_ptr<Manager> anonymous_manager(tb::aqueue& parent,
                                           const vqm::appdata_manager::callbacks& notify = {}) {
    vqm::appdata_manager::user_mode mode;
    mode.mode = vqm::appdata_manager::user_mode::anonymous;
    return std::make_shared<Manager>(parent, mode, false, notify);
}

} // namespace manager_test
