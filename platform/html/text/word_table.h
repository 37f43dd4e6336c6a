#pragma once
// The words a page measured in one font description, looked up by their text.
// Internal to platform/html.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

// What a page needs of one word in one font, CSS pixels: its advance width
// and the rows its ink covers when drawn, relative to the baseline (from
// `ink_top` up to, not including, `ink_bottom`; equal when it leaves no ink).
struct word_metrics {
    int width = 0;
    int ink_top = 0;
    int ink_bottom = 0;
};

// Every word of a page is looked up once when it is laid out and once when
// its ink is collected, hundreds of thousands of times a book. The table is
// an array of slots (open addressing), each the hash of a word and where its
// entry is, so that a look-up reads a slot, the entry and the word's letters
// rather than a chain of separately allocated nodes. The entries and letters
// grow in pieces, so that a growing table leaves few large blocks behind.
class word_table {
public:
    // The metrics kept for `text`, or null.
    const word_metrics* find(std::string_view text) const;
    // Keeps `m` for `text`, which is not in the table.
    void add(std::string_view text, const word_metrics& m);
    std::size_t size() const { return count_; }
    void clear();

private:
    struct slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0; // its index + 1; 0: the slot is free
    };
    struct entry {
        const char* letters = nullptr; // in `letters_`
        std::uint32_t length = 0;
        word_metrics metrics;
    };
    static std::uint32_t hash_(std::string_view text);
    void place_(std::uint32_t hash, std::uint32_t entry);
    void grow_();

    static constexpr unsigned chunk_bits = 7; // entries in chunks of 128
    const entry& entry_(std::uint32_t index) const {
        return chunks_[index >> chunk_bits][index & ((1u << chunk_bits) - 1)];
    }

    std::vector<slot> slots_; // a power of two of them, at most half used
    std::vector<std::unique_ptr<entry[]>> chunks_;
    std::size_t count_ = 0;
    std::deque<std::string> letters_; // blocks of words, never moved once written
};

} // namespace platform::html
