/*
 * Drives Expat and turns its callbacks into `event` values for `sink`. Each chunk enters through
 * `feed_`; the callbacks gather text in `text_`, count it and the elements against `limits`, and
 * deliver. Pieces of text merge until an element tag or a processing instruction flushes them as
 * one event. A failing sink or an exceeded limit sets `stopped_` and halts the library, and
 * `feed_` settles the outcome only after XML_Parse has returned.
 */
#include "core/xml/parser.h"

#include "core/log/caught.h"

#ifndef XML_DTD
#define XML_DTD // Debian's Expat is built with DTD support and its protections
#endif
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace jj::xml {

namespace {

// Entity expansion is bounded once a document has produced this many bytes;
// Expat's default (8 MiB) lets a hostile document cost far more work than any
// document of ours needs.
constexpr unsigned long long expansion_activation_bytes = 1024 * 1024;
// Highest ratio of all bytes processed to bytes read directly, tested only past the activation
// size: a 20 KiB document may grow to about 2 MiB, while a 1 KiB one may still reach 1 MiB.
constexpr float expansion_max_amplification = 100.0f;

// Expat passes null for parts that are absent, such as the prefix of a default namespace, and
// std::string must not be built from null.
std::string str(const XML_Char* s) {
    return s ? std::string(s) : std::string();
}

} // namespace

// Gives the same form that Expat builds with the ':' separator set in the constructor, so the two
// compare equal. A URI may hold colons itself; the local name follows the last one.
std::string qualified_name(const std::string& uri, const std::string& local) {
    if (uri.empty())
        return local;
    std::string out;
    out.reserve(uri.size() + 1 + local.size());
    out += uri;
    out += ':';
    out += local;
    return out;
}

// Functions with Expat's C signatures; the user pointer is the `parser_core` set in its
// constructor. Those that deliver do so inside `guarded_`, because an exception from the sink must
// not unwind through the C library.
struct parser_callbacks {
    static parser_core& self(void* user) { return *static_cast<parser_core*>(user); }

    static void XMLCALL start_element(void* user, const XML_Char* name, const XML_Char** attrs) {
        auto& p = self(user);
        p.guarded_([&] {
            // Text read before the tag has to reach the sink first, or it would land inside the
            // new element.
            if (!p.flush_char_data())
                return;
            event::start_element e;
            e.name = str(name);
            // `<a b="cd">` counts 4 bytes (1 + 1 + 2) and 2 nodes, the element and its attribute.
            std::size_t bytes = e.name.size();
            // Names and values alternate in the array, and a null name ends it.
            for (auto a = attrs; a && a[0]; a += 2) {
                e.attributes.push_back(attribute{str(a[0]), str(a[1]), "\""});
                bytes += e.attributes.back().name.size() + e.attributes.back().value.size();
            }
            if (p.admit_element_(e.attributes.size(), bytes))
                p.deliver_(event(std::move(e)));
        });
    }
    static void XMLCALL end_element(void* user, const XML_Char* name) {
        auto& p = self(user);
        p.guarded_([&] {
            if (!p.flush_char_data())
                return;
            // The counter is unsigned, so it must not be lowered below zero.
            if (p.depth_ > 0)
                --p.depth_;
            p.deliver_(event(event::end_element{str(name)}));
        });
    }
    // Expat may split one run of text over several calls, and `s` has no terminator, so pieces are
    // appended by length. Bytes are counted before the append, which keeps an oversized run from
    // being buffered. This callback works outside `guarded_` and therefore stops the library
    // itself.
    static void XMLCALL char_data(void* user, const XML_Char* s, int len) {
        auto& p = self(user);
        if (p.stopped_ || !s || len <= 0)
            return;
        if (p.count_(p.bytes_, static_cast<std::size_t>(len), p.limits.max_bytes,
                     "document too large"))
            p.text_.append(s, static_cast<std::size_t>(len));
        else
            XML_StopParser(static_cast<XML_Parser>(p.library_), XML_FALSE);
    }
    static void XMLCALL processing_instruction(void* user, const XML_Char* target,
                                               const XML_Char* data) {
        auto& p = self(user);
        p.guarded_([&] {
            if (p.flush_char_data())
                p.deliver_(event(event::processing_instruction{str(target), str(data)}));
        });
    }
    // Does not flush: for `a<!--c-->b` the sink gets the comment first and then the single text
    // "ab".
    static void XMLCALL comment(void* user, const XML_Char* text) {
        auto& p = self(user);
        p.guarded_([&] { p.deliver_(event(event::comment{str(text)})); });
    }
    static void XMLCALL start_cdata(void* user) {
        auto& p = self(user);
        p.guarded_([&] { p.deliver_(event(event::start_cdata{})); });
    }
    static void XMLCALL end_cdata(void* user) {
        auto& p = self(user);
        p.guarded_([&] { p.deliver_(event(event::end_cdata{})); });
    }
    static void XMLCALL start_namespace(void* user, const XML_Char* prefix, const XML_Char* uri) {
        auto& p = self(user);
        p.guarded_([&] { p.deliver_(event(event::start_namespace_decl{str(prefix), str(uri)})); });
    }
    static void XMLCALL end_namespace(void* user, const XML_Char* prefix) {
        auto& p = self(user);
        p.guarded_([&] { p.deliver_(event(event::end_namespace_decl{str(prefix)})); });
    }
    static void XMLCALL xml_decl(void* user, const XML_Char* version, const XML_Char* encoding,
                                 int standalone) {
        auto& p = self(user);
        p.guarded_([&] {
            p.deliver_(event(event::xml_decl{str(version), str(encoding), standalone}));
        });
    }
    static void XMLCALL start_doctype(void* user, const XML_Char* name, const XML_Char* sysid,
                                      const XML_Char* pubid, int has_internal_subset) {
        auto& p = self(user);
        p.guarded_([&] {
            p.deliver_(event(event::start_doctype_decl{str(name), str(sysid), str(pubid),
                                                       has_internal_subset ? 1 : 0}));
        });
    }
    static void XMLCALL end_doctype(void* user) {
        auto& p = self(user);
        p.guarded_([&] { p.deliver_(event(event::end_doctype_decl{})); });
    }
    // Only Expat's own encodings are accepted.
    static int XMLCALL unknown_encoding(void*, const XML_Char*, XML_Encoding*) {
        // Makes Expat fail the parse, which `feed_` reports as an error event.
        return XML_STATUS_ERROR;
    }
    // External entities are never fetched: the reference is skipped.
    static int XMLCALL external_entity(XML_Parser, const XML_Char*, const XML_Char*,
                                       const XML_Char*, const XML_Char*) {
        // A zero result would end the parse with an error instead.
        return XML_STATUS_OK;
    }
};

parser_core::parser_core(bool force_utf8, bool namespaces) {
    // A given encoding overrides the one the document declares; null leaves the choice to Expat.
    const XML_Char* encoding = force_utf8 ? "UTF-8" : nullptr;
    XML_Parser p = namespaces ? XML_ParserCreateNS(encoding, ':') : XML_ParserCreate(encoding);
    if (!p)
        throw std::runtime_error("jj::xml unable to create SAX parser");
    library_ = p;
    // Expat keeps this address for every callback, so the object must stay where it is while the
    // parser lives.
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &parser_callbacks::start_element, &parser_callbacks::end_element);
    XML_SetCharacterDataHandler(p, &parser_callbacks::char_data);
    XML_SetProcessingInstructionHandler(p, &parser_callbacks::processing_instruction);
    XML_SetCommentHandler(p, &parser_callbacks::comment);
    XML_SetCdataSectionHandler(p, &parser_callbacks::start_cdata, &parser_callbacks::end_cdata);
    XML_SetNamespaceDeclHandler(p, &parser_callbacks::start_namespace,
                                &parser_callbacks::end_namespace);
    XML_SetXmlDeclHandler(p, &parser_callbacks::xml_decl);
    XML_SetDoctypeDeclHandler(p, &parser_callbacks::start_doctype, &parser_callbacks::end_doctype);
    XML_SetUnknownEncodingHandler(p, &parser_callbacks::unknown_encoding, nullptr);
    // Nothing outside the document is ever read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(p, &parser_callbacks::external_entity);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, expansion_activation_bytes);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, expansion_max_amplification);
}

