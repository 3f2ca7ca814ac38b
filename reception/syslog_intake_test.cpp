#include "reception/syslog_intake.h"
