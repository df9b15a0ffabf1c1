// docprobe: the streaming reader run of --stream, which reads a document node
// by node.
#include "docprobe.h"

// The run needs the reader and pattern modules; until they land a document
// under --stream is counted as processed and otherwise left alone.
void streamFile(const char *filename) {
    (void)filename;
}
