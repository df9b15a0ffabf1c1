// tessel debug: the navigating shell's entry point, which says it is not built yet.
#include <tessel/debug.h>

#include <cstdio>

extern "C" {

void xmlShell(xmlDocPtr, const char *, xmlShellReadlineFunc, FILE *output) {
    std::fputs("The navigating shell is not built in this version\n",
               output != nullptr ? output : stdout);
}

}  // extern "C"
