/*
 * Keeps users, tokens, profiles and files in one SQLite database, together with the latest
 * Last-Modified handed out, both behind the lock of state_. An operation locks, prepares a
 * statement, binds its values and copies the results out before the lock goes. Passwords and
 * tokens are stored as hashes, and the slow password hash is computed while the lock is free.
 * Files and pictures draw their dates from the same last_stamp. A picture is stored in the profile
 * row, so set_profile has to come before set_picture.
 */
#include "server/server_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace quarlo_server {

namespace {

// Two digits per byte, high half first: the byte 10 gives "0a", so n bytes give 2n characters.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Counts n in bytes, so random_hex(16) gives 32 characters. When OpenSSL cannot supply random
// bytes it throws, and no salt or token is made.
std::string random_hex(std::size_t n) {
    std::string raw(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes");
    return hex(reinterpret_cast<const unsigned char*>(raw.data()), n);
}

// PBKDF2 gives 32 bytes, kept as 64 hex characters. The salt goes in as its hex text, not decoded
// to bytes; changing that, the digest or the length would make the stored hashes stop matching.
std::string password_hash(const std::string& password, const std::string& salt, int rounds) {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), rounds, EVP_sha256(), sizeof out,
                          out) != 1)
        throw std::runtime_error("cannot hash");
    return hex(out, sizeof out);
}

// Collects the differences of the bytes instead of stopping at the first one, so the time taken
// does not show how much of a hash was right. Different lengths set diff from the start.
bool same_text(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Positions count from 0 here and from 1 in SQLite. SQLITE_TRANSIENT makes SQLite copy the bytes,
// so a temporary such as token_key(token) may be passed. SQLite never treats a blob as equal to
// text, so a key written with bind_blob has to be looked up with bind_blob too, even in columns
// declared TEXT.
void bind_blob(tb::db::stm& s, int position, const std::string& bytes) {
    if (sqlite3_bind_blob(s.stmt, position + 1, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        throw std::runtime_error("db: unable to bind");
}

// NULL and an empty value both come back as an empty string. The bytes are copied because SQLite's
// pointer lasts only until the statement moves on.
std::string column_blob(const tb::db::stm& s, int column) {
    const void* data = sqlite3_column_blob(s.stmt, column);
    const int n = sqlite3_column_bytes(s.stmt, column);
    return data && n > 0 ? std::string(static_cast<const char*>(data), n) : std::string();
}

void bind_number(tb::db::stm& s, int position, std::int64_t value) {
    if (sqlite3_bind_int64(s.stmt, position + 1, value) != SQLITE_OK)
        throw std::runtime_error("db: unable to bind");
}

// SQLite reads NULL as 0 here; the constructor and check_password rely on it.
std::int64_t column_number(const tb::db::stm& s, int column) {
    return sqlite3_column_int64(s.stmt, column);
}

// What the tokens table keeps of a token: its SHA-256, so that a copy of the
// store hands out no session.
std::string token_key(const std::string& token) {
    // The hash has no salt, so that the same token gives the same key and can be found by it. The
    // tokens from new_token are 16 random bytes, not guessable words as passwords may be.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(token.data(), token.size(), out, &n, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot hash");
    return hex(out, n);
}

} // namespace

// Opens the database and brings its tables to the present form. hash_rounds is kept as given; a 0
// is not turned into the default here. The results of the two ALTER TABLE statements are ignored,
// since SQLite reports an error when the column is there already, as it is in a new store.
server_store::server_store(const std::string& path, int hash_rounds)
    : hash_rounds_(hash_rounds), state_(path) {
    auto s = state_.lock();
    // IF NOT EXISTS leaves an older table with its old columns, so the ALTER TABLE statements have
    // to follow this loop.
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, salt TEXT, hash TEXT,"
          " rounds INTEGER)",
          "CREATE TABLE IF NOT EXISTS tokens (token TEXT PRIMARY KEY, name TEXT, expires INTEGER)",
          "CREATE TABLE IF NOT EXISTS files (path BLOB PRIMARY KEY, bytes BLOB, modified INTEGER,"
          " upload_name BLOB, author BLOB)",
          "CREATE TABLE IF NOT EXISTS profiles (name BLOB PRIMARY KEY, email BLOB,"
          " display_name BLOB, picture BLOB, picture_stamp INTEGER)"})
        tb::db::stm(s->db, sql).commit();
    // A store made before files kept their author gets the column.
    sqlite3_exec(s->db.handle, "ALTER TABLE files ADD COLUMN author BLOB", nullptr, nullptr,
                 nullptr);
    // And one made before hashes kept their rounds gets theirs: its hashes
    // have none there and took the default.
    sqlite3_exec(s->db.handle, "ALTER TABLE users ADD COLUMN rounds INTEGER", nullptr, nullptr,
                 nullptr);
    // Its users' password hashes and token hashes are for the server alone.
    if (path != ":memory:")
        ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
    // Carries the stamps on from the newest file in the store, so that a write after reopening is
    // dated later. Without files MAX gives a row holding NULL, and last_stamp stays 0.
    tb::db::stm latest(s->db, "SELECT MAX(modified) FROM files");
    if (latest.next_row())
        s->last_stamp = static_cast<std::time_t>(column_number(latest, 0));
}