parser_core::~parser_core() {
    XML_ParserFree(static_cast<XML_Parser>(library_));
}

// Hands the gathered text to the sink as one event, blank runs included, though these do not count
// as nodes. False means the node limit was hit and nothing was delivered.
bool parser_core::flush_char_data() {
    if (text_.empty())
        return true;
    // A run that holds more than white space can become a node of a tree.
    const bool blank = std::all_of(text_.begin(), text_.end(), [](char ch) {
        // The cast matters: bytes of non-ASCII UTF-8 can be negative as `char`, which isspace does
        // not accept.
        return std::isspace(static_cast<unsigned char>(ch)) != 0;
    });
    if (!blank && !count_(nodes_, 1, limits.max_nodes, "too many nodes"))
        return false;
    // The run's text moves into the event: a long text is held once, not twice.
    event e(event::char_data{std::move(text_)});
    // A moved-from string has unspecified contents; clearing it before delivery also leaves
    // nothing behind if the sink throws.
    text_.clear();
    deliver_(e);
    return true;
}

// Checks depth, nodes and bytes in that order; the first bound passed names the error and skips
// the later counts. The depth added here is taken back by `end_element`.
bool parser_core::admit_element_(std::size_t attributes, std::size_t bytes) {
    return count_(depth_, 1, limits.max_depth, "elements nested too deeply") &&
           count_(nodes_, 1 + attributes, limits.max_nodes, "too many nodes") &&
           count_(bytes_, bytes, limits.max_bytes, "document too large");
}

