#pragma once

#include "monitor/window_logic/line_marker.h"

// The regular expression engine of the monitor's pages: Qt's QRegularExpression (PCRE2, with
// its just-in-time compiler), handed to the Qt-free page logic as a plain compiler. Patterns
// and lines are UTF-8; without match case, letters compare by Unicode case folding. A pattern
// that does not compile gives the engine's message with the offset of the fault.
namespace monitor {

RegexCompiler QtRegexCompiler();

}  // namespace monitor