// A fresh salt is drawn on each call, so the same password set twice gives different hashes. The
// hash is made before the lock is taken. The user's tokens and profile stay as they are.
void server_store::set_user(const std::string& name, const std::string& password) {
    const std::string salt = random_hex(16);
    const std::string hash = password_hash(password, salt, hash_rounds_);
    auto s = state_.lock();
    tb::db::stm put(s->db,
                    "INSERT OR REPLACE INTO users (name, salt, hash, rounds) VALUES (?,?,?,?)");
    bind_blob(put, 0, name);
    bind_blob(put, 1, salt);
    bind_blob(put, 2, hash);
    bind_number(put, 3, hash_rounds_);
    put.commit();
}

bool server_store::check_password(const std::string& name, const std::string& password) {
    std::string salt, hash;
    // Stands for rows whose rounds are NULL, whatever hash_rounds_ this store was opened with.
    int rounds = default_hash_rounds;
    {
        // The inner block copies the row out and then releases the lock, before the slow hash
        // begins.
        auto s = state_.lock();
        tb::db::stm get(s->db, "SELECT salt, hash, rounds FROM users WHERE name=?");
        bind_blob(get, 0, name);
        if (get.next_row()) {
            salt = column_blob(get, 0);
            hash = column_blob(get, 1);
            if (const std::int64_t kept = column_number(get, 2); kept > 0)
                rounds = static_cast<int>(kept);
        }
    }
    if (hash.empty()) {
        // An unknown user takes as long as a known one: the time of the
        // answer does not tell which names exist.
        static const std::string unknown_salt = random_hex(16);
        (void)password_hash(password, unknown_salt, hash_rounds_);
        return false;
    }
    // Hashed outside the lock: other calls need not wait for it.
    return same_text(password_hash(password, salt, rounds), hash);
}

bool server_store::has_user(const std::string& name) {
    auto s = state_.lock();
    tb::db::stm get(s->db, "SELECT 1 FROM users WHERE name=?");
    bind_blob(get, 0, name);
    return get.next_row();
}

// No value means there is no profile row; a row without a picture gives a profile with empty
// picture bytes and a stamp of 0.
std::optional<user_profile> server_store::profile(const std::string& name) {
    auto s = state_.lock();
    tb::db::stm get(
        s->db, "SELECT email, display_name, picture, picture_stamp FROM profiles WHERE name=?");
    bind_blob(get, 0, name);
    if (!get.next_row())
        return std::nullopt;
    user_profile p;
    p.email = column_blob(get, 0);
    p.display_name = column_blob(get, 1);
    p.picture = column_blob(get, 2);
    p.picture_stamp = static_cast<std::time_t>(column_number(get, 3));
    return p;
}

// The email column is not unique: if several profiles hold the address, the first row SQLite finds
// is the answer.
std::optional<std::string> server_store::email_owner(const std::string& email) {
    auto s = state_.lock();
    tb::db::stm get(s->db, "SELECT name FROM profiles WHERE email=?");
    bind_blob(get, 0, email);
    if (!get.next_row())
        return std::nullopt;
    return column_blob(get, 0);
}

void server_store::set_profile(const std::string& name, const std::string& email,
                               const std::string& display_name) {
    auto s = state_.lock();
    // Makes an empty row when there is none and leaves an existing one alone. The UPDATE then
    // touches two columns; INSERT OR REPLACE would have wiped the picture.
    tb::db::stm add(s->db, "INSERT OR IGNORE INTO profiles (name, email, display_name, picture,"
                           " picture_stamp) VALUES (?,'','','',0)");
    bind_blob(add, 0, name);
    add.commit();
    tb::db::stm put(s->db, "UPDATE profiles SET email=?, display_name=? WHERE name=?");
    bind_blob(put, 0, email);
    bind_blob(put, 1, display_name);
    bind_blob(put, 2, name);
    put.commit();
}

// For a name without a profile row the UPDATE changes nothing and reports nothing.
void server_store::set_picture(const std::string& name, const std::string& bytes) {
    auto s = state_.lock();
    std::time_t stamp = 0;
    if (!bytes.empty()) {
        // Takes the clock, or one past the latest stamp when that is greater. With last_stamp
        // 1000, a clock at 1000 gives 1001 and a clock at 1005 gives 1005. Quick changes can
        // therefore run ahead of the clock.
        s->last_stamp = std::max(std::time(nullptr), s->last_stamp + 1);
        stamp = s->last_stamp;
    }
    tb::db::stm put(s->db, "UPDATE profiles SET picture=?, picture_stamp=? WHERE name=?");
    bind_blob(put, 0, bytes);
    bind_number(put, 1, static_cast<std::int64_t>(stamp));
    bind_blob(put, 2, name);
    put.commit();
}

