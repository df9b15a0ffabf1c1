// Node registration hooks, the fixed node names and the tree's string and message helpers.
#include "tree/internal.h"

#include <tessel/dict.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
const xmlChar xmlStringText[] = "text";
const xmlChar xmlStringTextNoenc[] = "textnoenc";
const xmlChar xmlStringComment[] = "comment";
}

namespace {

xmlRegisterNodeFunc registerHook = nullptr;
xmlDeregisterNodeFunc deregisterHook = nullptr;

}  // namespace

extern "C" xmlRegisterNodeFunc xmlRegisterNodeDefault(xmlRegisterNodeFunc func) {
    xmlRegisterNodeFunc old = registerHook;
    registerHook = func;
    return old;
}

extern "C" xmlDeregisterNodeFunc xmlDeregisterNodeDefault(xmlDeregisterNodeFunc func) {
    xmlDeregisterNodeFunc old = deregisterHook;
    deregisterHook = func;
    return old;
}

namespace tessel::tree {

void registerNode(void *node) noexcept {
    if (registerHook != nullptr && node != nullptr) registerHook(static_cast<xmlNodePtr>(node));
}

void deregisterNode(void *node) noexcept {
    if (deregisterHook != nullptr && node != nullptr) deregisterHook(static_cast<xmlNodePtr>(node));
}

bool isStaticName(const xmlChar *name) noexcept {
    return name == xmlStringText || name == xmlStringTextNoenc || name == xmlStringComment;
}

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

void reportOutOfMemory(const char *what) noexcept {
    xmlGenericErrorFunc *fn = __xmlGenericError();
    if (fn == nullptr || *fn == nullptr) return;
    (*fn)(*__xmlGenericErrorContext(), "tree error : out of memory (%s)\n",
          what != nullptr ? what : "tree");
}

void validityMessage(xmlValidCtxtPtr ctxt, xmlErrorLevel level, int code, const char *fmt, ...) {
    if (ctxt == nullptr) return;
    (void)code;
    if (level >= XML_ERR_ERROR) ctxt->valid = 0;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    xmlValidityErrorFunc fn = level == XML_ERR_WARNING ? ctxt->warning : ctxt->error;
    if (fn != nullptr) {
        fn(ctxt->userData, "%s", text);
        return;
    }
    xmlGenericErrorFunc *gen = __xmlGenericError();
    if (gen == nullptr || *gen == nullptr) return;
    (*gen)(*__xmlGenericErrorContext(), "%s", text);
}

Hooks &hooks() noexcept {
    static Hooks h;
    return h;
}

}  // namespace tessel::tree
