#pragma once

#include <string>

namespace qel {

// For the exception being handled (call inside a catch block): an `Error`
// is logged as one fatal line with its text, file and line, wherever it
// escaped; the result is the text the user is shown, "An error occured:\n"
// and the exception's text ("unknown exception" for one that is no
// std::exception).
std::string ReportEscapedException();

} // namespace qel
