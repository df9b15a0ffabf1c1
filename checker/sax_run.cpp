// docprobe: the SAX-only run of --sax, which parses a document without
// building a tree.
#include "docprobe.h"

// The SAX trace handler tables and the run through them (with streaming XML
// Schema validation) are still to come; a document under --sax is counted as
// processed and otherwise left alone.
void testSAX(const char *filename) {
    (void)filename;
}
