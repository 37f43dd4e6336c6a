/*
 * Answers with the program's look-up when one is set, else fills the English text itself. The
 * look-up sits behind a lock and a shared pointer, so it can be replaced while other threads ask.
 */
#include "platform/html/common/page_texts.h"

#include <memory>
#include <mutex>

namespace platform::html {
namespace {

struct text_source {
    std::mutex lock;
    std::shared_ptr<const page_text_source> source;
};

text_source& source_() {
    static text_source* s = new text_source; // pages may be made while the process ends
    return *s;
}

} // namespace

void set_page_text_source(page_text_source source) {
    text_source& s = source_();
    std::lock_guard<std::mutex> hold(s.lock);
    s.source = source ? std::make_shared<const page_text_source>(std::move(source)) : nullptr;
}

std::string page_text(const std::string& id, const std::string& english, const std::string& first,
                      const std::string& second) {
    // This copy keeps the look-up alive if it is replaced meanwhile, and lets it run outside the
    // lock.
    std::shared_ptr<const page_text_source> from;
    {
        text_source& s = source_();
        std::lock_guard<std::mutex> hold(s.lock);
        from = s.source;
    }
    if (from)
        return (*from)(id, english, first, second);
    std::string text = english;
    std::size_t at = 0;
    for (const std::string* value : {&first, &second}) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, *value);
        // Moves past the inserted value, so a "%s" within it is not filled: "%s of %s" with "%s"
        // and "9" gives "%s of 9".
        at += value->size();
    }
    return text;
}

} // namespace platform::html
