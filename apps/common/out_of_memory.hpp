// Host memory that runs out. A file whose work finds none (std::bad_alloc) ends with the
// not-enough-memory status and the program's usual error line for it, as any failed file, and
// the walk goes on with the next file. Outside any file's work (the machine's start, the walk
// between files, the mode set after the last picture) the run ends with one line.
#pragma once

// Prints "ERROR <program>: not enough memory" and gives the exit status for it: 8, DOS's
// "insufficient memory", as the ordinary 18 is DOS's "no more files".
int exit_no_memory(const char* program);

// Made before anything else of a program (init_priority 101, in its main.cpp). The C++ run
// time's own start takes host memory too, its reserve for exceptions among it, and without that
// reserve not even the first failure could be reported: a host that cannot give the program its
// first 96 KB ends it here, with the line above.
struct NoMemoryAtStart {
    explicit NoMemoryAtStart(const char* program);
};
