// io's interface to the modules above: RFC 3986 parsing and resolution of
// references (entity, schema and catalog loading resolve through it, so every
// module resolves the same way) and copying built text out into blocks the
// caller frees with xmlFree, and telling local names from network addresses.
// The rest of src/io is private to the module.
#ifndef TESSEL_IO_INTERNAL_H
#define TESSEL_IO_INTERNAL_H

#include "io/local_names.h"
#include "io/text_out.h"
#include "io/uri_parse.h"
#include "io/uri_resolve.h"

#endif