// The token itself is returned here and not stored, so it cannot be read back later.
std::string server_store::new_token(const std::string& name, long minutes) {
    const std::string token = random_hex(16);
    auto s = state_.lock();
    tb::db::stm put(s->db, "INSERT INTO tokens (token, name, expires) VALUES (?,?,?)");
    bind_blob(put, 0, token_key(token));
    bind_blob(put, 1, name);
    // Stored as seconds since 1970: 60 minutes gives now + 3600.
    bind_number(put, 2, static_cast<std::int64_t>(std::time(nullptr)) + minutes * 60);
    put.commit();
    return token;
}

std::optional<std::string> server_store::token_user(const std::string& token) {
    auto s = state_.lock();
    tb::db::stm get(s->db, "SELECT name, expires FROM tokens WHERE token=?");
    bind_blob(get, 0, token_key(token));
    // A token is refused from its expiry second on: one that expires at 1000 fails at 1000. Its
    // row stays in the table.
    if (!get.next_row() || column_number(get, 1) <= std::time(nullptr))
        return std::nullopt;
    return column_blob(get, 0);
}

bool server_store::delete_token(const std::string& token) {
    auto s = state_.lock();
    tb::db::stm del(s->db, "DELETE FROM tokens WHERE token=?");
    bind_blob(del, 0, token_key(token));
    del.commit();
    // Counts the rows of the connection's latest change, so it must be read under the same lock as
    // the DELETE. An expired token still in the table counts as deleted too.
    return sqlite3_changes(s->db.handle) > 0;
}

std::optional<stored_file> server_store::read(const std::string& path) {
    auto s = state_.lock();
    tb::db::stm get(s->db, "SELECT bytes, modified, upload_name, author FROM files WHERE path=?");
    bind_blob(get, 0, path);
    if (!get.next_row())
        return std::nullopt;
    stored_file f;
    f.bytes = column_blob(get, 0);
    f.modified = static_cast<std::time_t>(column_number(get, 1));
    f.upload_name = column_blob(get, 2);
    f.author = column_blob(get, 3);
    return f;
}

std::time_t server_store::write(const std::string& path, const std::string& bytes,
                                const std::string& upload_name, const std::string& author) {
    auto s = state_.lock();
    // HTTP dates count whole seconds: each write gets a second of its own,
    // so no two versions of a file ever share a Last-Modified.
    s->last_stamp = std::max(std::time(nullptr), s->last_stamp + 1);
    put_(*s, path, bytes, s->last_stamp, upload_name, author);
    return s->last_stamp;
}

std::time_t server_store::write_dated(const std::string& path, const std::string& bytes,
                                      std::time_t modified) {
    auto s = state_.lock();
    // Only ever raises the stamp: with last_stamp 1000, a file dated 500 leaves it, and one dated
    // 5000 makes the next write 5001 or later.
    s->last_stamp = std::max(s->last_stamp, modified);
    put_(*s, path, bytes, modified, std::string(), std::string());
    return modified;
}

// Takes the state itself instead of locking, so the caller must hold the lock. The whole row is
// replaced, including the upload name and author of the former version.
void server_store::put_(state& s, const std::string& path, const std::string& bytes,
                        std::time_t modified, const std::string& upload_name,
                        const std::string& author) {
    tb::db::stm put(s.db, "INSERT OR REPLACE INTO files (path, bytes, modified, upload_name,"
                          " author) VALUES (?,?,?,?,?)");
    bind_blob(put, 0, path);
    bind_blob(put, 1, bytes);
    bind_number(put, 2, static_cast<std::int64_t>(modified));
    bind_blob(put, 3, upload_name);
    bind_blob(put, 4, author);
    put.commit();
}

// last_stamp is left alone, so a file written again at this path with write gets a later date than
// the removed one.
bool server_store::remove(const std::string& path) {
    auto s = state_.lock();
    tb::db::stm del(s->db, "DELETE FROM files WHERE path=?");
    bind_blob(del, 0, path);
    del.commit();
    return sqlite3_changes(s->db.handle) > 0;
}

std::vector<std::pair<std::string, std::time_t>> server_store::list(const std::string& prefix) {
    auto s = state_.lock();
    // The stand-in's store is small: the prefix is compared here, never
    // placed into SQL text.
    tb::db::stm get(s->db, "SELECT path, modified FROM files ORDER BY path");
    std::vector<std::pair<std::string, std::time_t>> out;
    while (get.next_row()) {
        std::string path = column_blob(get, 0);
        // A path shorter than the prefix compares as different. "/doc/" takes "/doc/a" but not
        // "/docs/a", and an empty prefix takes everything.
        if (path.compare(0, prefix.size(), prefix) == 0)
            out.emplace_back(std::move(path), static_cast<std::time_t>(column_number(get, 1)));
    }
    return out;
}

} // namespace quarlo_server
