#pragma once

// Runs the archiver interactively: loads its settings (logbale.ini and the monitor's
// logvane.ini beside the executable), shows its window and returns when the user has closed
// it. Returns the exit status (0).
int RunArchiverWindow(int argc, char** argv);
