#include "core/log/log.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <locale>
#include <mutex>
#include <stdexcept>

#include <log4cpp/Category.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/RollingFileAppender.hh>

const char* const product_prefix = "quarlo";

namespace {

const char* const appender_name = "file_appender";
const char* const line_pattern = "%d{%H:%M:%S,%l} %p %c : %m%n";
const size_t max_file_size = 1048576;
const unsigned int backup_count = 1;
const mode_t file_mode = 0644;

// The category lives for the whole run; opening and closing the log only
// swap its appender. Writers hold the lock, so the appender never
// disappears under a line being written (the log moves into the user's
// folder while other threads are logging). log4cpp serialises writes to
// the appender anyway, so a plain mutex costs nothing extra.
std::mutex switch_lock;
std::atomic<log4cpp::Category*> current{nullptr};

// log4cpp makes its categories on the first use and deletes them among the
// static objects' destructors, before those of the static objects made
// earlier (the UI proxy, which writes a last line). A process may end with
// the log open (a return from main, an exit() from anywhere), so the log
// closes itself first: the closing step is registered once the log has
// written its first line, after every object of log4cpp that line needed
// was made, and so runs before any of them is destroyed. From then on the
// process is ending, the log stays closed and late lines are dropped.
bool process_ending = false;     // under switch_lock
bool closing_registered = false; // under switch_lock

void close_at_exit_() {
    std::lock_guard<std::mutex> hold(switch_lock);
    process_ending = true;
    if (log4cpp::Category* category = current.exchange(nullptr))
        category->removeAllAppenders();
}

// The rolling appender keeps its descriptor protected; this exposes it so a
// file that could not be opened is noticed at once.
struct checked_appender : log4cpp::RollingFileAppender {
    using log4cpp::RollingFileAppender::RollingFileAppender;
    bool is_open() const { return _fd != -1; }
};

void write_(log4cpp::Priority::Value level, const std::string& prefix, const std::string& text) {
    if (!current.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(switch_lock);
    log4cpp::Category* category = current.load(std::memory_order_acquire);
    if (!category)
        return;
    category->log(level, "%s:%s", prefix.c_str(), text.c_str());
}

} // namespace

bool logging_on() {
    return current.load(std::memory_order_acquire) != nullptr;
}

log4cpp::Category& create_log_category(const std::string& path, const std::string& category_name,
                                       int priority) {
    log4cpp::Category& category = category_name.empty()
                                      ? log4cpp::Category::getRoot()
                                      : log4cpp::Category::getInstance(category_name);
    auto* appender =
        new checked_appender(appender_name, path, max_file_size, backup_count, true, file_mode);
    if (!appender->is_open()) {
        delete appender;
        throw std::runtime_error("unable to open the log file");
    }
    try {
        auto* layout = new log4cpp::PatternLayout();
        appender->setLayout(layout); // the appender owns it from here
        layout->setConversionPattern(line_pattern);
    } catch (...) {
        delete appender;
        throw;
    }
    category.setAdditivity(false);
    category.setPriority(priority);
    category.removeAllAppenders();
    category.addAppender(appender);
    return category;
}

void init_logging(const std::string& path) {
    std::lock_guard<std::mutex> hold(switch_lock);
    if (current.load() || process_ending)
        return;
    try {
        log4cpp::Category& category = create_log_category(path, "", log4cpp::Priority::INFO);
        current.store(&category, std::memory_order_release);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local)) {
            std::ostringstream date;
            date.imbue(std::locale::classic());
            date << std::put_time(&local, "%Y-%b-%d");
            category.log(log4cpp::Priority::INFO, "============= %s", date.str().c_str());
        } else {
            // log4cpp makes its table of priority names on the first line
            // written: made here without the date line, it too outlives
            // the closing step.
            log4cpp::Priority::getPriorityName(log4cpp::Priority::INFO);
        }
    } catch (...) {
        // Discarded: without a log the program goes on all the same.
    }
    if (current.load() && !closing_registered)
        closing_registered = std::atexit(close_at_exit_) == 0;
}

void shutdown_logging() {
    std::lock_guard<std::mutex> hold(switch_lock);
    log4cpp::Category* category = current.exchange(nullptr);
    if (!category)
        return;
    category->removeAllAppenders();
}

log_line::log_line(std::string prefix_word) : prefix(std::move(prefix_word)) {}

log_line& log_line::error_prefix() {
    return *this << "ERROR: ";
}

log_line& log_line::write_text(const char* const& value) {
    if (logging_on() && value)
        text << value;
    return *this;
}

void log_line::flush_debug() {
    if (logging_on())
        write_(log4cpp::Priority::DEBUG, prefix, text.str());
}

void log_line::flush_info() {
    if (logging_on())
        write_(log4cpp::Priority::INFO, prefix, text.str());
}

void log_line::flush_warn() {
    if (logging_on())
        write_(log4cpp::Priority::WARN, prefix, text.str());
}

void log_line::flush_error() {
    if (logging_on())
        write_(log4cpp::Priority::ERROR, prefix, text.str());
}

void log_error_line(const std::string& text, const std::string& prefix) {
    write_(log4cpp::Priority::ERROR, prefix, text);
}

void log_warn_line(const std::string& text, const std::string& prefix) {
    write_(log4cpp::Priority::WARN, prefix, text);
}

void log_info_line(const std::string& text, const std::string& prefix) {
    write_(log4cpp::Priority::INFO, prefix, text);
}

void log_debug_line(const std::string& text, const std::string& prefix) {
    write_(log4cpp::Priority::DEBUG, prefix, text);
}
