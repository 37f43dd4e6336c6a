// The user's library as one document: the tree of library folders under a
// root folder, the quick desk, the list of recent documents and the list of
// documents kept only for their notes ("locals").
//
// All of it lives in one item file, the user path "my_library", whose four
// top-level items are found by type ("root_folder", "desk", "recent",
// "locals"). Folders and lists hold document entries: items of type
// "document" whose key names the entry and whose "docid" value names the
// document, so one document may have entries in several lists.
//
// The library reads its file once when it is made and keeps every item in
// memory; each change writes the whole file and tells the listeners which
// list changed (posted to the library's queue, never inside the change).
//
// The same user changes the library on other computers too: each write
// says which items it added, changed or removed since the file was read or
// last written (found by comparing the tree with a copy of it), so that the
// upload merges it item by item into the server's copy instead of writing
// over what another computer did meanwhile (data/manager/list_merges.h). A
// change is told again with every write until a write carrying it has been
// taken. The file's log of removals (an item "removals") records when each
// write removed items and when documents were deleted, so that a removal
// wins over an older change made elsewhere, and a document deleted on one
// computer leaves every list of the others; a document deleted elsewhere
// that this library still listed goes here too once the merge tells it
// (`forget_deleted_document`).
//
// A file that could not be read is never written over: only a read that
// succeeded, or one answered "no such file", loads the library. Until then
// every edit is refused (logged at ERROR) and asks for the file again; when
// a later read loads it, the listeners hear the keys of the root folder,
// the desk and the recent list.
//
// Threads: everything runs on the thread of the parent queue (the
// controller's); the connection's replies and the listener calls are posted
// to the library's own queue, so nothing here takes a lock.
#pragma once

#include "core/itemtree/item.h"
#include "core/itemtree/item_merge.h"
#include "data/broker/connection.h"
#include "documents/book/document_base.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vqm {
struct user_store;
}

namespace vqm::applet {
struct hicl_remover;
}

namespace vqm::doc {

struct library : base {
    using reply = bat::data_manager::reply;
    using listener = std::function<void(const std::string& key)>;
    using clock_type = std::function<hicl::time()>;

    // Asks for the library file of the user of `data` at once, through a
    // connection on `broker` (none when null: tests give their own broker to
    // see and answer every request); path keys, the user key and the
    // pagination rows come from `data`. `on_loaded` (may be empty) is
    // posted to the library's queue when the first answer has been taken.
    // `max_recents` is the length at which the recent list starts dropping
    // its oldest entry; 0 keeps the recent list as it is.
    library(tb::aqueue& parent, std::uint32_t max_recents, std::shared_ptr<user_store> data,
            bat::data_manager* broker, std::function<void()> on_loaded);
    // Closes the connection (pending replies are dropped) and releases the
    // running removers. Does not save.
    ~library() override;

    std::string get_title() override { return std::string(); }
    std::string get_author() override { return std::string(); }
    std::string get_type() override { return "hicl"; }

    // ---- The file, listeners, lists made on demand (library.cpp) ----

    // The reply handler of the library file's read.
    void on_load_library(const std::function<void()>& on_loaded, const reply& r);
    // Writes the whole file with what changed since the last write; refused
    // (logged) while the library is not loaded.
    void save_library();
    // The answer to the write numbered `write`: when taken, the changes it
    // carried are no longer told.
    void on_saved_(std::uint64_t write, const reply& r);
    // Stores `callback` under `identity`, replacing an earlier one.
    void add_listener(const void* identity, listener callback);
    // Forgets the listener of `identity`. Calls posted before stay queued:
    // a listener that may go first relays through its own queue's safe
    // reference, so that they die with it.
    void remove_listener(const void* identity);
    // Posts a call of every listener, in the order of their identities.
    void notify_modified(const std::string& key);

