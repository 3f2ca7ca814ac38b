#pragma once

#include <string>
#include <vector>

class QMessageBox;
class QWidget;

// Shows, without waiting for it, a message box that says the settings file `ini_path` was
// rewritten at start and lists `changes` (one line each, as DescribeSettingsChange words
// them; the first kShownChanges, then how many more were said on standard error). The box
// belongs to `parent` and deletes itself when closed; returned for tests.
QMessageBox* ShowSettingsRewriteBox(QWidget* parent, const std::string& ini_path,
                                    const std::vector<std::string>& changes);

inline constexpr int kShownChanges = 12;
