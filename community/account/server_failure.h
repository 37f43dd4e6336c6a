// What the account forms show when a call of theirs did not get the server's
// reply document: the cause in the user's words, from the string table.
#pragma once

#include "data/broker/data_manager.h"

#include <string>

namespace vqm::frame {

// The text for the failed reply `r`, ready for a form's error line: the
// server's certificate could not be verified (its host named), the server
// cannot be reached, it did not answer, or it answered with an error;
// "Server error." for any other failure.
std::string server_failure_text(const bat::data_manager::reply& r);

} // namespace vqm::frame
