/*
 * Checks the argument lists against real program files in a temporary folder, one table row for
 * each editor and template, and then the editors that give no list at all. A second test points
 * the application-data folder at a temporary one and follows the template file from missing to
 * written.
 */
#include "monitor/window_logic/editor_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using Args = std::vector<std::string>;

// Each editor is a real program file of that name in a temporary folder.
TEST(EditorLineTest, GivesEachEditorItsLineArgument) {
    TempDir dir;
    // The blank in the path shows that the file stays one argument.
    const std::string file = "/logs/My Log/MA20260314-001.log";
    struct Case {
        const char* program;
        const char* line_template;
        Args expected;  // after the editor's path
    };
    // The codium row carries a template to show that a known editor ignores it. "codex" begins
    // with "code" but goes on with a letter, so it is treated as unknown.
    const Case cases[] = {
        {"code", "", {"-g", file + ":42"}},
        {"codium", "ignored {line}", {"-g", file + ":42"}},
        {"kate", "", {"--line", "42", file}},
        {"kwrite", "", {"--line", "42", file}},
        {"gedit", "", {"+42", file}},
        {"gnome-text-editor", "", {"+42", file}},
        {"mousepad", "", {"+42", file}},
        {"xed", "", {"+42", file}},
        {"pluma", "", {"+42", file}},
        {"vim", "", {"+42", file}},
        {"vim.basic", "", {"+42", file}},
        {"nvim", "", {"+42", file}},
        {"gvim", "", {"+42", file}},
        {"emacs", "", {"+42", file}},
        {"emacs-gtk", "", {"+42", file}},
        {"nano", "", {"+42", file}},
        {"micro", "", {"+42", file}},
        {"geany", "", {file + ":42"}},
        {"subl", "", {file + ":42"}},
        // Unknown editors: the user's template, else the file alone.
        {"xdg-open", "", {file}},
        {"codex", "", {file}},
        {"myedit", "--goto {file}:{line}", {"--goto", file + ":42"}},
        {"myedit", "  -l {line}\t", {"-l", "42", file}},
        {"myedit", "-n{line} {file} -r", {"-n42", file, "-r"}},
    };
    for (const Case& c : cases) {
        const std::string editor = dir.Write(std::string("bin/") + c.program, "#!/bin/sh\n");
        ::chmod(editor.c_str(), 0755);
        // The editor's own path comes first in the result, so the table lists only what follows
        // it.
        Args expected{editor};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(monitor::EditorLineArguments(editor, file, 42, c.line_template), expected)
            << c.program << " / " << c.line_template;
    }
    // No editor, a folder and a missing program each give nullopt, which is false here.
    EXPECT_FALSE(monitor::EditorLineArguments("", file, 1, ""));
    EXPECT_FALSE(monitor::EditorLineArguments(dir / "bin", file, 1, ""));
    EXPECT_FALSE(monitor::EditorLineArguments(dir / "bin/none", file, 1, ""));
}

TEST(EditorLineTest, KeepsTheTemplateInTheApplicationDataFolder) {
    // The variable must be set before the path is asked for; it stays set in this process after
    // the test.
    TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    EXPECT_EQ(monitor::EditorLineTemplatePath(), config / "Orvex/Logvane/Editor.line");
    EXPECT_EQ(monitor::LoadEditorLineTemplate(monitor::EditorLineTemplatePath()), "");
    // The first two lines hold only blanks and '\r' and are skipped; the third loses its blanks at
    // both ends, and "second" is not read as part of the template.
    config.Write("Orvex/Logvane/Editor.line", "\r\n   \r\n  --goto {file}:{line} \r\nsecond\r\n");
    EXPECT_EQ(monitor::LoadEditorLineTemplate(monitor::EditorLineTemplatePath()),
              "--goto {file}:{line}");
    EXPECT_EQ(monitor::LoadEditorLineTemplate(config.Path()), "");  // a folder
}

}  // namespace
