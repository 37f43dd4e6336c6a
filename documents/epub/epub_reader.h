// The reading steps of the EPUB compiler.
//
// `vqm::applet::epub_reader` turns an unpacked EPUB folder into a
// `vqm::doc::package`: it reads META-INF/container.xml, the package document
// (metadata, manifest, spine) and the navigation (the EPUB 3 navigation
// document, or the NCX converted into a navigation XHTML). It has no thread
// of its own: the compiler applet runs it on its thread, and tests call it
// directly. Every file it opens is named by the book and is kept inside the
// book's folder (book_path.h); a name that leaves the folder counts as a
// missing file.
#pragma once

#include "core/tasks/storage_service.h"
#include "core/xml/dom.h"
#include "documents/epub/epub_xml.h"
#include "documents/package/package.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace jj::xml {
class writer;
}

namespace vqm::applet {

struct epub_reader {
    using node_ptr = std::shared_ptr<jj::xml::dom>;
    using node_list = std::vector<node_ptr>;

    // How a compilation ended; each outcome has one callback of the applet.
    enum class outcome {
        media_type_error,
        container_unreadable,
        container_invalid,
        package_error,
        completed,
        too_many_items, // the cache refused the book: more entries than a book may hold
        too_large,      // the cache refused the book: too large once unpacked
    };

    epub_reader();

    // Reads the book unpacked at `folder` (empty: the unpack failed, for the
    // cache's reason `failure`). `path` names the EPUB in log lines. Never
    // throws; every failure is logged.
    outcome compile_folder_(const std::string& folder, const std::string& path,
                            bat::storage::status failure = bat::storage::status::failed);

    // The package stage; throws std::runtime_error on errors it cannot pass over.
    void process_package();

    // EPUB 2's package format grew out of the Open eBook Publication
    // Structure 1.2, and keeps the books written in it readable. A 1.2
    // package names its elements in the OEB package namespace, holds its
    // Dublin Core elements with capitalised names ("dc:Title", in the Dublin
    // Core namespace 1.0 or 1.1) and writes their "role", "file-as", "event"
    // and "scheme" attributes without a namespace. When `opf` is such a
    // package, this renames its tree in place into the OPF 2 names that
    // `opf_ns` and `dc_ns` give (the element names in lower case), and says
    // so; otherwise it changes nothing.
    bool read_oeb_package_();
    // The Dublin Core elements of a "dc-metadata" block and the meta
    // elements of an "x-metadata" block of the package's metadata (as OEBPS
    // 1.2 wrote them, and EPUB 2 still allows) take the block's place, as
    // direct children of the metadata element, where they are read.
    void open_metadata_blocks_();

    void process_metadata(const node_ptr& metadata);
    void process_titles(const node_ptr& metadata, const node_list& metas);
    void process_creators(const node_ptr& metadata, const std::string& element_name,
                          std::vector<doc::package::creator>& target, const node_list& metas);
    static node_list find_refines(const std::string& id, const node_list& metas);

    void process_manifest(const node_ptr& manifest);
    void process_spine(const node_ptr& spine);
    // The manifest id that a reference (an itemref's idref, a fallback, the
    // spine's toc) names: ids are XML IDs, whose surrounding white space
    // does not count. A reference that names an id as written names that
    // one; otherwise the first item whose id is the same without the white
    // space around either; otherwise the reference as it stands.
    std::string manifest_id_(const std::string& reference) const;
    void apply_manifest_property(doc::package::item& item, const std::string& token);

    // True when the item is a file and its href contains the link, or the
    // link contains its href. Only a fallback of find_toc_target_, which
    // first looks for the very file the link names.
    static bool matches_href(const doc::package::item& item, const std::string& link);
    // The manifest position of the item a navigation link names, the link
    // being relative to the folder `link_folder` (relative to the book's
    // root); manifest.size() when none. Only items of the package document
    // are found, never the fragment items that links make, and a file's own
    // item before a section of it the manifest lists.
    std::size_t find_toc_target_(const std::string& link, const std::string& link_folder);
    // Labels the item at `index` with `label`, or makes a fragment item for a
    // link into the middle of its file.
    void add_toc_entry(std::size_t index, const std::string& link, const std::string& label);
    // Every linear spine item without a label takes the one before it.
    void pass_labels_();

