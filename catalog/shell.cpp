// idmapper's interactive shell: lookups, edits, dumps and debug levels on
// the default catalog, one command line at a time.
#include <tessel/catalog.h>
#include <tessel/xmlmemory.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "idmapper.h"
#include "readline.h"

namespace {

// Reads a line, cuts it into a command word and an argument text, splits that text into argv and
// runs the command, until an exit word or a null line ends the loop. The command and its arguments
// live in fixed buffers on the loop's stack, and argv holds pointers into the argument buffer, so
// they are good for one round only. The debug level is the program-wide verbose setting. Failed
// commands print a message on standard output and the shell goes on.
constexpr int kCommandSize = 100;
// Room for 399 characters of argument text and the terminating zero; the rest of a longer line is
// dropped.
constexpr int kArgSize = 400;
constexpr int kMaxArgs = 20;

// Only the pointer type changes: nothing is copied, so the result lives as long as s.
const xmlChar *xc(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

void help() {
    std::printf("Commands available:\n");
    std::printf("\tpublic PublicID: make a PUBLIC identifier lookup\n");
    std::printf("\tsystem SystemID: make a SYSTEM identifier lookup\n");
    std::printf("\tresolve PublicID SystemID: do a full resolver lookup\n");
    std::printf("\tadd 'type' 'orig' 'replace' : add an entry\n");
    std::printf("\tdel 'values' : remove values\n");
    std::printf("\tdump: print the current catalog state\n");
    std::printf("\tdebug: increase the verbosity level\n");
    std::printf("\tquiet: decrease the verbosity level\n");
    std::printf("\texit:  quit the shell\n");
}

// Splits arg in place. A quoted argument runs to its closing quote (an
// unclosed one keeps its slot but is not counted); a bare one to the next
// blank. Slots beyond the capacity are left alone.
int splitArguments(char *arg, char *argv[kMaxArgs]) {
    // Unused slots must be null, since the add command tells its two forms apart by testing
    // argv[2].
    for (int k = 0; k < kMaxArgs; k++) argv[k] = nullptr;
    int nbargs = 0, i = 0;
    char *cur = arg;
    // With the text 'a b' c, the quoted part becomes argv[0] without its quotes, c becomes
    // argv[1], and the result is 2. The separators are overwritten with zeros, so each slot is a
    // string inside arg.
    while (*cur != 0 && i < kMaxArgs) {
        while (isBlank(*cur)) cur++;
        if (*cur == '\'' || *cur == '"') {
            const char quote = *cur;
            cur++;
            argv[i] = cur;
            while (*cur != 0 && *cur != quote) cur++;
            if (*cur == quote) {
                *cur = 0;
                nbargs++;
                i++;
                cur++;
            }
        } else {
            argv[i] = cur;
            while (*cur != 0 && !isBlank(*cur)) cur++;
            nbargs++;
            i++;
            // The text's own terminator must not be stepped over, or the scan would run on past
            // the end of arg.
            if (*cur != 0) {
                *cur = 0;
                cur++;
            } else {
                break;
            }
        }
    }
    return nbargs;
}

// Takes ownership of ans and frees it after printing. A null ans means no match; missFormat must
// then hold exactly one %s, which receives arg.
void lookupAnswer(xmlChar *ans, const char *missFormat, const char *arg) {
    if (ans == nullptr) {
        std::printf(missFormat, arg);
        return;
    }
    std::printf("%s\n", reinterpret_cast<const char *>(ans));
    xmlFree(ans);
}

// Runs one command; false when the shell is to end.
bool runCommand(const char *command, char *argv[kMaxArgs], int nbargs) {
    if (!std::strcmp(command, "exit") || !std::strcmp(command, "quit") ||
        !std::strcmp(command, "bye"))
        return false;
    if (!std::strcmp(command, "public")) {
        if (nbargs != 1)
            std::printf("public requires 1 arguments\n");
        else
            lookupAnswer(idmapperResolvePublic(xc(argv[0])), "No entry for PUBLIC %s\n", argv[0]);
    } else if (!std::strcmp(command, "system")) {
        if (nbargs != 1)
            std::printf("system requires 1 arguments\n");
        else
            lookupAnswer(idmapperResolveSystem(xc(argv[0])), "No entry for SYSTEM %s\n", argv[0]);
    } else if (!std::strcmp(command, "add")) {
        if (nbargs != 3 && nbargs != 2) {
            std::printf("add requires 2 or 3 arguments\n");
        } else {
            // With two arguments the second is passed as the replacement and the middle parameter
            // is null; with three they go through in order.
            int ret;
            if (argv[2] == nullptr)
                ret = idmapperAdd(xc(argv[0]), nullptr, xc(argv[1]));
            else
                ret = idmapperAdd(xc(argv[0]), xc(argv[1]), xc(argv[2]));
            if (ret != 0) std::printf("add command failed\n");
        }
    } else if (!std::strcmp(command, "del")) {
        if (nbargs != 1) {
            // A result of zero counts as failure just as a negative one does.
            std::printf("del requires 1\n");
        } else if (idmapperRemove(xc(argv[0])) <= 0) {
            std::printf("del command failed\n");
        }
    } else if (!std::strcmp(command, "resolve")) {
        if (nbargs != 2) {
            std::printf("resolve requires 2 arguments\n");
        } else {
            xmlChar *ans = idmapperResolve(xc(argv[0]), xc(argv[1]));
            if (ans == nullptr) {
                std::printf("Resolver failed to find an answer\n");
            } else {
                std::printf("%s\n", reinterpret_cast<const char *>(ans));
                xmlFree(ans);
            }
        }
    } else if (!std::strcmp(command, "dump")) {
        if (nbargs != 0)
            std::printf("dump has no arguments\n");
        else
            idmapperDump(stdout);
    } else if (!std::strcmp(command, "debug")) {
        if (nbargs != 0) {
            std::printf("debug has no arguments\n");
        } else {
            verbose++;
            idmapperSetDebug(verbose);
        }
    } else if (!std::strcmp(command, "quiet")) {
        if (nbargs != 0) {
            std::printf("quiet has no arguments\n");
        } else {
            // The level stops at zero, but it is passed on even when it did not change.
            if (verbose > 0) verbose--;
            idmapperSetDebug(verbose);
        }
    } else if (!std::strcmp(command, "help")) {
        help();
    } else {
        std::printf("Unrecognized command %s\n", command);
        help();
    }
    // Reached after failed and unknown commands too, so a mistyped line does not end the shell.
    return true;
}

}  // namespace

void usershell() {
    char command[kCommandSize];
    char arg[kArgSize];
    char *argv[kMaxArgs];
    char prompt[] = "> ";
    for (;;) {
        char *cmdline = xmlShellReadline(prompt);
        // No line to read ends the shell like an exit word, and there is nothing to free.
        if (cmdline == nullptr) return;
        const char *cur = cmdline;
        while (isBlank(*cur)) cur++;
        // A command word longer than the buffer is cut; its tail is dropped.
        int i = 0;
        while (*cur != 0 && !isBlank(*cur) && !isLineEnd(*cur)) {
            if (i < kCommandSize - 1) command[i++] = *cur;
            cur++;
        }
        command[i] = 0;
        // An empty or blank line just brings the prompt back; its buffer has to be freed here
        // because continue skips the free below.
        if (i == 0) {
            std::free(cmdline);
            continue;
        }
        std::memset(arg, 0, sizeof arg);
        while (isBlank(*cur)) cur++;
        i = 0;
        while (*cur != 0 && !isLineEnd(*cur) && i < kArgSize - 1) arg[i++] = *cur++;
        arg[i] = 0;
        int nbargs = splitArguments(arg, argv);
        bool goOn = runCommand(command, argv, nbargs);
        // command and arg are copies, so the line can go once the command has run. Freeing it
        // before goOn is tested covers the exit path as well.
        std::free(cmdline);
        if (!goOn) return;
    }
}
