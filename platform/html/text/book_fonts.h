#pragma once
// The fonts a book carries (its @font-face rules), loaded for the pages of
// that book only and let go when the last of them goes.
//
// A book is the folder above a page that holds META-INF/container.xml (an
// unpacked EPUB); a page outside any book is a book of its own folder. The
// pages of one book share one set while any of them holds it, or while the
// book is held open (hold). Every font
// file is read through the page's own fetch (the one way a page reads
// files), made plain (obfuscation undone with the book's identifier as its
// META-INF/encryption.xml says, WOFF unwrapped), and written into a private
// folder of the set, which goes with the set. Nothing is installed for
// other programs or for other books: the set's fonts live in a fontconfig
// configuration of its own (the system's fonts and the book's), which the
// pages of the book lay out with. A font that cannot be used leaves a
// warning line (page_warnings.h); its text falls back to other fonts.
//
// Any thread may use a set.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _FcConfig;

namespace platform::html {

// Gives the bytes at an absolute URL; false when they cannot be had.
using font_fetch = std::function<bool(const std::string& url, std::string& bytes)>;

class book_fonts {
public:
    // The set of the book holding the page at `page_url`, made when there
    // is none yet.
    static std::shared_ptr<book_fonts> of_page(const std::string& page_url);
    // The set of that book when one is alive; null otherwise.
    static std::shared_ptr<book_fonts> existing(const std::string& page_url);
    // Keeps the set of the book unpacked in `book_folder` (the folder that
    // holds its META-INF) while the hold lives, whether pages of the book
    // are loaded or not: a reader holds the fonts of the book it has open.
    // When the hold goes the set is kept a while longer, so that the book
    // opened again finds its fonts loaded: the sets of the last
    // `kept_sets` books closed, while their font files come to at most
    // `kept_font_bytes`. A kept set is taken again only while every file
    // it read from the book (the fonts, the container, package and
    // encryption files) is as it was; else it goes and a new one is made.
    static std::shared_ptr<void> hold(const std::string& book_folder);
    static constexpr std::size_t kept_sets = 2;
    static constexpr std::size_t kept_font_bytes = 4u << 20;
    // Lets go of the sets kept after their holds went (at exit; tests).
    static void drop_kept();
    // The number of sets alive (tests).
    static int live_sets();

    ~book_fonts();
    book_fonts(const book_fonts&) = delete;
    book_fonts& operator=(const book_fonts&) = delete;

    // Loads the font file at `url` into the set: its family name, or ""
    // when it cannot be used (after a warning line). A file loaded (or
    // refused) before answers at once.
    std::string add(const std::string& url, const font_fetch& fetch);

    // A family name of the set's own that holds exactly the faces of these
    // font files (loaded with add before; the others are left out), each
    // with the style and weight the file gives it: what one @font-face
    // family of a page declares. Files that share their own family name
    // (a Regular, an Italic and a Bold face of one design declared as
    // three families) are so told apart. The same files give the same
    // name; "" when none of them is loaded.
    std::string family_of_files(const std::vector<std::string>& urls);

    // The configuration holding the system's fonts and the set's, with a
    // reference the caller releases (FcConfigDestroy); null while the set
    // holds no font. `version` grows whenever fonts are added.
    _FcConfig* config(unsigned& version);

    // Unique for the life of the process.
    unsigned id() const { return id_; }
    // The book's folder (or the page's, outside a book).
    const std::string& folder() const { return folder_; }
    // The font files the set holds now (tests).
    std::vector<std::string> files() const;

private:
    book_fonts(std::string folder, bool is_book);
    // The live set of `folder`, made when there is none.
    static std::shared_ptr<book_fonts> of_folder_(const std::string& folder, bool is_book);
    // Reads which of the book's files are obfuscated, and the identifier.
    void read_book_(const font_fetch& fetch);
    std::string load_(const std::string& url, const font_fetch& fetch);

    const unsigned id_;
    const std::string folder_;
    const bool is_book_;
    // The files read from the book, with their size and change time (-1
    // for one missing): the set stays good for the book while they are so.
    struct file_stamp {
        long long size = -1;
        long long changed_ns = -1;
        bool operator==(const file_stamp& o) const {
            return size == o.size && changed_ns == o.changed_ns;
        }
    };
    static file_stamp stamp_of_(const std::string& url);
    // A fetch that notes the stamp of every local file it reads (under lock_).
    font_fetch noting_(const font_fetch& fetch);
    // True while every file noted is as it was read.
    bool unchanged_() const;
    // The bytes of the font files written.
    std::size_t font_bytes_() const;
    // The reader's hold went: kept a while (hold).
    static void keep_(std::shared_ptr<book_fonts> set);

    mutable std::mutex lock_;
    std::map<std::string, file_stamp> read_; // URL -> stamp when read
    std::size_t written_bytes_ = 0;
    bool book_read_ = false;
    std::string unique_identifier_;
    std::string uuid_identifier_;                    // the first identifier that is a UUID URN
    std::map<std::string, std::string> obfuscated_;  // path in the book -> algorithm
    std::string private_folder_;                     // made when the first font comes
    std::map<std::string, std::string> families_;    // font URL -> family ("" refused)
    std::map<std::string, std::string> file_of_url_; // font URL -> written file
    // The set's own families (family_of_files): the written files of each,
    // and their names by the files' URLs (joined by newlines).
    std::vector<std::pair<std::string, std::vector<std::string>>> own_families_;
    std::map<std::string, std::string> own_family_of_urls_;
    std::vector<std::string> files_; // written font files
    _FcConfig* config_ = nullptr;
    bool config_stale_ = false;
    unsigned version_ = 0;
};

} // namespace platform::html
