#include "reception/syslog_line.h"
