// docprobe: the one stopwatch behind every --timing line.
#include <sys/time.h>

#include <cstdarg>
#include <cstdio>

#include "docprobe.h"

namespace {

struct timeval begin;
struct timeval end;

}  // namespace

void startTimer(void) {
    gettimeofday(&begin, nullptr);
}

void endTimer(const char *fmt, ...) {
    gettimeofday(&end, nullptr);
    // The microsecond difference may be negative across a second boundary;
    // integer division truncates it toward zero.
    long msec = (end.tv_sec - begin.tv_sec) * 1000L;
    msec += (end.tv_usec - begin.tv_usec) / 1000L;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, " took %ld ms\n", msec);
}
