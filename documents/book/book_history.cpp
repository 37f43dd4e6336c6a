// The reading history: the edition in use and the last position, kept in
// "history.hcl" and written at most once per save interval.
#include "documents/book/book.h"

#include "core/log/log.h"
#include "documents/book/host.h"
#include "documents/locator/position.h"

#include <algorithm>

namespace vqm::doc {

void book::set_last_position(const hicl::item& position) {
    const auto last = std::find_if(history.begin(), history.end(), [](const hicl::item_pointer& i) {
        return i->type == "last_position";
    });
    if (last != history.end()) {
        locator::position stored, given;
        if (locator::position::load(**last, stored) && locator::position::load(position, given) &&
            stored == given)
            return;
    }
    auto copy = position.clone();
    copy->type = "last_position";
    if (last != history.end())
        *last = copy;
    else
        history.push_back(copy);
    history_modified = true;
    if (!note_change_(history_file, std::string(), false, "vqm::doc::book::set_last_position"))
        pending_position = copy;
}

void book::save_history(const std::string& text) {
    // A discarded book's cycle ends here.
    if (discarded)
        return;
    if (history_modified && !files[history_file].loaded) {
        // Kept for when the history has been read; at exit that is never.
        if (!text.empty()) {
            log_line line(product_prefix);
            line << "vqm::doc::book::save_history: " << file_name(history_file)
                 << " has not been read: the last position is not saved";
            line.flush_error();
        }
    } else if (history_modified) {
        history_modified = false;
        if (!edition.empty()) {
            const auto it =
                std::find_if(history.begin(), history.end(),
                             [](const hicl::item_pointer& i) { return i->type == "edition"; });
            if (it == history.end()) {
                auto item = std::make_shared<hicl::item>("edition", std::string());
                item->values["id"] = hicl::item::value(edition);
                history.push_back(item);
            } else {
                auto& values = (*it)->values;
                const auto id = values.find("id");
                if (id != values.end())
                    id->second.content = edition; // its MIME type and times stay
                else
                    values["id"] = hicl::item::value(edition);
            }
        }
        std::map<std::string, std::string> extra{{"auto_create", std::string()}};
        if (!text.empty())
            extra["debug"] = text;
        // The controller's connection outlives the book: the last write,
        // sent from the destructor just before the book's own connection
        // closes, goes through it.
        write_file_(history_file, history, extra, central->central_connection());
    }
    schedule_history_save_();
}

} // namespace vqm::doc
