// The transactions' common base, the reply parser and the resources folder.
#include "data/manager/tproc.h"

#include "core/log/log.h"
#include "core/shell/folders.h"
#include "core/xml/dom.h"
#include "core/xml/dom_parser.h"
#include "core/xml/dom_search.h"

#include <boost/filesystem/path.hpp>

namespace vqm {

appdata_manager::tproc::tproc(const request_type& r, std::int32_t id_, appdata_manager* m,
                              connection_type* c)
    : manager(m), connection(c), id(id_), request(r), queue("tproc", c->queue) {}

appdata_manager::tproc::~tproc() = default;

void appdata_manager::tproc::start() {
    started = true;
}

void appdata_manager::tproc::finish(const reply_type& answer) {
    finished = true;
    connection->on_reply(id, answer);
    // Erased by identity, not by (connection, id): a transaction dropped
    // before the erase comes up is not mistaken for a later one that a new
    // connection at the same address numbered alike.
    std::weak_ptr<tproc> self = weak_from_this();
    appdata_manager* m = manager;
    manager->queue.post([m, self] {
        if (std::shared_ptr<tproc> t = self.lock())
            m->erase_(t->connection, t->id);
    });
}

appdata_manager::parsed_reply appdata_manager::parse_reply(std::istream& input) {
    parsed_reply out;
    std::shared_ptr<jj::xml::dom> root;
    try {
        jj::xml::dom_parser<std::istream, jj::xml::dom> builder(input, false, false);
        root = builder.parse();
    } catch (...) {
        return out;
    }
    if (!root)
        return out;
    if (jj::xml::get_child_int(root, "status", -1) != 0) {
        out.node = root;
        return out;
    }
    if (auto result = root->find_child("result")) {
        out.status = 0;
        out.node = result;
    }
    return out;
}

bool appdata_manager::is_reply_document(const parsed_reply& parsed) {
    return parsed.status == 0 || (parsed.node && parsed.node->find_child("status"));
}

std::wstring appdata_manager::resources_path() {
    return (application_folder() / "res").wstring();
}

} // namespace vqm
