// What the stand-in server keeps: its users (salted slow password hashes),
// their session tokens with expiry (only each token's SHA-256 is kept; the
// store's file is readable by its owner alone), and the files of the file API (bytes,
// Last-Modified, the name of the last upload applied to each).
//
// Everything lives in one SQLite database (in memory unless a file is
// named). Server paths are only ever keys of rows: no file of the disk is
// ever named by a client. Thread-safe: every operation holds the store's lock.
#pragma once

#include "core/sqlite/db.h"
#include "core/tasks/guarded.h"

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarlo_server {

// What an account shows of itself beside its password: kept apart from the
// password hash, so that a new password leaves it as it was.
struct user_profile {
    std::string email;
    std::string display_name;
    std::string picture;           // the picture's bytes; empty: none
    std::time_t picture_stamp = 0; // its Last-Modified; 0 without one
};

struct stored_file {
    std::string bytes;
    std::time_t modified = 0;
    std::string upload_name; // file name of the upload that wrote it; empty otherwise
    std::string author;      // the user whose call wrote it; empty for seeded files
};

class server_store {
public:
    // Minutes a token lives unless the caller says otherwise.
    static const long token_minutes = 60;

    // PBKDF2-HMAC-SHA256 rounds of a password hash unless the server is told
    // otherwise.
    static constexpr int default_hash_rounds = 50000;

    // `path` ":memory:" keeps nothing after the process. New password hashes
    // take `hash_rounds` rounds; each hash keeps its own, so a user still
    // signs in on a store reopened with other rounds.
    explicit server_store(const std::string& path, int hash_rounds = default_hash_rounds);
    server_store(const server_store&) = delete;
    server_store& operator=(const server_store&) = delete;

    // Adds the user, or gives an existing one a new password.
    void set_user(const std::string& name, const std::string& password);
    // True when the user exists and the password is theirs.
    bool check_password(const std::string& name, const std::string& password);
    bool has_user(const std::string& name);

    // The account's e-mail, display name and picture; none before the first
    // set_profile.
    std::optional<user_profile> profile(const std::string& name);
    // The user whose profile holds `email` (exact text); none when unused.
    std::optional<std::string> email_owner(const std::string& email);
    // Writes e-mail and display name, keeping the picture.
    void set_profile(const std::string& name, const std::string& email,
                     const std::string& display_name);
    // Stores the picture (empty bytes: none), dated later than every
    // earlier Last-Modified.
    void set_picture(const std::string& name, const std::string& bytes);

    // A new token for the user, valid for `minutes` from now (expired at
    // once when not positive).
    std::string new_token(const std::string& name, long minutes = token_minutes);
    // The user of a known, unexpired token.
    std::optional<std::string> token_user(const std::string& token);
    // False when there was no such token.
    bool delete_token(const std::string& token);

    std::optional<stored_file> read(const std::string& path);
    // Stores the bytes; the new Last-Modified, later than every earlier one.
    std::time_t write(const std::string& path, const std::string& bytes,
                      const std::string& upload_name, const std::string& author = std::string());
    // Stores the bytes as last modified at `modified` (a version seeded from
    // the past); later writes still get later times.
    std::time_t write_dated(const std::string& path, const std::string& bytes,
                            std::time_t modified);
    // False when there was no such file.
    bool remove(const std::string& path);
    // The paths beginning with `prefix`, with their Last-Modified, by path.
    std::vector<std::pair<std::string, std::time_t>> list(const std::string& prefix);

private:
    struct state {
        explicit state(const std::string& path) : db(path) {}
        tb::db db;
        std::time_t last_stamp = 0; // the latest Last-Modified handed out
    };
    static void put_(state& s, const std::string& path, const std::string& bytes,
                     std::time_t modified, const std::string& upload_name,
                     const std::string& author);
    const int hash_rounds_;
    tb::guarded<state> state_;
};

} // namespace quarlo_server
