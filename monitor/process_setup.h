#pragma once

// What the monitor's main does to the process before anything else: its standard streams and
// signal dispositions, the heap's behaviour under a flood, and the check of its own name.

// Makes the process safe to run whatever state its launcher left it in: descriptors 0, 1 and 2
// open (on /dev/null when closed), SIGINT, SIGTERM and SIGHUP unblocked (they are the stop
// requests), SIGUSR1 blocked (the restart request waits until CStopSignals takes it), and
// SIGXFSZ ignored, so that a file size limit makes a write fail (and its lines
// wait, as on a full disk) instead of ending the process. Call first in main, before anything
// is opened or any thread starts. Programs started later get default signal handling back.
void PrepareProcess();

// Keeps freed heap memory in the process instead of handing it back to the system at once.
// Lines are allocated on the receive thread and freed in bursts on the main thread, and each
// flush builds one large buffer; without this, a flood makes glibc return and re-fault the same
// memory many times a second. Call once, early in main, before any thread starts.
void TuneMemoryForIntake();

// True when the running executable's file name is "logvane", ignoring case (the settings
// file's name follows from it).
bool HasExpectedExecutableName();
