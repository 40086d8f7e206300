// The conversion trace (trace.flt in the program folder) and the event log.
#pragma once

#include "EventLog.h"

// Opens (and empties) trace.flt unless it is open already.
void TraceOpen();
// Writes the text unchanged and flushes, opening the file when needed.
// 0 when written or when nothing was written; nonzero when the flush failed.
int TraceWrite(const char* text);
void TraceClose();
