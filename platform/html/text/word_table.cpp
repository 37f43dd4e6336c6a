#include "platform/html/text/word_table.h"

#include <algorithm>

namespace platform::html {

namespace {

// The words are written into blocks that are never reallocated, so that the
// views the entries keep stay valid: each new block twice the last, from
// 256 bytes (most tables are of a few words) to 16 KB.
constexpr std::size_t first_letter_block = 256;
constexpr std::size_t last_letter_block = 16 << 10;

} // namespace

std::uint32_t word_table::hash_(std::string_view text) {
    // FNV-1a: words are a few letters long, and this spreads them well
    // enough for a table kept at most half full.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

const word_metrics* word_table::find(std::string_view text) const {
    if (slots_.empty())
        return nullptr;
    const std::uint32_t hash = hash_(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const slot& s = slots_[i];
        if (s.entry == 0)
            return nullptr;
        if (s.hash == hash) {
            const entry& e = entry_(s.entry - 1);
            if (std::string_view(e.letters, e.length) == text)
                return &e.metrics;
        }
    }
}

void word_table::add(std::string_view text, const word_metrics& m) {
    if ((count_ + 1) * 2 > slots_.size())
        grow_();
    if ((count_ >> chunk_bits) == chunks_.size())
        chunks_.push_back(std::make_unique<entry[]>(std::size_t{1} << chunk_bits));
    if (letters_.empty() || letters_.back().size() + text.size() > letters_.back().capacity()) {
        const std::size_t last = letters_.empty() ? 0 : letters_.back().capacity();
        letters_.emplace_back();
        letters_.back().reserve(
            std::max(text.size(), std::clamp(last * 2, first_letter_block, last_letter_block)));
    }
    std::string& block = letters_.back();
    const std::size_t at = block.size();
    block.append(text);
    chunks_[count_ >> chunk_bits][count_ & ((1u << chunk_bits) - 1)] = {
        block.data() + at, static_cast<std::uint32_t>(text.size()), m};
    ++count_;
    place_(hash_(text), static_cast<std::uint32_t>(count_));
}

void word_table::place_(std::uint32_t hash, std::uint32_t entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].entry != 0)
        i = (i + 1) & mask;
    slots_[i] = {hash, entry};
}

void word_table::grow_() {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 256 : old.size() * 2);
    for (const slot& s : old)
        if (s.entry != 0)
            place_(s.hash, s.entry);
}

void word_table::clear() {
    slots_.clear();
    chunks_.clear();
    count_ = 0;
    letters_.clear();
}

} // namespace platform::html
