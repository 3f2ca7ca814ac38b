#include "reception/syslog_framer.h"
