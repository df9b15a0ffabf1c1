// idmapper's usage text.
#include <cstdio>

#include "idmapper.h"

// Prints the command-line help on standard output in two parts, the first taking name for the
// program's place in the usage line. It returns normally and sets no status, leaving both to the
// caller. The text is fixed, so a changed option must be edited here too.
void usage(const char *name) {
    std::printf(
        "Usage : %s [options] catalogfile entities...\n"
        "\tParse the catalog file and query it for the entities\n"
        "\t--sgml : handle SGML Super catalogs for --add and --del\n"
        "\t--shell : run a shell allowing interactive queries\n"
        "\t--create : create a new catalog\n"
        "\t--add 'type' 'orig' 'replace' : add an XML entry\n"
        "\t--add 'entry' : add an SGML entry\n",
        name);
    std::printf(
        "\t--del 'values' : remove values\n"
        "\t--noout: avoid dumping the result on stdout\n"
        "\t         used with --add or --del, it saves the catalog changes\n"
        "\t         and with --sgml it automatically updates the super catalog\n"
        "\t--no-super-update: do not update the SGML super catalog\n"
        "\t-v --verbose : provide debug informations\n");
}
