// Streaming XML reader over Expat.
//
// `jj::xml::parser<Stream>` reads a document from a stream and hands each
// construct to its sink as a `jj::xml::event`. Character data is gathered and
// delivered as one event per run of text, just before the element boundary
// that ends it. Malformed input is never reported to the caller: the run ends
// after one `error` event. The library never loads anything from outside the
// document (no external entities, no external DTD) and bounds the growth of
// internal entity expansion, so a hostile document ends in an error event.
// It also bounds how deep elements may nest and, where the caller asks, how
// many nodes and how many bytes one document may deliver: a document past a
// bound ends like a malformed one, with an error event naming the bound.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "core/xml/event.h"

namespace jj::xml {

// What one document may make the reader deliver; 0 means no bound.
struct parse_limits {
    // Elements open at once. Trees built from documents are walked
    // recursively in places (copies, searches, conversions), so every
    // document is bounded; no document of ours comes near it.
    std::size_t max_depth = 1000;
    // Elements, their attributes and the runs of text that hold more than
    // white space, in the whole document: what a tree of it holds.
    std::size_t max_nodes = 0;
    // Bytes of element names, attribute names and values and text, counted
    // as delivered (after entity expansion).
    std::size_t max_bytes = 0;
};

// The part of the reader that does not depend on the stream type; it owns the
// Expat parser so that expat.h stays out of this header.
class parser_core {
public:
    using sink_type = std::function<void(const event&)>;

    parser_core(bool force_utf8, bool namespaces);
    ~parser_core();
    parser_core(const parser_core&) = delete;
    parser_core& operator=(const parser_core&) = delete;

    // Receives every event; set by the owner just before the run.
    sink_type sink;

    // Set before the run.
    parse_limits limits;

    bool is_running() const { return running_; }

    // True when the run ended because the document went past a bound of
    // `limits` (the error event then names the bound).
    bool over_limit() const { return !limit_error_.empty(); }

protected:
    // Hands one block to the library. Returns false when the run has ended
    // (error, or a sink that threw a standard exception); rethrows any other
    // exception that a sink raised.
    bool feed_(const char* data, std::size_t size);
    void end_of_input_() { running_ = false; }

private:
    friend struct parser_callbacks;

    // Delivers the text gathered so far; false when that passed a bound.
    bool flush_char_data();
    void deliver_(const event& e);
    template <class F> void guarded_(F&& f);
    // Counts what an element adds (depth, nodes, bytes); false when that
    // passes a bound of `limits`, and the run then stops.
    bool admit_element_(std::size_t attributes, std::size_t bytes);
    // Adds `amount` to `counter`; false when it passes `bound` (0: none), and
    // the run then stops with the error `what`.
    bool count_(std::size_t& counter, std::size_t amount, std::size_t bound, const char* what);
    void stop_at_limit_(const char* what);

    bool running_ = true;
    void* library_ = nullptr; // XML_Parser
    std::string text_;
    bool stopped_ = false;
    std::exception_ptr foreign_; // a non-standard exception thrown by the sink
    std::size_t depth_ = 0;
    std::size_t nodes_ = 0;
    std::size_t bytes_ = 0;
    std::string limit_error_; // the error text once a bound was passed
};

template <class Stream> class parser : public parser_core {
public:
    // Input is read in blocks of this size.
    static constexpr std::size_t block_size = 16 * 1024;

    parser(Stream& input, bool force_utf8, bool namespaces)
        : parser_core(force_utf8, namespaces), input_(input) {}

    // Reads and parses until the input ends or the run stops. A parser runs
    // once: later calls return at once.
    void parse_stream() {
        char block[block_size];
        while (is_running()) {
            input_.read(block, static_cast<std::streamsize>(sizeof block));
            const auto got = static_cast<std::size_t>(input_.gcount());
            if (got == 0) {
                end_of_input_();
                break;
            }
            if (!feed_(block, got))
                break;
        }
    }

private:
    Stream& input_;
};

} // namespace jj::xml
