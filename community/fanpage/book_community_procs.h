// The fan page's procedures: each drives the item-collection jobs
// (data/jobs/hicl_jobs.h) one after the other on its own queue, a child of
// the fan page's queue, and posts `done` with whether it succeeded.
//
// - `move_proc` gives an item a new home (the public or the private edition
//   folder): it fetches the item's files, stores them under new names in the
//   destination with the new access (the item keeps its id, and so the
//   likes it was given), fetches the new copy back,
//   and only when every file of the copy is there removes the old item and
//   its files (but the nested values' files, which the copy still names). A
//   copy that is not complete is removed again and the item stays as it was.
// - `remove_proc` removes an item's files inside the user's own folders of
//   the book, then the item.
// - `copy_proc` copies another reader's item into the private edition
//   folder with server-side copies; the copy counts only when every file
//   was copied, else the partial copy is removed and nothing is added.
//
// Destroying a procedure releases its jobs; a move destroyed during its
// upload removes the copy it was making.
//
// The removals made after a failure or a close outlive the procedure: they
// go on a data-manager connection named `removals_connection`, which closes
// itself once every removal is answered.
#pragma once

#include "community/fanpage/book_community.h"

#include <string>
#include <vector>

namespace vqm::frame {

inline constexpr const char* removals_connection = "fan_page_removals";

struct move_proc : book_community::proc {
    move_proc(tb::aqueue& parent, bat::data_manager* manager, hicl::collection my_items,
              std::string item_id, std::string access, std::string destination,
              std::vector<std::string> own_folders, std::function<void(bool)> done);
    ~move_proc() override;

    void on_resolved_old();
    void on_uploaded();
    void on_resolved_new();
    void on_removed();
    // Removes the partial copy and reports the failure.
    void fail_(const char* step);

    std::string access;
    hicl::collection items;
    std::string destination;
    std::string item_id;
    std::vector<std::string> own_folders; // the only folders files are removed from
    bat::data_manager* manager;
    std::function<void(bool)> done;
    tb::aqueue queue;
    std::shared_ptr<applet::hicl_resolver> resolver;
    std::shared_ptr<applet::hicl_uploader> uploader;
    std::shared_ptr<applet::hicl_remover> remover;
    hicl::collection moved;
};

struct remove_proc : book_community::proc {
    remove_proc(tb::aqueue& parent, bat::data_manager* manager, hicl::collection my_items,
                std::string item_id, std::vector<std::string> own_folders,
                std::function<void(bool)> done);
    ~remove_proc() override;

    hicl::collection items;
    std::string item_id;
    std::vector<std::string> own_folders; // the only folders files are removed from
    bat::data_manager* manager;
    std::function<void(bool)> done;
    tb::aqueue queue;
    std::shared_ptr<applet::hicl_remover> remover;
};

struct copy_proc : book_community::proc {
    copy_proc(tb::aqueue& parent, bat::data_manager* manager, hicl::collection source_items,
              std::string destination, std::function<void(bool)> done);
    ~copy_proc() override;

    void on_copied();

    std::string access = "private";
    hicl::collection items; // the copies being made
    std::string destination;
    bat::data_manager* manager;
    std::function<void(bool)> done;
    tb::aqueue queue;
    std::shared_ptr<applet::hicl_copier> copier;
};

} // namespace vqm::frame
