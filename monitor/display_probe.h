#pragma once

#include <string>

// Whether the X display named by $DISPLAY can be reached, asked before the window layer loads:
// a DISPLAY left over from an ended ssh session names a server that is gone, and the window
// layer would abort the program when it cannot connect. Qt-free and without any X library:
// it only connects to the server's socket ("[host]:number[.screen]"; no host or "unix" is the
// local socket /tmp/.X11-unix/X<number>, abstract or in the file system; another host is TCP
// port 6000 + number).
struct DisplayProbe {
    bool reachable = false;
    std::string why;  // when not reachable: the system's text for the failure
};
DisplayProbe ProbeXDisplay(const std::string& display);

// True when the window layer would use X: $DISPLAY is set, $WAYLAND_DISPLAY is not, and
// $QT_QPA_PLATFORM is unset or "xcb".
bool WindowWouldUseX();
