// save's interface to the modules above: choosing the output converter for an
// encoding name and running a document write through it (the HTML writer
// shares them). The rest of src/save is private to the module.
#ifndef TESSEL_SAVE_INTERNAL_H
#define TESSEL_SAVE_INTERNAL_H

#include "save/encoder.h"

#endif
