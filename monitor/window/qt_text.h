#pragma once

#include <QString>
#include <string_view>

// The one crossing of text from the core (UTF-8 std::string) into the window (QString).
// Invalid UTF-8 sequences become U+FFFD.
inline QString ToQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
