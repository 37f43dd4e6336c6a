#include "platform/html/common/page_warnings.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace platform::html {
namespace {

struct warning_sink {
    std::mutex lock;
    std::shared_ptr<const std::function<void(const std::string&)>> sink;
};

warning_sink& sink_() {
    static warning_sink* s = new warning_sink; // warnings may come while the process ends
    return *s;
}

} // namespace

void set_warning_sink(std::function<void(const std::string& text)> sink) {
    warning_sink& s = sink_();
    std::lock_guard<std::mutex> hold(s.lock);
    s.sink = sink ? std::make_shared<const std::function<void(const std::string&)>>(std::move(sink))
                  : nullptr;
}

void warn(const std::string& text) {
    std::shared_ptr<const std::function<void(const std::string&)>> to;
    {
        warning_sink& s = sink_();
        std::lock_guard<std::mutex> hold(s.lock);
        to = s.sink;
    }
    // Called outside the lock: a sink may take time (a log file) or warn.
    if (to)
        (*to)(text);
    else
        std::fprintf(stderr, "WARN %s\n", text.c_str());
}

} // namespace platform::html
