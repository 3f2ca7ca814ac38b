#include "monitor/process_setup.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <string>

#include "utility/file_util.h"
#include "utility/process_util.h"
#include "utility/string_util.h"

void PrepareProcess() {
    UtilsLib::EnsureStandardStreams();
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    // The restart request waits, blocked, until CStopSignals takes it.
    sigset_t restart_signal;
    sigemptyset(&restart_signal);
    sigaddset(&restart_signal, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &restart_signal, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
}

void TuneMemoryForIntake() {
    // Buffers up to 32 MiB come from the heap (reused), not from fresh mappings; up to 64 MiB
    // of free memory at the top of a heap stays with the process.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

bool HasExpectedExecutableName() {
    const std::string path = UtilsLib::GetModulePath();
    return !path.empty() &&
           UtilsLib::CStringUtil::CompareNoCase(UtilsLib::GetPathFileName(path), "logvane") == 0;
}
