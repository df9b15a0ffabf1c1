// tessel: human-readable dumps of trees, DTDs and entity tables for debugging.
#ifndef TESSEL_DEBUG_H
#define TESSEL_DEBUG_H

#include <stdio.h>
#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/tree.h>
#include <tessel/xmlstring.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every dump writes to output (null: standard output), one line per node or
// property, indented two spaces per depth level. The format is described in
// the library's README.

// The document: its properties, then every node of the tree.
void xmlDebugDumpDocument(FILE *output, xmlDocPtr doc);
// The document's properties only (no tree).
void xmlDebugDumpDocumentHead(FILE *output, xmlDocPtr doc);
// A node with its attributes and subtree, starting at depth.
void xmlDebugDumpNode(FILE *output, xmlNodePtr node, int depth);
// A node and its following siblings, each with its subtree.
void xmlDebugDumpNodeList(FILE *output, xmlNodePtr node, int depth);
// A node with its attributes but without its children.
void xmlDebugDumpOneNode(FILE *output, xmlNodePtr node, int depth);
// An attribute with its value nodes; a list of attributes.
void xmlDebugDumpAttr(FILE *output, xmlAttrPtr attr, int depth);
// Every attribute from attr on, each as xmlDebugDumpAttr writes it.
void xmlDebugDumpAttrList(FILE *output, xmlAttrPtr attr, int depth);
// A DTD node with its declarations.
void xmlDebugDumpDTD(FILE *output, xmlDtdPtr dtd);
// The general and parameter entities of the internal and external subsets.
void xmlDebugDumpEntities(FILE *output, xmlDocPtr doc);
// Reads one command line for the shell, showing prompt; returns a string
// the shell frees with the system's free, or null at the end of input.
typedef char *(*xmlShellReadlineFunc)(char *prompt);
// The interactive navigating shell over doc (filename names it, may be null):
// reads commands through input until "exit", "quit" or the end of input,
// writing answers to output (null: standard output).
void xmlShell(xmlDocPtr doc, const char *filename, xmlShellReadlineFunc input, FILE *output);

// At most 40 characters of str on one line, white space shown as spaces
// and "..." when cut; "(NULL)" for null.
void xmlDebugDumpString(FILE *output, const xmlChar *str);

#ifdef __cplusplus
}
#endif
#endif
