#pragma once
// The process-wide stop of every development, asked as the program ends: the
// program must not wait for a picture nobody will see. Once asked, every
// development request of every manager (a preview, a develop, a save, an
// automatic adjustment, a grey point) ends cancelled: the engine stage under
// way stops at its next band, and a request taken on afterwards ends before
// it reads a frame. Property reads and writes go on, so the file changes the
// user asked for are still made.
#include <cstdint>
#include <stop_token>

// Any thread; asking again changes nothing.
void StopEveryDevelopment();
// Developments run again (the core's start: a process may start the core
// again after a stop). Only while no request runs.
void AllowDevelopments();
bool AreDevelopmentsStopped();
// Its stop is the stop of every development: a link on it cancels a running
// engine request from the thread that asks.
std::stop_token DevelopmentStopToken();
// Whether a request of the kind (IPRequestKind) develops.
bool IsDevelopmentKind(int32_t kind);