    // The key of the "desk" or "recent" item, made when missing.
    std::string get_desk_folder();
    std::string get_recent_folder();
    // The "documents" list of the desk, the recent item or the "locals"
    // item (each made when missing); null when the value holds no list.
    std::shared_ptr<hicl::collection> get_desk_documents();
    std::shared_ptr<hicl::collection> get_recent_documents();
    std::shared_ptr<hicl::collection> get_local_documents();
    // The list held by `item`'s value `name`; with `create`, an empty list
    // is stored first when the value is missing. Null when there is no
    // list.
    static std::shared_ptr<hicl::collection> get_item_list(const hicl::item_pointer& item,
                                                           const std::string& name, bool create);
    // The completion of the edition remover of `docid`: releases it.
    void on_purge_done(const std::string& docid);

    // The first top-level item of `type`; null when none.
    hicl::item_pointer find_top_item(const std::string& type) const;
    hicl::item_pointer get_root_folder() const { return find_top_item("root_folder"); }

    // ---- The folder tree (library_folders.cpp) ----
    // Searches are depth first, a folder before its subfolders.

    // The first folder at or below `folder` that lists `docid`.
    hicl::item_pointer find_folder_holding(const hicl::item_pointer& folder,
                                           const std::string& docid);
    // True when the tree lists `docid`; false while there is no root folder
    // (the library has not been read): nothing is known to be in it.
    bool contains_document(const std::string& docid);
    // The entry of `docid` in the first folder that lists it.
    hicl::item_pointer find_document(const std::string& docid);
    // True when a folder at or below `folder` lists `docid`, the folder of
    // key `excluded` not counted (with `stop`, nor anything below it).
    bool listed_elsewhere(const hicl::item_pointer& folder, const std::string& docid,
                          const std::string& excluded, bool stop);
    // True when no folder but the first that lists `docid` (and its own
    // subfolders) lists it.
    bool only_in_one_folder(const std::string& docid);
    // The folder whose "folders" list holds the folder of `key`.
    hicl::item_pointer find_parent_folder(const std::string& key);
    // The names from the topmost folder below the root down to the folder
    // of `key`; empty for the root, an unknown key, and before loading.
    std::vector<std::string> get_folder_path(const std::string& key);
    // Empty names and names a sibling has are refused without a message.
    void create_folder(const hicl::item_pointer& parent, const std::string& name);
    void rename_folder(const std::string& key, const std::string& name,
                       const hicl::item_pointer& parent);
    // Removes the folder and its subtree; every document of the subtree
    // that no folder outside it lists goes to the root folder's list.
    void delete_folder(const std::string& key);

    // ---- Documents in folders and on the desk (library_documents.cpp) ----
    // A folder here is any item with a "documents" list: a folder of the
    // tree, the root folder, the desk or the recent item.

    // Appends `entry` to the folder of `key` (no check for its docid) and
    // drops "local_file" from the desk's entry of the same document.
    void add_new_document(const std::string& key, const hicl::item_pointer& entry);
    // The items of `keys`, in order, up to the first key not found.
    hicl::collection find_items_by_keys(const std::vector<std::string>& keys);
    // Copies the entry into the folder under a new key; false when the
    // folder lists its document already.
    bool add_document_to_folder(const std::string& entry_key, const std::string& folder_key);
    // Moves the entry, key and all; false when the target lists its
    // document already.
    bool move_document(const std::string& entry_key, const std::string& source_key,
                       const std::string& target_key);
    bool add_to_desk(const std::string& entry_key);
    // Copies the entry of `docid` from the first folder that lists it, else
    // from the recent list, onto the desk.
    bool put_on_desk(const std::string& docid);
    // Every entry with a docid, each docid once: the tree in pre-order,
    // then the locals, then the recent list.
    hicl::collection get_all_documents();

    // ---- Clean-up of a removed document's files (library_cleanup.cpp) ----

    // Removes what the document of `entry` left behind for this user: its
    // local file's cache records, its item files and document file on the
    // server, its local store, the journal of its changes not merged yet,
    // and its default edition's files.
    void cleanup_doc_files(const hicl::item_pointer& entry);
    // Removes <user folder>/pending/<docid>, the journal of the document's
    // changes made before its files could be read.
    void remove_journal_(const std::string& docid);
    // Whether changes of the document's notes wait in its journal.
    bool notes_waiting_(const std::string& docid);
    void on_purge_load_edition(const std::string& docid, const reply& r);
    // True for 32 lower-case hexadecimal digits, the only document ids the
    // library hands to paths.
    static bool is_document_id(const std::string& docid);

