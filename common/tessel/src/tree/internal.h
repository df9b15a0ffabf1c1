// Tree module internals shared by its files and by later modules (validator, serialiser).
#ifndef TESSEL_SRC_TREE_INTERNAL_H
#define TESSEL_SRC_TREE_INTERNAL_H

#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/error.h>
#include <tessel/tree.h>

#include <cstddef>
#include <unordered_map>

#include "core/alloc.h"

namespace tessel::tree {

// Appends s with &, <, > and CR (and " when quotes is set) written as
// references: the string form of text that keeps its entity references.
void appendEscapedText(core::XString &out, const xmlChar *s, bool quotes);

// ---- declarations -------------------------------------------------------

// The last attribute declaration hung on each element declaration, kept by
// a caller that adds many (a parse), so that each append costs the same
// however many the element already has.
using AttributeTails =
    std::unordered_map<xmlElementPtr, xmlAttributePtr, std::hash<xmlElementPtr>,
                       std::equal_to<xmlElementPtr>,
                       core::Allocator<std::pair<const xmlElementPtr, xmlAttributePtr>>>;
// For tests: the list steps taken appending attribute declarations so far
// on this thread, to check that long lists cost linear work.
unsigned long long declarationSteps();
// xmlAddAttributeDecl with tails (may be null); the declarations the tails
// name must not be unhung or freed behind its back.
xmlAttributePtr addAttributeDecl(xmlValidCtxtPtr ctxt, xmlDtdPtr dtd, const xmlChar *elem,
                                 const xmlChar *name, const xmlChar *ns, xmlAttributeType type,
                                 xmlAttributeDefault def, const xmlChar *defaultValue,
                                 xmlEnumerationPtr tree, AttributeTails *tails);

// ---- registration hooks -------------------------------------------------

// The installed hooks (null: none). Read inline: every node created or
// freed checks them.
extern xmlRegisterNodeFunc registerNodeHook;
extern xmlDeregisterNodeFunc deregisterNodeHook;

// Calls the installed registration hook, if any, on a node that is complete.
inline void registerNode(void *node) noexcept {
    if (registerNodeHook != nullptr && node != nullptr)
        registerNodeHook(static_cast<xmlNodePtr>(node));
}
// Calls the installed deregistration hook, if any, on a node about to be freed.
inline void deregisterNode(void *node) noexcept {
    if (deregisterNodeHook != nullptr && node != nullptr)
        deregisterNodeHook(static_cast<xmlNodePtr>(node));
}

// ---- strings ------------------------------------------------------------

inline xmlDictPtr dictOf(const xmlDoc *doc) noexcept {
    return doc != nullptr ? doc->dict : nullptr;
}

// A name owned by the tree: interned when dict is set, a private copy
// otherwise. Null on failure (or null input). len < 0: up to the NUL.
const xmlChar *ownName(xmlDictPtr dict, const xmlChar *name, int len = -1) noexcept;
// A copy of content the node will own (never interned): null on failure or null input.
xmlChar *ownText(const xmlChar *text, int len = -1) noexcept;
// Frees a string held by a structure unless the dictionary owns it or it is
// one of the fixed node names.
void freeString(xmlDictPtr dict, const xmlChar *str) noexcept;
// True for the fixed names of text, unescaped text and comment nodes.
inline bool isStaticName(const xmlChar *name) noexcept {
    return name == xmlStringText || name == xmlStringTextNoenc || name == xmlStringComment;
}

// ---- node content -----------------------------------------------------------
//
// A node's content is either a string of its own (xmlMalloc), text kept in
// the node's own piece of pool memory, or a string interned in the
// document's dictionary. Only the first may be freed or reallocated; every
// place that drops or replaces node->content goes through these.

// True when node->content is not the node's own heap string.
bool contentShared(const xmlNode *node) noexcept;
// Frees node->content when the node owns it, and clears the field.
void releaseContent(xmlNodePtr node) noexcept;
// Drops the node's content and gives it owned (a heap string or null).
void replaceContent(xmlNodePtr node, xmlChar *owned) noexcept;

// ---- diagnostics ----------------------------------------------------------

// Records an allocation failure of the tree module.
void reportOutOfMemory(const char *what) noexcept;
// A validity message through ctxt (its error/warning function with userData,
// or the generic channel when that function is null). Nothing when ctxt is
// null. Errors clear ctxt->valid.
void validityMessage(xmlValidCtxtPtr ctxt, xmlErrorLevel level, int code, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// ---- freeing --------------------------------------------------------------

// Frees node and everything below it (iteratively), whatever its type. The
// caller has unlinked it or is freeing its container.
void freeSubtree(xmlNodePtr node) noexcept;
// Frees a sibling list and everything below it.
void freeList(xmlNodePtr first) noexcept;
// Frees a DTD without touching the document's pointers or lists.
void freeDtdNode(xmlDtdPtr dtd) noexcept;
// Frees one attribute (and its value nodes).
void freeAttr(xmlAttrPtr attr) noexcept;
void freeEntityDecl(xmlEntityPtr ent) noexcept;
void freeElementDecl(xmlElementPtr elem) noexcept;
void freeAttributeDecl(xmlAttributePtr attr) noexcept;
void freeIdTable(xmlDocPtr doc) noexcept;
void freeRefTable(xmlDocPtr doc) noexcept;
// Drops the reference records of an IDREF/IDREFS attribute whose value is
// about to change (they are found by the value's tokens).
void forgetRefs(xmlAttrPtr attr) noexcept;

// Removes a declaration from its DTD's tables (used when a declaration node is unlinked).
void dropDeclFromTables(xmlNodePtr decl) noexcept;

// ---- namespaces -------------------------------------------------------------

// A namespace record not attached anywhere (no checks on the names).
xmlNsPtr newNsRaw(const xmlChar *href, const xmlChar *prefix) noexcept;
// The xml namespace of doc (kept on doc->oldNs, made on first use), or the
// static one for nodes without a document. Null only when out of memory.
xmlNsPtr xmlNamespaceOf(xmlDocPtr doc) noexcept;
bool isStaticNs(const xmlNs *ns) noexcept;
// Declares on tree a namespace named like ns, with ns's prefix or a fresh one.
xmlNsPtr declareReconciled(xmlDocPtr doc, xmlNodePtr tree, const xmlNs *ns) noexcept;

// ---- DTD construction ---------------------------------------------------------

// A registered DTD node of doc, linked nowhere.
xmlDtdPtr newDtdNode(xmlDocPtr doc, const xmlChar *name, const xmlChar *ExternalID,
                     const xmlChar *SystemID) noexcept;
// The table in slot, created (keys interned in dict) when absent; null when out of memory.
xmlHashTablePtr ensureTable(void *&slot, xmlDictPtr dict) noexcept;

// ---- building ----------------------------------------------------------------

// An attribute of doc without a value, named by a string that doc's
// dictionary holds (taken as it is, no lookup); registered, linked nowhere.
// Null when out of memory.
xmlAttrPtr newAttrInterned(xmlDocPtr doc, const xmlChar *name) noexcept;
// An attribute of doc whose value is one text node holding len bytes of
// value, both carved as one piece of the document's memory; the name is
// taken as it is when interned (doc's dictionary holds it), else interned or
// copied. Both registered, linked nowhere. Null when out of memory.
xmlAttrPtr newAttrWithText(xmlDocPtr doc, const xmlChar *name, bool interned, const xmlChar *value,
                           int len) noexcept;

// ---- linking ---------------------------------------------------------------

// Appends child to parent's children without merging text; sets parent.
void appendChildRaw(xmlNodePtr parent, xmlNodePtr child) noexcept;

// ---- copying ---------------------------------------------------------------

// ---- entities ---------------------------------------------------------------

// True when the entity is one of the static predefined five.
bool isPredefinedEntity(const xmlEntity *ent) noexcept;

// ---- hooks for later modules -----------------------------------------------

struct Hooks {
    // Frees an element declaration's compiled content model (contModel),
    // installed by whichever module compiles them.
    void (*freeContentModel)(void *model) = nullptr;
};
Hooks &hooks() noexcept;

}  // namespace tessel::tree

// The node pool and the builders' inline constructors, for the tree
// builders of the parser, the HTML parser and the reader.
#include "tree/fast_build.h"
#include "tree/pool.h"

#endif
