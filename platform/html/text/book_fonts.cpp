#include "platform/html/text/book_fonts.h"

#include "platform/html/common/page_warnings.h"
#include "platform/html/common/url_util.h"
#include "platform/html/text/font_decoding.h"
#include "platform/shell/file_url.h"
#include "platform/shell/percent_coding.h"

#include <expat.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <utility>

namespace platform::html {
namespace {

struct registry {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<book_fonts>> sets; // by folder
    int live = 0;
    // Sets whose reader's hold went, the last one first (book_fonts::hold).
    std::list<std::shared_ptr<book_fonts>> kept;
};

registry& registry_() {
    static registry* r = new registry; // sets may go while the process ends
    return *r;
}

// Lets the kept sets go when the process ends, so that their font files
// are removed.
struct kept_at_exit {
    ~kept_at_exit() { book_fonts::drop_kept(); }
};

std::atomic<unsigned> next_id_{1};

bool is_file_(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string parent_folder_(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The book folder above a page (true), or the page's own folder (false);
// an empty folder for a page that is no local file.
std::pair<std::string, bool> folder_of_page_(const std::string& page_url) {
    const std::string path = file_url_to_path(page_url);
    if (path.empty())
        return {page_url.substr(0, page_url.find_last_of('/') + 1), false};
    // The page's base may name its folder ("…/OPS/") or a file in it.
    std::string folder = !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1)
                                                             : parent_folder_(path);
    std::string at = folder;
    for (int up = 0; up < 12 && !at.empty(); ++up) {
        if (is_file_(at + "/META-INF/container.xml"))
            return {at, true};
        if (at == "/")
            break;
        at = parent_folder_(at);
    }
    return {folder, false};
}

// The local names and attributes of the few elements read from a book's
// container, package and encryption files (namespaces dropped).
struct xml_reader {
    std::function<void(const std::string& name, const char** attrs)> on_start;
    std::function<void(const std::string& name, const std::string& text)> on_end;
    std::vector<std::string> texts;

    static std::string local_(const char* name) {
        const char* sep = std::strrchr(name, '\x1f');
        return sep ? sep + 1 : name;
    }
    static void XMLCALL start_(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto* r = static_cast<xml_reader*>(data);
        r->texts.emplace_back();
        if (r->on_start)
            r->on_start(local_(name), attrs);
    }
    static void XMLCALL end_(void* data, const XML_Char* name) {
        auto* r = static_cast<xml_reader*>(data);
        std::string text;
        if (!r->texts.empty()) {
            text = std::move(r->texts.back());
            r->texts.pop_back();
        }
        if (r->on_end)
            r->on_end(local_(name), text);
    }
    static void XMLCALL text_(void* data, const XML_Char* s, int len) {
        auto* r = static_cast<xml_reader*>(data);
        if (!r->texts.empty() && r->texts.back().size() < 4096)
            r->texts.back().append(s, static_cast<size_t>(len));
    }

    bool parse(const std::string& bytes) {
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x1f');
        if (!parser)
            return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, start_, end_);
        XML_SetCharacterDataHandler(parser, text_);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        const bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) !=
                        XML_STATUS_ERROR;
        XML_ParserFree(parser);
        return ok;
    }
};

const char* attribute_(const char** attrs, const char* local) {
    for (int i = 0; attrs[i]; i += 2)
        if (xml_reader::local_(attrs[i]) == local)
            return attrs[i + 1];
    return nullptr;
}

// A private folder for a set's font files; empty when none can be made.
std::string make_private_folder_() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    std::string base = runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)
                           ? std::string(runtime)
                           : std::string(g_get_tmp_dir());
    std::string pattern = base + "/quarlo-fonts-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) // made with mode 0700
        return {};
    return name.data();
}

// The family name of a font file's first face; empty when FreeType cannot
// open it.
std::string family_of_(const std::string& bytes) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return {};
    std::string family;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
        if (face->family_name && face->num_glyphs > 0)
            family = face->family_name;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return family;
}

