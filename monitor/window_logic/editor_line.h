#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Opening a file in the external editor at one line. Editors that are known by their program
// name get their own line argument; for any other editor the user can keep a line template in
// the application-data folder (not in the settings file); without one the file alone is opened.
namespace monitor {

// The line template's file: <app data>/Orvex/Logvane/Editor.line.
std::string EditorLineTemplatePath();

// The template in the file at `path`: its first line that is not blank, trimmed; "" when the
// file is missing or cannot be read (it is read as a small regular file only).
std::string LoadEditorLineTemplate(const std::string& path);

// The program and arguments that open `file` at `line` (from 1) in `editor`, one argument each
// (for RunProgram, so blanks in the path stay inside one argument):
//   code, codium              -g FILE:LINE
//   kate, kwrite              --line LINE FILE
//   gedit, gnome-text-editor, mousepad, xed, pluma, vim, nvim, gvim, emacs, nano, micro
//                             +LINE FILE
//   geany, subl               FILE:LINE
// The program name is the editor's file name; a name that continues a known one after '.' or
// '-' (vim.basic, emacs-gtk) counts as that one. Any other editor gets `line_template` split at
// blanks, with "{file}" and "{line}" replaced in each word (the file is added at the end when
// the template names no "{file}"), or the file alone for an empty template. nullopt when the
// editor is empty, missing or a folder, as for opening a file without a line.
std::optional<std::vector<std::string>> EditorLineArguments(const std::string& editor,
                                                            const std::string& file, uint64_t line,
                                                            const std::string& line_template);

}  // namespace monitor
