# Writes one file that names an installed program by its full path (a desktop entry or the user
# unit), at install time, when the prefix is known. Included by the install code of
# dist/CMakeLists.txt with these set:
#   LOGVANE_SOURCE    the template (.in)
#   LOGVANE_INSTALLED the file to write (DESTDIR is added here)
#   LOGVANE_BINDIR    the installed programs' folder
#   LOGVANE_MONITOR_APP_ID, LOGVANE_ARCHIVER_APP_ID
# A prefix may hold blanks and other characters that the two formats reserve, so each program
# path is written in each format's own quoting: @LOGVANE_<PROGRAM>_EXEC@ for a desktop entry's
# Exec key, @LOGVANE_<PROGRAM>_TRYEXEC@ for its TryExec key and @LOGVANE_<PROGRAM>_UNIT@ for a
# unit's ExecStart; <PROGRAM> is MONITOR or ARCHIVER.

# Exec= of a desktop entry: an argument with a reserved character goes in double quotes, in
# which ", `, $ and \ take a backslash; "%" becomes "%%" (field codes). The whole value then
# takes the escapes of every string value, so each backslash is doubled once more.
function(logvane_desktop_exec out path)
    set(quote FALSE)
    if(path MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
        set(quote TRUE)
    endif()
    set(arg "${path}")
    if(quote)
        string(REPLACE "\\" "\\\\" arg "${arg}")
        string(REPLACE "\"" "\\\"" arg "${arg}")
        string(REPLACE "`" "\\`" arg "${arg}")
        string(REPLACE "$" "\\$" arg "${arg}")
        set(arg "\"${arg}\"")
    endif()
    string(REPLACE "%" "%%" arg "${arg}")
    string(REPLACE "\\" "\\\\" arg "${arg}")
    set(${out} "${arg}" PARENT_SCOPE)
endfunction()

# TryExec= is a plain string value: only its backslashes take the string escape.
function(logvane_desktop_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ExecStart= of a unit: a program path with a blank goes in double quotes, and "%" (specifiers)
# is doubled. systemd substitutes no variables in the program path, so "$" stays, and it
# refuses to start a program whose path holds a quote or a backslash at all: that is said here.
function(logvane_unit_exec out path)
    set(arg "${path}")
    if(arg MATCHES "[\"'\\]")
        message(WARNING "The user unit cannot start ${path}: systemd refuses a program path "
            "with a quote or a backslash. Install below another prefix to use the unit.")
    endif()
    if(arg MATCHES "[ \t;]")
        set(arg "\"${arg}\"")
    endif()
    string(REPLACE "%" "%%" arg "${arg}")
    set(${out} "${arg}" PARENT_SCOPE)
endfunction()

foreach(program MONITOR ARCHIVER)
    if(program STREQUAL "MONITOR")
        set(path "${LOGVANE_BINDIR}/logvane")
    else()
        set(path "${LOGVANE_BINDIR}/logbale")
    endif()
    logvane_desktop_exec(LOGVANE_${program}_EXEC "${path}")
    logvane_desktop_string(LOGVANE_${program}_TRYEXEC "${path}")
    logvane_unit_exec(LOGVANE_${program}_UNIT "${path}")
endforeach()

message(STATUS "Installing: $ENV{DESTDIR}${LOGVANE_INSTALLED}")
configure_file("${LOGVANE_SOURCE}" "$ENV{DESTDIR}${LOGVANE_INSTALLED}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${LOGVANE_INSTALLED}")