bool write_file_(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

book_fonts::book_fonts(std::string folder, bool is_book)
    : id_(next_id_++), folder_(std::move(folder)), is_book_(is_book) {}

book_fonts::~book_fonts() {
    if (config_)
        FcConfigDestroy(config_);
    for (const auto& file : files_)
        ::unlink(file.c_str());
    if (!private_folder_.empty())
        ::rmdir(private_folder_.c_str());
    registry& r = registry_();
    std::lock_guard<std::mutex> hold(r.lock);
    --r.live;
    auto it = r.sets.find(folder_);
    if (it != r.sets.end() && it->second.expired())
        r.sets.erase(it);
}

std::shared_ptr<book_fonts> book_fonts::of_folder_(const std::string& folder, bool is_book) {
    registry& r = registry_();
    std::shared_ptr<book_fonts> stale; // let go outside the registry's lock
    std::lock_guard<std::mutex> hold(r.lock);
    std::shared_ptr<book_fonts> set = r.sets[folder].lock();
    // A set kept after its book was closed is taken again only while the
    // book's files it read are unchanged.
    const auto kept = std::find(r.kept.begin(), r.kept.end(), set);
    if (set && kept != r.kept.end()) {
        r.kept.erase(kept);
        if (!set->unchanged_())
            stale = std::exchange(set, nullptr);
    }
    if (!set) {
        set.reset(new book_fonts(folder, is_book));
        r.sets[folder] = set;
        ++r.live;
    }
    return set;
}

void book_fonts::keep_(std::shared_ptr<book_fonts> set) {
    static kept_at_exit dropping;
    registry& r = registry_();
    std::list<std::shared_ptr<book_fonts>> going; // let go outside the registry's lock
    {
        std::lock_guard<std::mutex> hold(r.lock);
        r.kept.remove(set);
        r.kept.push_front(std::move(set));
        std::size_t bytes = 0;
        std::size_t count = 0;
        for (auto it = r.kept.begin(); it != r.kept.end();) {
            const std::size_t more = (*it)->font_bytes_();
            if (count < kept_sets && bytes + more <= kept_font_bytes) {
                ++count;
                bytes += more;
                ++it;
            } else {
                going.splice(going.end(), r.kept, it++);
            }
        }
    }
}

void book_fonts::drop_kept() {
    registry& r = registry_();
    std::list<std::shared_ptr<book_fonts>> going;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        going.swap(r.kept);
    }
}

book_fonts::file_stamp book_fonts::stamp_of_(const std::string& url) {
    file_stamp stamp;
    const std::string path = file_url_to_path(url);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.size = static_cast<long long>(st.st_size);
    stamp.changed_ns =
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

font_fetch book_fonts::noting_(const font_fetch& fetch) {
    if (!fetch)
        return fetch;
    return [this, fetch](const std::string& url, std::string& bytes) {
        read_[url] = stamp_of_(url);
        return fetch(url, bytes);
    };
}

bool book_fonts::unchanged_() const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [url, stamp] : read_)
        if (!(stamp_of_(url) == stamp))
            return false;
    return true;
}

std::size_t book_fonts::font_bytes_() const {
    std::lock_guard<std::mutex> hold(lock_);
    return written_bytes_;
}

std::shared_ptr<book_fonts> book_fonts::of_page(const std::string& page_url) {
    const auto [folder, is_book] = folder_of_page_(page_url);
    return of_folder_(folder, is_book);
}

std::shared_ptr<void> book_fonts::hold(const std::string& book_folder) {
    std::string folder = book_folder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        return nullptr;
    std::shared_ptr<book_fonts> set =
        of_folder_(folder, is_file_(folder + "/META-INF/container.xml"));
    book_fonts* const held = set.get();
    return std::shared_ptr<void>(held,
                                 [set = std::move(set)](void*) mutable { keep_(std::move(set)); });
}

std::shared_ptr<book_fonts> book_fonts::existing(const std::string& page_url) {
    registry& r = registry_();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.sets.empty())
            return nullptr; // no book has fonts: nothing to look for
    }
    const std::string folder = folder_of_page_(page_url).first;
    std::shared_ptr<book_fonts> stale; // let go outside the registry's lock
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.sets.find(folder);
    std::shared_ptr<book_fonts> set = it == r.sets.end() ? nullptr : it->second.lock();
    // A kept set whose book changed is of no use to the book's pages.
    const auto kept = std::find(r.kept.begin(), r.kept.end(), set);
    if (set && kept != r.kept.end() && !set->unchanged_()) {
        r.kept.erase(kept);
        r.sets.erase(it);
        stale = std::exchange(set, nullptr);
    }
    return set;
}