    // ---- Recent, removal, locals (library_removal.cpp) ----

    // Records an opened document in the recent list.
    void add_to_recent(const hicl::item_pointer& entry);
    // Removes one entry from a folder, the desk or the recent list.
    void remove_document_from_list(const std::string& entry_key, const std::string& list_key);
    // Removes the document of the entry from every list, records its
    // deletion and cleans up its files. `on_deleting` hears of it first.
    void delete_document(const std::string& entry_key, const std::string& folder_key);
    // The document of `entry` (an entry this computer held of it) was
    // deleted on another computer at `when`, and the library's merge with
    // that computer's left it out: it goes here too, as a deletion made
    // here goes, its deletion recorded at the time it was made there (so
    // that no write of this computer deletes it again). Before the library
    // is read, it waits for the file. False when the library had let that
    // deletion go already (nothing to tell the user again).
    bool forget_deleted_document(const hicl::item& entry, const hicl::time& when);
    // Erases every entry of `docid` at or below `item`, notifying each list
    // that lost one.
    void remove_from_folder_tree(const hicl::item_pointer& item, const std::string& docid);
    // Puts the entry on the locals list and reads its notes; neither
    // notifies nor saves.
    void keep_local_document(const hicl::item_pointer& entry);
    void on_load_notes(const hicl::item_pointer& entry, const reply& r);

    std::shared_ptr<user_store> data;
    std::uint32_t max_recents;
    // "doc::library" on `broker`; null without a data manager.
    bat::data_manager::connection* connection = nullptr;
    hicl::collection items;
    std::map<const void*, listener> listeners;
    // Told the entry of a document that `delete_document` takes out of the
    // library, inside the call and before anything of it goes: whoever shows
    // the document closes it then, so that nothing of it is written over the
    // removal of its files. May be empty.
    std::function<void(const hicl::item& entry)> on_deleting;
    std::map<std::string, std::shared_ptr<applet::hicl_remover>> purges;

    // Where the requests go: the data manager, or the tests' double.
    bat::data_manager* broker;
    // The file was read, or is known not to exist: it may be written.
    bool loaded = false;
    // Documents deleted on another computer, told before the file was read.
    std::vector<std::pair<hicl::item_pointer, hicl::time>> deleted_before_load;
    // A read of the file is on its way.
    bool reading = false;
    // The first answer has come (and `on_loaded` was posted).
    bool answered = false;
    // The current UTC time, to the second; tests set it.
    clock_type clock;
    // The tree as last read or written, to find what changed since.
    hicl::collection saved;
    // The changes not yet taken by a write, and for each id the number of
    // the last write that told its change.
    hicl::changes untaken;
    std::map<std::string, std::uint64_t> told_in;
    std::uint64_t writes = 0;

private:
    // Sends the read of the library file.
    void read_library_(const std::function<void()>& on_loaded);
    // True when the library may be changed; otherwise logs at ERROR from
    // `function`, asks for the file again unless a read is on its way, and
    // answers false.
    bool editable_(const char* function);
    // The item of `type` made with "name" (from `label` or `fallback`) and
    // an empty "documents" list when missing.
    hicl::item_pointer named_list_item_(const std::string& type, const char* label,
                                        const char* fallback);
    // True when the folder tree, the desk or the recent list lists `docid`,
    // and while there is no folder tree (the library has not been read).
    bool listed_anywhere_(const std::string& docid);
    // Removes the document of `entry` from every list, records its
    // deletion at `when` and cleans up its files. `entry` is held here: the
    // lists it may sit in let it go.
    void delete_everywhere_(hicl::item_pointer entry, const hicl::time& when);
    // Sends a request without a reply callback.
    void send_(std::int32_t kind, const std::string& path, const std::string& user_id,
               const std::string& tag);
};

// The text of the value `name` of `item`; empty when it has none or it
// holds no text.
const std::string& entry_text(const hicl::item& item, const std::string& name);
// The first entry of `list` whose docid is `docid`; null when none.
hicl::item_pointer find_entry(const hicl::collection& list, const std::string& docid);

} // namespace vqm::doc
