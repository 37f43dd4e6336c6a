// Process-wide rolling log.
//
// One log file at a time, written through log4cpp's root category. Every
// module composes its lines with `log_line`: a prefix word naming the module,
// then streamed values beginning with the qualified name of the writing
// function. While logging is off nothing is formatted at all.
#pragma once

#include <sstream>
#include <string>

namespace log4cpp {
class Category;
}

// The prefix word of the application's own lines.
extern const char* const product_prefix;

// Opens the log at `path`; does nothing when the log is already open. Never
// throws: when the file cannot be opened the program runs without a log.
void init_logging(const std::string& path);

// Closes the log when it is open. Safe while other threads write lines.
void shutdown_logging();

// True between a successful init_logging and shutdown_logging.
bool logging_on();

// Builds the category, rolling appender (1 MiB, one backup) and layout for
// `path`; throws std::runtime_error when the file cannot be opened.
log4cpp::Category& create_log_category(const std::string& path, const std::string& category_name,
                                       int priority);

// One line under construction.
struct log_line {
    explicit log_line(std::string prefix);
    log_line(const log_line&) = delete;
    log_line& operator=(const log_line&) = delete;

    template <class T> log_line& operator<<(const T& value) {
        if (logging_on())
            text << value;
        return *this;
    }

    log_line& error_prefix();
    log_line& write_text(const char* const& value);

    void flush_debug();
    void flush_info();
    void flush_warn();
    void flush_error();

    std::string prefix;
    std::ostringstream text;
};

void log_error_line(const std::string& text, const std::string& prefix);
void log_warn_line(const std::string& text, const std::string& prefix);
void log_info_line(const std::string& text, const std::string& prefix);
void log_debug_line(const std::string& text, const std::string& prefix);