int book_fonts::live_sets() {
    registry& r = registry_();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.live;
}

std::vector<std::string> book_fonts::files() const {
    std::lock_guard<std::mutex> hold(lock_);
    return files_;
}

void book_fonts::read_book_(const font_fetch& fetch) {
    book_read_ = true;
    if (!is_book_)
        return;
    const std::string root = platform::shell::file_url_from_path(folder_) + "/";
    std::string bytes;
    if (!fetch(root + "META-INF/encryption.xml", bytes))
        return; // nothing is obfuscated
    {
        xml_reader encryption;
        std::string algorithm;
        encryption.on_start = [&](const std::string& name, const char** attrs) {
            if (name == "EncryptionMethod") {
                const char* a = attribute_(attrs, "Algorithm");
                algorithm = a ? a : "";
            } else if (name == "CipherReference") {
                const char* uri = attribute_(attrs, "URI");
                if (uri && !algorithm.empty())
                    obfuscated_[platform::shell::percent_decode(uri)] = algorithm;
            } else if (name == "EncryptedData") {
                algorithm.clear();
            }
        };
        if (!encryption.parse(bytes))
            warn("fonts: the encryption file of " + folder_ + " cannot be read");
    }
    // The identifier that makes the key: the package's unique identifier.
    std::string package_path;
    if (fetch(root + "META-INF/container.xml", bytes)) {
        xml_reader container;
        container.on_start = [&](const std::string& name, const char** attrs) {
            if (name == "rootfile" && package_path.empty())
                if (const char* p = attribute_(attrs, "full-path"))
                    package_path = p;
        };
        (void)container.parse(bytes); // a broken one names no package
    }
    if (package_path.empty() || !fetch(resolve_url(root, package_path), bytes))
        return;
    xml_reader package;
    std::string unique_id, current_id;
    std::map<std::string, std::string> identifiers; // id attribute -> text
    std::vector<std::string> all;
    package.on_start = [&](const std::string& name, const char** attrs) {
        if (name == "package") {
            const char* u = attribute_(attrs, "unique-identifier");
            unique_id = u ? u : "";
        } else if (name == "identifier") {
            const char* id = attribute_(attrs, "id");
            current_id = id ? id : "";
        }
    };
    package.on_end = [&](const std::string& name, const std::string& text) {
        if (name != "identifier")
            return;
        std::string value = text;
        const auto a = value.find_first_not_of(" \t\r\n");
        const auto b = value.find_last_not_of(" \t\r\n");
        value = a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
        identifiers.emplace(current_id, value);
        all.push_back(value);
    };
    if (!package.parse(bytes))
        return;
    auto it = identifiers.find(unique_id);
    unique_identifier_ =
        it != identifiers.end() ? it->second : (all.empty() ? std::string() : all.front());
    for (const auto& value : all)
        if (value.compare(0, 9, "urn:uuid:") == 0) {
            uuid_identifier_ = value;
            break;
        }
    if (uuid_identifier_.empty())
        uuid_identifier_ = unique_identifier_;
}

std::string book_fonts::add(const std::string& url, const font_fetch& fetch) {
    std::lock_guard<std::mutex> hold(lock_);
    auto known = families_.find(url);
    if (known != families_.end())
        return known->second;
    const std::string family = load_(url, noting_(fetch));
    families_.emplace(url, family);
    return family;
}

