// Node registration hooks, the fixed node names and the tree's string and message helpers.
#include "tree/internal.h"

#include "core/error_internal.h"
#include "tree/pool.h"

#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
// These arrays have static storage, so a node may point its name at one but that pointer must not
// reach xmlFree. Both ownName and freeString ask isStaticName before they copy or free a name.
const xmlChar xmlStringText[] = "text";
const xmlChar xmlStringTextNoenc[] = "textnoenc";
const xmlChar xmlStringComment[] = "comment";
}

namespace tessel::tree {
// Null means that no hook is installed. constinit gives both pointers their value before dynamic
// initialisers run.
constinit xmlRegisterNodeFunc registerNodeHook = nullptr;
constinit xmlDeregisterNodeFunc deregisterNodeHook = nullptr;
}  // namespace tessel::tree

// Returns the previous hook so that the caller can put it back later; passing null clears the
// hook.
extern "C" xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func) {
    xmlRegisterNodeFunc old = tessel::tree::registerNodeHook;
    tessel::tree::registerNodeHook = func;
    return old;
}

extern "C" xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func) {
    xmlDeregisterNodeFunc old = tessel::tree::deregisterNodeHook;
    tessel::tree::deregisterNodeHook = func;
    return old;
}

namespace tessel::tree {

// The result is the static name itself, a dictionary string or a heap copy, so release it through
// freeString with the same dictionary. Null comes back both for a null name and for a failed
// allocation.
const xmlChar *ownName(xmlDictPtr dict, const xmlChar *name, int len) noexcept {
    if (name == nullptr) return nullptr;
    if (isStaticName(name)) return name;
    if (dict != nullptr) return xmlDictLookup(dict, name, len);
    return len < 0 ? xmlStrdup(name) : xmlStrndup(name, len);
}

xmlChar *ownText(const xmlChar *text, int len) noexcept {
    if (text == nullptr) return nullptr;
    return len < 0 ? xmlStrdup(text) : xmlStrndup(text, len);
}

void freeString(xmlDictPtr dict, const xmlChar *str) noexcept {
    if (str == nullptr || isStaticName(str)) return;
    if (dict != nullptr && xmlDictOwns(dict, str) == 1) return;
    xmlFree(const_cast<xmlChar *>(str));
}

// True means that content must not go to xmlFree.
bool contentShared(const xmlNode *node) noexcept {
    if (node == nullptr || node->content == nullptr) return false;
    if (textInSlot(node)) return true;
    xmlDictPtr dict = dictOf(node->doc);
    return dict != nullptr && xmlDictOwns(dict, node->content) == 1;
}

void releaseContent(xmlNodePtr node) noexcept {
    if (node == nullptr || node->content == nullptr) return;
    if (!contentShared(node)) xmlFree(node->content);
    node->content = nullptr;
}

// Takes ownership of owned, which must not be the node's current content, since that is released
// first. With a null node, owned stays with the caller.
void replaceContent(xmlNodePtr node, xmlChar *owned) noexcept {
    if (node == nullptr) return;
    releaseContent(node);
    node->content = owned;
}

void reportOutOfMemory(const char *what) noexcept {
    core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_TREE, what);
}

void validityMessage(xmlValidCtxtPtr ctxt, xmlErrorLevel level, int code, const char *fmt, ...) {
    if (ctxt == nullptr) return;
    // Warnings leave the validity result as it was.
    if (level >= XML_ERR_ERROR) ctxt->valid = 0;
    core::ErrorSink sink;
    sink.error = reinterpret_cast<xmlGenericErrorFunc>(ctxt->error);
    sink.warning = reinterpret_cast<xmlGenericErrorFunc>(ctxt->warning);
    sink.data = ctxt->userData;
    sink.ctxt = ctxt;
    va_list ap;
    va_start(ap, fmt);
    core::reportErrorV(sink, XML_FROM_VALID, code, level, nullptr, 0, 0, nullptr,
                       core::ErrorDetails{}, fmt, ap);
    va_end(ap);
}

Hooks &hooks() noexcept {
    static Hooks h;
    return h;
}

}  // namespace tessel::tree
