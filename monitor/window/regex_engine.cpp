#include "monitor/window/regex_engine.h"

#include <QRegularExpression>
#include <QString>

#include "monitor/window/qt_text.h"

namespace monitor {

namespace {

LineTest CompileQt(const std::string& pattern, bool match_case, std::string& error) {
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (!match_case) options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression expression(ToQt(pattern), options);
    if (!expression.isValid()) {
        error = expression.errorString().toStdString() + " at offset " +
                std::to_string(expression.patternErrorOffset());
        return {};
    }
    // Compiles to machine code now, not at the first line (which would then take longer).
    expression.optimize();
    // A match that exceeds the engine's limits (a pathological pattern on a long line) is
    // reported as no match; the engine neither recurses on the stack nor runs unbounded.
    return [expression](std::string_view line) { return expression.match(ToQt(line)).hasMatch(); };
}

}  // namespace

RegexCompiler QtRegexCompiler() { return CompileQt; }

}  // namespace monitor
