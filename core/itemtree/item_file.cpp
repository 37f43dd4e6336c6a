/*
 * Turns item collections into XML and back, and puts files in place through a temporary file.
 * Reading parses the full text into a node tree, from which `read_items_`, `read_item_` and
 * `read_value_` call one another to build the items. Writing mirrors this with
 * `write_collection_`, `write_item_` and `write_value_`, so a change to an element or attribute
 * name must be made on both sides. `replace_file` fills the temporary file, syncs it and renames
 * it over the target; like `read`, it logs a failure and returns false.
 */
#include "core/itemtree/item_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/log/log.h"
#include "core/text/time_text.h"
#include "core/xml/dom_parser.h"
#include "core/xml/dom_search.h"
#include "core/xml/namespaces.h"
#include "core/xml/writer.h"

namespace hicl {

namespace {

using node_ptr = std::shared_ptr<jj::xml::dom>;

// Child names in the node tree are compared with these qualified names, not with the plain tags.
// One set is built per `read` and passed down the recursion.
struct names {
    std::string item = jj::xml::qualified_name(hicl_namespace, "item");
    std::string value = jj::xml::qualified_name(hicl_namespace, "value");
    std::string path = jj::xml::qualified_name(hicl_namespace, "path");
    std::string collection = jj::xml::qualified_name(hicl_namespace, "collection");
};

const std::string* attribute_(const node_ptr& n, const char* name) {
    const auto* a = bat::bc::get_attribute(n, name);
    return a ? &a->value : nullptr;
}

void read_time_(time& target, const node_ptr& n, const char* name) {
    const auto* text = attribute_(n, name);
    // A missing or empty attribute leaves `target` as it is, which for a new item or value is
    // not-a-date-time.
    if (text && !text->empty())
        target = parse_time(*text);
}

void read_items_(collection& items, const node_ptr& parent, const names& ns);

void read_value_(item::value& v, const node_ptr& n, const names& ns) {
    const auto* mime = attribute_(n, "mime");
    v.mime = mime ? *mime : std::string();
    read_time_(v.created, n, "created");
    read_time_(v.modified, n, "modified");
    // The child element decides the kind, with "path" tried first and "collection" second. A value
    // with neither becomes a text, so one written with no content comes back as an empty text.
    if (auto path = n->find_child(ns.path)) {
        v.content = item::value::path{path->text(), std::string(), false};
    } else if (auto nested = n->find_child(ns.collection)) {
        auto items = std::make_shared<collection>();
        read_items_(*items, nested, ns);
        v.content = std::move(items);
    } else {
        v.content = n->text();
    }
}

item_pointer read_item_(const node_ptr& n, const names& ns) {
    const auto* type = attribute_(n, "type");
    const auto* id = attribute_(n, "id");
    auto i = std::make_shared<item>(type ? *type : std::string(), id ? *id : std::string());
    read_time_(i->created, n, "created");
    for (const auto& [child_name, child] : n->children) {
        if (child_name != ns.value)
            continue;
        const auto* name = attribute_(child, "name");
        if (!name || name->empty())
            continue;
        // A second value of the same name lands in the same map slot, and its content and MIME
        // type replace the first one's.
        read_value_(i->values[*name], child, ns);
    }
    return i;
}

void read_items_(collection& items, const node_ptr& parent, const names& ns) {
    for (const auto& [child_name, child] : parent->children)
        if (child_name == ns.item)
            items.push_back(read_item_(child, ns));
}

using jj::xml::attribute;
using jj::xml::event;

void write_collection_(jj::xml::writer& w, const collection& items);

void write_value_(jj::xml::writer& w, const std::string& name, const item::value& v) {
    event::start_element tag{"value", {attribute{"name", name, "\""}}};
    if (!v.mime.empty())
        tag.attributes.push_back(attribute{"mime", v.mime, "\""});
    if (!v.created.is_not_a_date_time())
        tag.attributes.push_back(attribute{"created", time_text(v.created), "\""});
    if (!v.modified.is_not_a_date_time())
        tag.attributes.push_back(attribute{"modified", time_text(v.modified), "\""});
    w.start_tag(tag);
    if (auto text = std::get_if<std::string>(&v.content)) {
        w.write_text(*text);
    } else if (auto path = std::get_if<item::value::path>(&v.content)) {
        w.start_tag(event::start_element{"path", {}}).write_text(path->path).end_tag("path");
    } else if (auto nested = v.nested()) {
        write_collection_(w, *nested);
    }
    w.end_tag("value");
}

// An empty type or id and an unset creation time are left out; `read_item_` turns the missing
// attributes back into the same defaults.
void write_item_(jj::xml::writer& w, const item& i) {
    event::start_element tag{"item", {}};
    if (!i.type.empty())
        tag.attributes.push_back(attribute{"type", i.type, "\""});
    if (!i.id.empty())
        tag.attributes.push_back(attribute{"id", i.id, "\""});
    if (!i.created.is_not_a_date_time())
        tag.attributes.push_back(attribute{"created", time_text(i.created), "\""});
    w.start_tag(tag);
    for (const auto& [name, v] : i.values)
        write_value_(w, name, v);
    w.end_tag("item");
}

void write_collection_(jj::xml::writer& w, const collection& items) {
    // Each collection, nested ones included, declares the namespace as its default, so the
    // unprefixed tags inside it match the qualified names the reader looks for.
    w.start_tag(event::start_element{"collection", {attribute{"xmlns", hicl_namespace, "\""}}});
    for (const auto& i : items)
        if (i)
            write_item_(w, *i);
    w.end_tag("collection");
}

std::string folder_of_(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void log_write_error_(const std::string& what, const std::string& path) {
    log_line line("hicl");
    line << "hicl::replace_file"
         << ": " << what << ": " << path;
    line.flush_error();
}

} // namespace

std::string time_text(const time& t) {
    // Covers not-a-date-time and the infinities, which have no calendar date to print.
    if (t.is_special())
        return std::string();
    std::string out = boost::gregorian::to_iso_extended_string(t.date());
    const auto tod = t.time_of_day();
    char buf[32];
    std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", static_cast<int>(tod.hours()),
                  static_cast<int>(tod.minutes()), static_cast<int>(tod.seconds()));
    out += buf;
    const auto ticks_per_second = boost::posix_time::time_duration::ticks_per_second();
    // Scales the fraction from the library's ticks to microseconds. At 1,000,000 ticks a second, a
    // quarter of a second gives 250000 and prints as ".250000"; the zero padding makes 5000 print
    // as ".005000" and not ".5000".
    const long long micros =
        static_cast<long long>(tod.fractional_seconds()) * 1000000LL / ticks_per_second;
    if (micros != 0) {
        std::snprintf(buf, sizeof buf, ".%06lld", micros);
        out += buf;
    }
    return out;
}

bool read(collection& items, std::istream& input) {
    std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    // An empty copy is the file of a list that has no items yet.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    std::istringstream whole(std::move(text));
    jj::xml::dom_parser<std::istream, jj::xml::dom> builder(whole, true, true);
    std::string fault;
    // Filled apart from `items`, so a fault found halfway leaves the caller's list unchanged.
    collection read_items;
    try {
        auto root = builder.parse();
        fault = builder.error;
        if (fault.empty() && !root)
            fault = "no document element";
        // The reader stops at the end of the input without a word: elements
        // still open there mean the file was cut.
        if (fault.empty() && !builder.stack.empty())
            fault = "the document ends inside an element";
        if (fault.empty())
            read_items_(read_items, root, names{});
    } catch (const std::exception& e) {
        fault = e.what();
    }
    if (!fault.empty()) {
        // A document cut or damaged anywhere is no whole file: taking the
        // items before the fault would let the next write lose the rest.
        log_line line("hicl");
        line << "hicl::read"
             << ": damaged document: " << fault;
        line.flush_error();
        return false;
    }
    items.insert(items.end(), read_items.begin(), read_items.end());
    return true;
}

std::string keep_aside(const std::string& path) {
    std::error_code ec;
    // Tries ".damaged", then ".damaged-2" and so on up to ".damaged-999". If that last one is
    // taken too, `copy_file` reports an error, since it does not overwrite by default.
    std::string aside = path + ".damaged";
    for (int n = 2; std::filesystem::exists(aside, ec) && n < 1000; ++n)
        aside = path + ".damaged-" + std::to_string(n);
    std::filesystem::copy_file(path, aside, ec);
    log_line line("hicl");
    line << "hicl::keep_aside: " << path;
    if (ec) {
        line << ": cannot keep a copy: " << ec.message();
        line.flush_error();
        return std::string();
    }
    line << ": damaged file kept as " << aside;
    line.flush_info();
    return aside;
}

bool write(const collection& items, std::ostream& output) {
    jj::xml::writer w(output);
    w.write_declaration(jj::xml::event::xml_decl{"1.0", "UTF-8", -1});
    write_collection_(w, items);
    // Flushing first lets an error in the buffered bytes show in the stream state returned below.
    output.flush();
    return static_cast<bool>(output);
}

namespace {

const char temporary_prefix[] = ".hcl-";
const std::size_t temporary_prefix_size = sizeof temporary_prefix - 1;

} // namespace

// Takes a bare file name, not a path. ".hcl-a1B2c3" passes with 5 + 6 characters; ".hcl-a1B2c" is
// too short, and ".hcl-a1B2c_" fails on the underscore.
bool is_replace_temporary(const std::string& file_name) {
    // mkstemp puts six letters or digits in place of its "XXXXXX".
    if (file_name.size() != temporary_prefix_size + 6 ||
        file_name.compare(0, temporary_prefix_size, temporary_prefix) != 0)
        return false;
    for (std::size_t i = temporary_prefix_size; i < file_name.size(); ++i) {
        const char c = file_name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool replace_file(const std::string& path, const std::function<bool(std::ostream&)>& fill) {
    // The temporary file sits in the target's own folder because `rename` cannot move a file from
    // one file system to another.
    std::string temp = folder_of_(path) + "/" + temporary_prefix + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        log_write_error_(std::string("cannot create a temporary file: ") + std::strerror(errno),
                         path);
        return false;
    }
    ::close(fd);
    bool ok = false;
    try {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // `fill` is not called when the file did not open. The stream is checked again after the
        // flush and the close, because a full disk may show only when the buffered bytes go out.
        ok = out && fill(out);
        out.flush();
        ok = ok && static_cast<bool>(out);
        out.close();
        ok = ok && !out.fail();
    } catch (const std::exception& e) {
        log_write_error_(std::string("writing failed: ") + e.what(), path);
        ok = false;
    }
    if (ok) {
        // Make the content durable before it takes the old file's place.
        const int sync_fd = ::open(temp.c_str(), O_RDONLY);
        // `fsync` acts on the file, whichever descriptor wrote it, so a fresh read-only one
        // serves; the stream does not offer its own.
        ok = sync_fd >= 0 && ::fsync(sync_fd) == 0;
        if (sync_fd >= 0)
            ::close(sync_fd);
    }
    // The rename replaces the target in one step, so a reader finds the old file or the new one,
    // never a part. When `ok` is already false the rename is skipped and the second branch logs.
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        log_write_error_(std::string("cannot replace the file: ") + std::strerror(errno), path);
        ok = false;
    } else if (!ok) {
        log_write_error_("writing failed, file left as it was", path);
    }
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

bool replace_with_copy(const std::string& from, const std::string& to) {
    return replace_file(to, [&from](std::ostream& out) {
        std::ifstream in(from, std::ios::binary);
        if (!in.is_open())
            return false;
        char buffer[8192];
        while (in) {
            in.read(buffer, sizeof buffer);
            // The last read is usually short and sets the fail bit along with end of file, so
            // `gcount` tells how much to write: 10000 bytes go out as 8192 and 1808.
            out.write(buffer, in.gcount());
        }
        // The loop also ends on a read or write error, so end of file must be confirmed here, or a
        // cut copy would replace the target.
        return in.eof() && !in.bad() && static_cast<bool>(out);
    });
}

bool write_file(const collection& items, const std::string& path) {
    return replace_file(path, [&](std::ostream& out) { return write(items, out); });
}

} // namespace hicl
