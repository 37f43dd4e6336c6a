// The one spelling of a failure that the code deliberately goes on after.
//
// A catch block that neither rethrows nor reports its failure otherwise
// calls `log_discarded` with where it is and what it was doing: the failure
// then leaves a WARN line instead of vanishing. Inside any catch block,
// including `catch (...)`.
#pragma once

#include <string>

// Writes the WARN line "<where>: <what> failed, going on: <reason>" under
// `prefix`, where the reason is the message of the exception being handled
// ("unknown error" for one that is not a std::exception, and for a call
// outside a catch block).
void log_discarded(const std::string& where, const std::string& what);
void log_discarded(const std::string& where, const std::string& what, const std::string& prefix);
