/*
 * Words the messages for a document that is not on this computer and for a damaged file. The first
 * text is returned for the caller to show, the second goes straight to trouble_registry. Each
 * lookup passes a string-table id together with an English text for the same case.
 */
#include "documents/book/host.h"

#include "core/text/string_table.h"
#include "data/manager/user_store.h"

namespace vqm::doc {

const char* not_on_this_computer_key(const user_store* store) {
    return store && store->is_registered_user() ? "msg:doc_not_local_offline" : "msg:doc_not_local";
}

std::string not_on_this_computer(const user_store* store, const std::string& title) {
    // Both arms give a temporary string, and binding it to the reference keeps it alive until the
    // function returns.
    const std::string& name = title.empty() ? std::string("Document") : title;
    // This is the same test as in not_on_this_computer_key, so the id and the English text beside
    // it speak of the same case.
    if (store && store->is_registered_user())
        return string_table::lookup_format(not_on_this_computer_key(store),
                                           "%s isn't found on this machine, and the server "
                                           "cannot be reached now. Try again once the "
                                           "connection is back.",
                                           name);
    return string_table::lookup_format(
        not_on_this_computer_key(store),
        "%s isn't found on this machine. Please sign-in to look online in your library.", name);
}

void tell_damaged_file(const std::string& path, const std::string& aside) {
    // No copy could be made: the message names none.
    if (aside.empty()) {
        trouble_registry::make(string_table::lookup_format(
            "error:file_damaged_no_copy",
            "The file %s is damaged and was not read. It is left as it is and will not be "
            "written over.",
            path));
        return;
    }
    trouble_registry::make(string_table::lookup_format2(
        "error:file_damaged",
        "The file %s is damaged and was not read. It is left as it is and will not be written "
        "over; a copy was kept as %s.",
        path, aside));
}

} // namespace vqm::doc