    // The navigation steps label items between these two calls. Fragment
    // items wait aside until end_toc_ puts them into the manifest and the
    // spine in one pass, so that a table of contents of many links into one
    // file costs time in proportion to its links, not to their square.
    void begin_toc_();
    void end_toc_();

    bool process_nav3();
    void process_nav2();
    void convert_nav_point(jj::xml::writer& out, const node_ptr& nav_point,
                           const std::string& ncx_folder);
    void convert_guide_reference(const node_ptr& reference, jj::xml::writer& out);
    static bool is_toc_nav(const node_ptr& nav, const std::string& epub_ns);
    static bool is_landmarks_nav(const node_ptr& nav, const std::string& epub_ns);

    // The qualified name of `local` in namespace `ns` (bare when ns is empty).
    static std::string q(const std::string& ns, const std::string& local);
    // The root-relative path of a manifest item's file in normal form C, as
    // book paths are compared; empty when it leaves the book.
    const std::string& item_book_path_(const doc::package::item& item) const;

    // A manifest item's document as the navigation steps read it.
    struct item_document {
        book_document doc;
        std::string path;   // the file's path, as log lines name it
        std::string folder; // its folder, relative to the book's root
    };
    // Reads the file of a manifest item into `out`. False, with the failure
    // logged under `function`, when it cannot be opened or read.
    bool read_item_document_(const doc::package::item& item, const char* function,
                             item_document& out) const;
    // Leaves out the spine entries whose items, fallbacks included, name no
    // file inside the book (a page made from one would show nothing, with
    // nothing to say why), each with an ERROR line.
    void drop_spine_outside_book_();
    // The book refuses to open when no spine entry leads to a document that
    // can be shown; throws then.
    void check_readable_spine_() const;

    doc::package package;
    std::int32_t version_major = 2;
    std::int32_t version_minor = 0;
    std::string container_ns;
    std::string opf_ns;
    std::string dc_ns;
    std::string epub_ns;
    std::string xhtml_ns;
    std::string ncx_ns;
    std::string rootfile;
    node_ptr opf;
    std::string ncx_id;
    std::string cover_id;
    // The package's rendition:layout is "pre-paginated": its pages are of
    // fixed layout unless their spine entries say they reflow.
    bool pre_paginated_ = false;

    // The unpacked book's folder, and the package document's folder relative to it.
    std::string book_root;
    std::string package_folder;
    // Manifest id -> the id its "fallback" attribute names, for the spine check.
    std::map<std::string, std::string> fallbacks;
    // The manifest's ids as written, and each id without the white space
    // around it -> the first id as written (manifest_id_).
    std::unordered_set<std::string> manifest_ids_;
    std::unordered_map<std::string, std::string> ids_by_token_;
    // Items the navigation steps took out of the manifest (the navigation
    // document, the NCX): a spine item may still fall back to them.
    std::vector<doc::package::item> set_aside_;
    // href -> root-relative path, filled by item_book_path_.
    mutable std::unordered_map<std::string, std::string> book_paths_;

    // State of the labelling between begin_toc_ and end_toc_.
    struct pending_fragment_ {
        std::size_t manifest_at; // goes before this manifest position (size(): at the end)
        std::size_t spine_at;    // goes before this spine position (size(): at the end)
        doc::package::item item;
        std::size_t file_index; // the manifest position of its file's item
        std::string anchor;
    };
    // Gives the fragments their places in the reading order: behind their
    // file's spine entry, in the file's own order, one per place of the file
    // where something new starts. A link to a place with nothing but
    // headings shown between it and the section before (the file's start,
    // or an earlier link's place) only labels that section when it has no
    // label; links into files outside the reading order or to ids the file
    // does not hold make no section.
    void place_fragments_();
    // Takes the sections already in the reading order out of the manifest
    // and the spine and puts them before the fragments made since
    // begin_toc_, to be placed again with them: a manifest item whose href
    // names a place in a file of the reading order (the book's own, or one
    // an earlier pass made) and which has a linear spine entry. A link to a
    // place where one of them starts then only labels it, and every section
    // of a file stands once, in the file's order.
    void take_placed_sections_();
    bool toc_open_ = false;
    std::unordered_map<std::string, std::size_t> toc_paths_;    // book path -> file item
    std::unordered_map<std::string, std::size_t> first_linear_; // idref -> first linear entry
    std::vector<pending_fragment_> fragments_;
};

} // namespace vqm::applet
