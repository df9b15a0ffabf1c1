// idmapper: the catalog settings shared by the command line, the batch
// operations and the interactive shell.
#ifndef IDMAPPER_IDMAPPER_H
#define IDMAPPER_IDMAPPER_H

extern int shell;
extern int sgml;
extern int noout;
extern int create;
extern int add;
extern int del;
extern int convert;
extern int no_super_update;
extern int verbose;
extern char *filename;

// Prints the usage text on standard output.
void usage(const char *name);
// The interactive shell over the default catalog.
void usershell();
// The SGML super catalog: "/etc/sgml/catalog", unless the test hook
// IDMAPPER_SUPER_CATALOG names another file (used by the test suite only).
const char *superCatalogPath();

#endif
