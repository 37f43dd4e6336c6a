// What a catch block does with a failure it stops.
//
// A catch that neither rethrows nor answers with an error of its own writes
// one WARN line saying what failed, so that no failure vanishes without a
// trace:
//
//     } catch (const std::exception& e) {
//         log_caught("vqm::frame::page_body::on_vscroll: scrolling", e);
//     }
//
// A catch that drops a failure on purpose (it was reported already, or the
// empty answer is what the function promises for it) is spelled one way: a
// comment that begins "Discarded:" and says why.
#pragma once

#include "core/log/log.h"

#include <exception>
#include <string>

// One WARN line under `prefix`: `where` (the qualified function, then what it
// was doing), ": ", and the failure's text.
void log_caught(const std::string& where, const std::exception& failure,
                const std::string& prefix = product_prefix);

// The same for `catch (...)`: the failure's text is that of the exception
// being handled when it is a std::exception, else "unknown failure".
void log_caught(const std::string& where, const std::string& prefix = product_prefix);