// A bound of 0 means no limit, and reaching the bound is still allowed: with 3, the third unit
// passes and the fourth stops the run.
bool parser_core::count_(std::size_t& counter, std::size_t amount, std::size_t bound,
                         const char* what) {
    counter += amount;
    if (bound && counter > bound) {
        stop_at_limit_(what);
        return false;
    }
    return true;
}

// Marks the run as ended by a fault of the document (the caller stops the
// library); the error event follows from feed_ once the library has returned.
void parser_core::stop_at_limit_(const char* what) {
    limit_error_ = std::string("xml::parser error: ") + what;
    stopped_ = true;
    text_.clear();
}

// A missing sink raises a std::exception, so `guarded_` or `feed_` logs it rather than passing it
// to the caller.
void parser_core::deliver_(const event& e) {
    if (!sink)
        throw std::runtime_error("jj::xml::parser no sink");
    sink(e);
}

template <class F> void parser_core::guarded_(F&& f) {
    // Expat may still make some callbacks after XML_StopParser; they are dropped here.
    if (stopped_)
        return;
    try {
        f();
    } catch (const std::exception& e) {
        // A std::exception ends here: the run stops, and `feed_` returns false without an error
        // event.
        log_caught("jj::xml::parser: the sink failed", e, "jj");
        stopped_ = true;
    } catch (...) {
        stopped_ = true;
        // Other exception types are kept for `feed_` to rethrow to the caller.
        foreign_ = std::current_exception();
    }
    // Also reached when `f` itself hit a limit; XML_FALSE makes the stop final, not resumable.
    if (stopped_)
        XML_StopParser(static_cast<XML_Parser>(library_), XML_FALSE);
}

// Returns true while more input can be taken; after any failure `running_` stays false and later
// chunks are refused. The size must fit an int.
bool parser_core::feed_(const char* data, std::size_t size) {
    if (!running_)
        return false;
    auto p = static_cast<XML_Parser>(library_);
    const auto status = XML_Parse(p, data, static_cast<int>(size), XML_FALSE);
    // The stop flags are tested before `status`, because a stopped parser also reports an error
    // status, whose message would hide the real cause.
    if (foreign_) {
        running_ = false;
        auto e = foreign_;
        foreign_ = nullptr;
        std::rethrow_exception(e);
    }
    if (stopped_) {
        running_ = false;
        // Empty when the sink failed, which has already been logged.
        if (!limit_error_.empty()) {
            try {
                deliver_(event(event::error{limit_error_}));
            } catch (const std::exception& e) {
                log_caught("jj::xml::parser: delivering the error", e, "jj");
            }
        }
        return false;
    }
    if (status != XML_STATUS_OK) {
        running_ = false;
        std::string message = "xml::parser error: ";
        message += str(XML_ErrorString(XML_GetErrorCode(p)));
        try {
            deliver_(event(event::error{message}));
        } catch (const std::exception& e) {
            log_caught("jj::xml::parser: delivering the error", e, "jj");
        }
        return false;
    }
    return true;
}

} // namespace jj::xml