std::string book_fonts::load_(const std::string& url, const font_fetch& fetch) {
    if (!book_read_)
        read_book_(fetch);
    const auto refuse = [&](const std::string& why) {
        warn("fonts: " + url + " " + why + "; its text is shown in other fonts");
        return std::string();
    };
    std::string bytes;
    if (!fetch || !fetch(url, bytes))
        return refuse("cannot be read");
    // Obfuscated as the book's encryption file says (paths there are
    // relative to the book's folder).
    const std::string path = file_url_to_path(url);
    if (is_book_ && path.compare(0, folder_.size() + 1, folder_ + "/") == 0) {
        auto it = obfuscated_.find(path.substr(folder_.size() + 1));
        if (it != obfuscated_.end()) {
            const font_obfuscation how = obfuscation_of_algorithm(it->second);
            if (how == font_obfuscation::none)
                return refuse("is encrypted (" + it->second + ")");
            const std::string& id =
                how == font_obfuscation::adobe ? uuid_identifier_ : unique_identifier_;
            if (!deobfuscate_font(bytes, how, id))
                return refuse("is obfuscated with a key the book's identifier does not give");
        }
    }
    if (is_woff(bytes)) {
        std::string plain;
        if (!woff_to_sfnt(bytes, plain))
            return refuse("is a damaged WOFF file");
        bytes = std::move(plain);
    }
    if (!is_sfnt(bytes))
        return refuse("is no OpenType, TrueType or WOFF font");
    // FreeType reads the family the font holds (the name fontconfig knows
    // it by); a file it cannot open holds no usable font.
    const std::string family = family_of_(bytes);
    if (family.empty())
        return refuse("holds no font that can be read");
    if (private_folder_.empty()) {
        private_folder_ = make_private_folder_();
        if (private_folder_.empty())
            return refuse("cannot be kept (no private folder)");
    }
    const std::string file = private_folder_ + "/" + std::to_string(files_.size()) + ".font";
    if (!write_file_(file, bytes)) {
        ::unlink(file.c_str());
        return refuse("cannot be kept (" + file + ")");
    }
    files_.push_back(file);
    file_of_url_[url] = file;
    written_bytes_ += bytes.size();
    config_stale_ = true;
    return family;
}

std::string book_fonts::family_of_files(const std::vector<std::string>& urls) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string key;
    std::vector<std::string> files;
    for (const auto& url : urls) {
        auto it = file_of_url_.find(url);
        if (it == file_of_url_.end() ||
            std::find(files.begin(), files.end(), it->second) != files.end())
            continue;
        files.push_back(it->second);
        key += url + "\n";
    }
    if (files.empty())
        return {};
    auto known = own_family_of_urls_.find(key);
    if (known != own_family_of_urls_.end())
        return known->second;
    // A name no font of the system or of a book gives itself.
    std::string name = "quarlo-book-face-" + std::to_string(own_families_.size() + 1);
    own_families_.emplace_back(name, std::move(files));
    own_family_of_urls_.emplace(key, name);
    config_stale_ = true;
    return name;
}

namespace {

// Adds the first face of `file` to the configuration's fonts under the
// family name `family` (in place of the names the file gives it; its style
// and weight stay as the file says).
bool add_face_as_(FcConfig* config, const std::string& file, const std::string& family) {
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    int faces = 0;
    FcPattern* face =
        fonts ? FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &faces)
              : nullptr;
    if (!face)
        return false;
    FcPatternDel(face, FC_FAMILY);
    FcPatternDel(face, FC_FAMILYLANG);
    FcPatternAddString(face, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(face, FC_FAMILYLANG, reinterpret_cast<const FcChar8*>("en"));
    if (FcFontSetAdd(fonts, face))
        return true;
    FcPatternDestroy(face);
    return false;
}

} // namespace

FcConfig* book_fonts::config(unsigned& version) {
    std::lock_guard<std::mutex> hold(lock_);
    if (config_stale_) {
        // A new configuration each time fonts come: one that pages lay out
        // with on other threads is never changed under them.
        config_stale_ = false;
        FcConfig* made = FcInitLoadConfigAndFonts();
        if (made) {
            for (const auto& file : files_)
                if (!FcConfigAppFontAddFile(made, reinterpret_cast<const FcChar8*>(file.c_str())))
                    warn("fonts: fontconfig refuses " + file + " of " + folder_);
            for (const auto& [family, files] : own_families_)
                for (const auto& file : files)
                    if (!add_face_as_(made, file, family))
                        warn("fonts: fontconfig refuses " + file + " of " + folder_ + " as " +
                             family);
            if (config_)
                FcConfigDestroy(config_);
            config_ = made;
            ++version_;
        } else {
            warn("fonts: no fontconfig configuration for the fonts of " + folder_);
        }
    }
    version = version_;
    if (!config_)
        return nullptr;
    FcConfigReference(config_);
    return config_;
}

} // namespace platform::html
