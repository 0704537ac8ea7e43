// Host memory that runs out. A file whose work finds none (std::bad_alloc) ends with the
// not-enough-memory status and the program's usual error line for it, as any failed file, and
// the walk goes on with the next file. Outside any file's work (the machine's start, the walk
// between files, the mode set after the last picture) the run ends with one line.
#pragma once

// Prints "ERROR <program>: not enough memory" and gives the exit status for it: 8, DOS's
// "insufficient memory", as the ordinary 18 is DOS's "no more files".
int exit_no_memory(const char* program);
