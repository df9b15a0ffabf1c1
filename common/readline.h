// The console line reader of the interactive shells: prints a prompt and
// reads one line from standard input.
#ifndef TESSEL_COMMON_READLINE_H
#define TESSEL_COMMON_READLINE_H

#ifdef __cplusplus
extern "C" {
#endif

// Writes prompt (when not null) to standard output, then reads one line of
// at most 499 bytes from standard input. The line keeps its newline when it
// fitted; a longer line comes back in pieces. Returns a copy made with
// malloc (the caller frees it with free), or null at the end of input, on a
// read error or when no copy can be made.
char *xmlShellReadline(char *prompt);

#ifdef __cplusplus
}
#endif
#endif
