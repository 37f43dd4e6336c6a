/*
 * Unpacks a book's archive and finds its chapter files from the package inside. The order is
 * unpack, then spine on the same folder, then largest on a list that is not empty. The XML is
 * searched as plain text by tags and attribute, not parsed.
 */
#include "tools/bench/book_chapters.h"

#include "core/zip/fzip.h"
#include "platform/shell/percent_coding.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace bench {

namespace {

// The leading space stops "href" from matching inside "xlink:href". Values must be in double
// quotes; a missing attribute gives an empty string.
std::string attribute(const std::string& tag, const std::string& name) {
    std::string key = " " + name + "=\"";
    auto at = tag.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    return tag.substr(at, tag.find('"', at) - at);
}

std::vector<std::string> tags(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    // The space after the name keeps "<item " from matching "<itemref ".
    std::string open = "<" + name + " ";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1))
        out.push_back(text.substr(at, text.find('>', at) - at + 1));
    return out;
}

} // namespace

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool unpack(const std::string& archive, const fs::path& dir) {
    try {
        tb::fzip zip(archive);
        for (int i = 0; i < zip.count(); ++i) {
            std::string name = zip.name(i);
            if (name.empty() || name.back() == '/' || !tb::fzip::is_safe_entry_name(name))
                continue;
            tb::fzip::file entry(zip, name);
            fs::path out = dir / name;
            fs::create_directories(out.parent_path());
            std::ofstream file(out, std::ios::binary);
            char buffer[65536];
            zip_int64_t n;
            while ((n = zip_fread(entry.handle, buffer, sizeof buffer)) > 0)
                file.write(buffer, n);
            // zip_fread returns 0 at the end of an entry and a negative number on failure. The
            // throw makes unpack return false, and files already written stay in `dir`.
            if (n < 0)
                entry.throw_read_error();
        }
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

std::vector<fs::path> spine(const fs::path& root) {
    std::string container = read_file(root / "META-INF" / "container.xml");
    auto rootfiles = tags(container, "rootfile");
    if (rootfiles.empty())
        return {};
    fs::path opf = root / attribute(rootfiles[0], "full-path");
    std::string package = read_file(opf);
    std::map<std::string, std::string> hrefs;
    for (auto& item : tags(package, "item"))
        hrefs[attribute(item, "id")] = attribute(item, "href");
    std::vector<fs::path> out;
    for (auto& ref : tags(package, "itemref")) {
        // The package lists files by id and the reading order by idref; a reference to an unknown
        // id is skipped.
        auto it = hrefs.find(attribute(ref, "idref"));
        if (it != hrefs.end())
            out.push_back(opf.parent_path() / platform::shell::percent_decode(it->second));
    }
    return out;
}

fs::path largest(const std::vector<fs::path>& files) {
    // For equal sizes the first file wins. file_size throws when a listed file does not exist.
    return *std::max_element(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return fs::file_size(a) < fs::file_size(b);
    });
}

} // namespace bench
