/*
 * Takes one book from its unpacked folder to a filled package, turning a failure into a log line
 * and an outcome. The container file names the package document, whose folder becomes the base
 * that manifest hrefs are resolved against. process_package then reads metadata, manifest, spine
 * and navigation, and the finished spine is pruned and checked. The steps talk through members
 * (the namespaces, opf, package, fallbacks, set_aside_), so their order matters. A namespace
 * member is cleared when a document does not declare it and is not set again here, so one reader
 * object serves one book.
 */
#include "documents/epub/epub_reader.h"

#include "core/log/log.h"
#include "core/text/normal_form.h"
#include "core/text/picture_page.h"
#include "documents/epub/book_path.h"
#include "documents/epub/epub_xml.h"

#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unordered_map>

namespace vqm::applet {

namespace {

const char* const compile_name = "vqm::applet::epub_compiler::compile_";

void log_error_(const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << function << ": " << text;
    line.flush_error();
}

std::string strip_trailing_slashes_(std::string folder) {
    // A lone "/" is kept, so "/a/b//" gives "/a/b" and "/" stays. An empty folder stays empty,
    // which compile_folder_ takes as the sign of a failed unpack.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Media types of documents the reading view can show (pictures as pages of
// their own).
bool is_content_type_(const std::string& media_type) {
    static const std::set<std::string> types = {"application/xhtml+xml", "image/svg+xml",
                                                "text/html", "application/x-dtbook+xml",
                                                "text/x-oeb1-document"};
    return types.count(media_type) > 0 || is_picture_type(media_type);
}

bool is_regular_file_(const std::string& path) {
    // stat follows symbolic links, so a link to a regular file passes, while a directory does not.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

epub_reader::epub_reader()
    : container_ns("urn:oasis:names:tc:opendocument:xmlns:container"),
      opf_ns("http://www.idpf.org/2007/opf"), dc_ns("http://purl.org/dc/elements/1.1/"),
      epub_ns("http://www.idpf.org/2007/ops"), xhtml_ns("http://www.w3.org/1999/xhtml"),
      ncx_ns("http://www.daisy.org/z3986/2005/ncx/") {}

// With ns "a" and local "b" the name is "a:b". Once a namespace member has been cleared the same
// call gives "b", so lookups in a document without that declaration go by bare names.
std::string epub_reader::q(const std::string& ns, const std::string& local) {
    return ns.empty() ? local : ns + ":" + local;
}

epub_reader::outcome epub_reader::compile_folder_(const std::string& folder,
                                                  const std::string& path,
                                                  bat::storage::status failure) {
    package.base_folder = strip_trailing_slashes_(folder);
    // The failure reason counts only when the folder is empty. The two size refusals are tested
    // before the general case below, which takes every other reason, the default one included.
    if (package.base_folder.empty() && failure == bat::storage::status::too_many_items) {
        log_error_(compile_name, "refused, more files than a book may hold: " + path);
        return outcome::too_many_items;
    }
    if (package.base_folder.empty() && failure == bat::storage::status::too_large) {
        log_error_(compile_name, "refused, too large once unpacked: " + path);
        return outcome::too_large;
    }
    if (package.base_folder.empty()) {
        log_error_(compile_name, "1: " + path);
        return outcome::container_invalid;
    }
    // base_folder is moved to the package document's folder further down, so book_root keeps the
    // top of the book for resolving paths.
    book_root = package.base_folder;
    package.book_root = book_root;

    book_document container;
    const std::string container_path = join_book_path(book_root, "META-INF/container.xml");
    // open_error derives from std::runtime_error, so its handler has to come first; otherwise a
    // file that cannot be opened would end as container_invalid.
    try {
        container = read_book_document(container_path, container_path);
    } catch (const open_error& e) {
        log_error_(compile_name, e.what());
        return outcome::container_unreadable;
    } catch (const std::exception& e) {
        log_error_(compile_name, e.what());
        return outcome::container_invalid;
    }
    if (!container.declares(container_ns))
        container_ns.clear();

    std::vector<node_ptr> rootfiles;
    // The root is null when the file holds no element. The list then stays empty and the book is
    // refused just as if no rootfile were named.
    if (container.root)
        rootfiles = container.root->select_descendants(q(container_ns, "rootfile"));
    if (rootfiles.empty()) {
        log_error_(compile_name, "invalid_format");
        return outcome::container_invalid;
    }
    // Only the first rootfile is used. This reference, and the attribute pointers taken from it,
    // point into the container's tree, so full-path is copied into a member before that tree is
    // freed.
    const auto& first = *rootfiles.front();
    const std::string* full_path = find_attribute(first, "full-path");
    if (!full_path) {
        log_error_(compile_name, "full-path is missing");
        return outcome::container_invalid;
    }
    rootfile = *full_path;
    const std::string* media_type = find_attribute(first, "media-type");
    // A missing media-type is accepted; only one that is present and different refuses the book.
    if (media_type && *media_type != "application/oebps-package+xml") {
        log_error_(compile_name, "unsupported media-type of the package document: " + *media_type);
        return outcome::media_type_error;
    }
    // The container's tree is freed before the package document is read.
    rootfiles.clear();
    container = book_document();

    try {
        // An empty result means the name leaves the book. The reader is then given an empty path,
        // which makes it throw open_error with opf_path as the name shown, and the book ends as
        // package_error.
        const std::string relative = normalise_book_path("", rootfile);
        const std::string opf_path = relative.empty() ? join_book_path(book_root, rootfile)
                                                      : find_book_file(book_root, relative);
        book_document doc =
            read_book_document(relative.empty() ? std::string() : opf_path, opf_path);
        if (!doc.root)
            throw std::runtime_error("no root element: " + opf_path);
        opf = doc.root;
        // A converted OEB package already carries the names that opf_ns and dc_ns give, so both
        // must keep their values even though the document may not declare them.
        if (!read_oeb_package_()) {
            if (!doc.declares(opf_ns))
                opf_ns.clear();
            if (!doc.declares(dc_ns))
                dc_ns.clear();
        }
        open_metadata_blocks_();
        // This has to be set before process_package, because item_book_path_ resolves hrefs
        // against it and caches the results. A later change would leave stale paths in the cache.
        package_folder = parent_of_book_path(relative);
        package.base_folder = join_book_path(book_root, package_folder);
        process_package();
        // Both spine steps need the fallbacks and the items set aside while the package was
        // processed. Pruning may leave the spine empty, and the check that follows then throws.
        drop_spine_outside_book_();
        check_readable_spine_();
    } catch (const std::exception& e) {
        log_error_(compile_name, e.what());
        return outcome::package_error;
    }
    return outcome::completed;
}

void epub_reader::process_package() {
    const auto& root = *opf;
    const std::string unique_identifier = attribute_or_empty(root, "unique-identifier");
    const std::string version = attribute_or_empty(root, "version");

    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Splits the version at its dots and skips empty pieces: "3.0" gives 3 and 0, and ".3" gives 3
    // as the major number. An absent version yields no pieces, so the members keep their defaults
    // of 2 and 0.
    while (start <= version.size()) {
        std::size_t dot = version.find('.', start);
        if (dot == std::string::npos)
            dot = version.size();
        if (dot > start)
            pieces.push_back(version.substr(start, dot - start));
        start = dot + 1;
    }
    if (!pieces.empty())
        version_major = leading_int(pieces[0]);
    if (pieces.size() > 1)
        version_minor = leading_int(pieces[1]);

    if (auto metadata = root.find_child(q(opf_ns, "metadata"))) {
        // The search covers the whole package, not just the metadata block. When no identifier
        // carries the id, package.identifier is left as it was.
        if (auto id = find_by_attribute(root, q(dc_ns, "identifier"), "id", unique_identifier))
            package.identifier = id->text();
        package.identifier_scheme = attribute_or_empty(root, q(opf_ns, "scheme"));
        process_metadata(metadata);
    }
    if (auto manifest = root.find_child(q(opf_ns, "manifest")))
        process_manifest(manifest);
    if (auto spine = root.find_child(q(opf_ns, "spine")))
        process_spine(spine);
    // Sections the manifest itself lists ("c1.xhtml#s2" items in the spine
    // behind their file's entry) take their places in the reading order as
    // those that navigation links start, whether or not the book has
    // navigation.
    begin_toc_();
    end_toc_();
    // A book of another version that carries no NCX but an EPUB 3 navigation
    // document (a package that calls itself version "0", say) takes its
    // table of contents from that document rather than from nothing.
    const bool has_ncx = !ncx_id.empty() && package.find_item(ncx_id);
    // Version 3 tries the navigation document even when an NCX exists. A "2.0" book with an NCX in
    // its manifest skips process_nav3 altogether, and a "0" book without one tries it. A false
    // result from process_nav3 falls back to process_nav2.
    const bool nav3 = (version_major == 3 || !has_ncx) && process_nav3();
    if (!nav3)
        process_nav2();
    // Runs last because the labels it hands on are those the navigation steps have just given.
    pass_labels_();
}

const std::string& epub_reader::item_book_path_(const doc::package::item& item) const {
    // Results are cached by href, empty ones too. Returned references survive later calls, since
    // growing an unordered_map does not move its elements. Normal form C makes "e" plus a
    // combining accent equal to the single accented letter.
    auto known = book_paths_.find(item.href);
    if (known != book_paths_.end())
        return known->second;
    return book_paths_.emplace(item.href, to_nfc(normalise_book_path(package_folder, item.href)))
        .first->second;
}

void epub_reader::drop_spine_outside_book_() {
    std::unordered_map<std::string, const doc::package::item*> items;
    // emplace keeps the first item of a repeated id, so the manifest wins over the items set
    // aside. The pointers stay good because neither vector changes while the map is in use.
    for (const auto& item : package.manifest)
        items.emplace(item.id, &item);
    for (const auto& item : set_aside_)
        items.emplace(item.id, &item);
    // An item made by the compiler (no file) is always there.
    auto in_book = [this](const doc::package::item& item) {
        return !item.is_file ||
               is_regular_file_(resolve_book_path(book_root, package_folder, item.href));
    };
    std::vector<doc::package::itemref> kept;
    kept.reserve(package.spine.size());
    for (const auto& ref : package.spine) {
        bool found = false;
        std::set<std::string> seen;
        // Follows fallbacks until an item is in the book. If "p1" has no file but falls back to
        // "p2", which has one, the entry stays and still names "p1". The seen set ends a loop such
        // as a, b, a on the third step, with nothing found.
        for (std::string id = ref.idref; !found && seen.insert(id).second;) {
            const auto item = items.find(id);
            if (item == items.end())
                break;
            found = in_book(*item->second);
            const auto fallback = fallbacks.find(id);
            if (fallback == fallbacks.end())
                break;
            id = fallback->second;
        }
        // A reference to no item at all is left as it was: it names no
        // file either way.
        if (found || items.find(ref.idref) == items.end()) {
            kept.push_back(ref);
            continue;
        }
        log_line line(product_prefix);
        line << compile_name << ": the spine item " << ref.idref
             << " names no file inside the book; left out";
        line.flush_error();
    }
    package.spine = std::move(kept);
}

void epub_reader::check_readable_spine_() const {
    // Fallbacks are followed over the whole manifest as the package document
    // declares it, the items the navigation steps set aside included: a
    // fixed-layout book may give an image page the navigation document as
    // its fallback. The first item of an id counts, as find_item gives it.
    std::unordered_map<std::string, const doc::package::item*> items;
    for (const auto& item : package.manifest)
        items.emplace(item.id, &item);
    for (const auto& item : set_aside_)
        items.emplace(item.id, &item);
    // Several entries may share a fallback, and remembering the answer by id saves asking the file
    // system again. A false answer is kept too, but the chain is still followed past it.
    std::unordered_map<std::string, bool> readable; // by id, once decided
    for (const auto& ref : package.spine) {
        // Follow the item's fallback chain until a document the view can show.
        std::set<std::string> seen;
        std::string id = ref.idref;
        while (seen.insert(id).second) {
            auto found = items.find(id);
            if (found == items.end())
                break;
            const doc::package::item& item = *found->second;
            auto known = readable.find(id);
            if (known == readable.end()) {
                // The media type is tested before the file system is touched. An item without a
                // file passes the pruning step but does not count as readable here.
                const bool ok =
                    item.is_file && is_content_type_(item.media_type) &&
                    is_regular_file_(resolve_book_path(book_root, package_folder, item.href));
                known = readable.emplace(id, ok).first;
            }
            // One readable document is enough for the whole book, so the remaining entries are not
            // looked at.
            if (known->second)
                return;
            auto fallback = fallbacks.find(id);
            if (fallback == fallbacks.end() || fallback->second.empty())
                break;
            id = fallback->second;
        }
    }
    // Also reached when the spine is empty; compile_folder_ logs the text and returns
    // package_error.
    throw std::runtime_error("no readable document in the spine");
}

} // namespace vqm::applet
