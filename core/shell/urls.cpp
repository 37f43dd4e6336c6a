/*
 * Decides which links and files may be passed to other programs, and launches those that pass. Web
 * and mail URLs are accepted by scheme alone; other input is reduced to a local path that must
 * exist inside the application, data or documents folder. Opening runs this check first, then
 * chooses between the program associated with a page and the desktop's default one.
 */
#include "core/shell/urls.h"

#include "core/log/log.h"
#include "core/shell/folders.h"
#include "platform/shell/folders.h"
#include "platform/shell/launcher.h"
#include "platform/shell/percent_coding.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

const std::string file_scheme = "file:///";

// The prefix must be given in lower case, since only the text is lowered. The cast is needed
// because tolower is undefined for negative char values.
bool starts_with_nocase_(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// The local path a "file:" URL names (without query or anchor), or empty
// when it names another host.
std::string file_url_path_(const std::string& url) {
    std::string rest = url.substr(5); // after "file:"
    if (rest.compare(0, 2, "//") == 0) {
        rest = rest.substr(2);
        if (starts_with_nocase_(rest, "localhost/"))
            rest = rest.substr(9);
        if (rest.empty() || rest[0] != '/')
            return {};
    }
    // Cut before decoding, so that an escaped "%23" in a file name is not taken for an anchor.
    rest = rest.substr(0, rest.find_first_of("?#"));
    return platform::shell::percent_decode(rest);
}

// Compares whole path components, so "/docs2/a" is not inside "/docs". The root itself counts as
// inside. Both paths must already be resolved.
bool inside_(const boost::filesystem::path& path, const boost::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

// An existing file or folder inside one of the folders the program may open
// things from; symbolic links and ".." are resolved first, so they cannot
// lead outside.
bool local_target_allowed_(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return false;
    boost::system::error_code error;
    // Fails for a path that does not exist, which is how missing files are refused.
    const boost::filesystem::path target = boost::filesystem::canonical(path, error);
    if (error)
        return false;
    const std::vector<boost::filesystem::path> roots{
        application_folder(), local_app_data_path("quarlo"),
        boost::filesystem::path(platform::shell::documents_folder())};
    for (const auto& root : roots) {
        // The root is resolved too, or a root reached through a link would never match the
        // resolved target. A root that cannot be resolved is skipped.
        const boost::filesystem::path resolved = boost::filesystem::canonical(root, error);
        if (!error && inside_(target, resolved))
            return true;
    }
    return false;
}

} // namespace

bool is_web_or_mail_url(const std::string& url) {
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (starts_with_nocase_(url, scheme))
            return true;
    return false;
}

bool url_allowed_to_open(const std::string& url) {
    if (url.empty())
        return false;
    if (is_web_or_mail_url(url))
        return true;
    if (starts_with_nocase_(url, "file:"))
        return local_target_allowed_(file_url_path_(url));
    return local_target_allowed_(url);
}

void open_url(const std::string& url) {
    if (url.empty())
        return;
    if (!url_allowed_to_open(url)) {
        log_line line(product_prefix);
        line << "open_url"
             << ": refused " << url;
        line.flush_error();
        return;
    }
    if (url.compare(0, file_scheme.size(), file_scheme) == 0) {
        size_t mark = url.find('?');
        if (mark == std::string::npos)
            mark = url.find('#');
        if (mark != std::string::npos && mark > file_scheme.size()) {
            // The program is looked up by the file's path alone, but launched with the whole URL.
            // When none is found, control falls through to the default program.
            const std::string program = platform::shell::find_executable(file_url_path_(url));
            if (!program.empty()) {
                platform::shell::launch({program, url});
                return;
            }
        }
    }
    platform::shell::open_with_default_program(url);
}
