#pragma once
// The process's engine as the window side sees it: its workers and its
// process-wide tables.

#include "foundation/FValueTypes.h"

// Gives the process-wide manager pool its workers (the program's start); a
// stop leaves it none, and a later start gives them again.
void KVR_StartManagerPool();
void KVR_StopManagerPool();
// The program's end, from any thread: every development under way (the review
// windows', a save's, a print's, the slide show's, the browser's) ends
// cancelled at the engine's next band, and every one asked afterwards ends
// at once, until the pool's next start; reading and writing a file's
// settings go on.
void KVR_StopDevelopments();
// The process-wide table that moves linear working values (4096 = 1.0) into
// the perceptual domain, and its inverse (65536 entries, indexed by the value
// read as unsigned 16 bits); null when the tables' lock is not to be had.
const FLUT16* KVR_GetCubeRootTable();
const FLUT16* KVR_GetInverseCubeRootTable();
