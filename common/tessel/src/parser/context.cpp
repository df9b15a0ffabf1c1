// Parser contexts: creation with the library-wide defaults, option bits,
// reset between documents and release.
#include <tessel/dict.h>
#include <tessel/globals.h>
#include <tessel/sax2.h>
#include <tessel/xmlmemory.h>

#include "core/error_internal.h"
#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

namespace {

// Builds, configures, resets and frees parser contexts. A raw zeroed block gets its own SAX table,
// dictionary and Parser object, and the process-wide defaults are copied in last. A reset goes
// through the same defaults and makes a fresh Parser, so options have to be applied after it, not
// before. Teardown accepts a half-built context, which is how a failed creation is cleaned up.
void applyDefaults(xmlParserCtxtPtr ctxt) {
    ctxt->wellFormed = 1;
    ctxt->valid = 1;
    ctxt->standalone = -1;
    ctxt->keepBlanks = xmlGetKeepBlanksDefault();
    ctxt->replaceEntities = xmlGetSubstituteEntitiesDefault();
    ctxt->loadsubset = *__xmlLoadExtDtdDefaultValue();
    ctxt->validate = *__xmlDoValidityCheckingDefaultValue();
    ctxt->pedantic = xmlGetPedanticDefault();
    ctxt->linenumbers = xmlGetLineNumbersDefault();
    ctxt->recovery = 0;
    ctxt->options = 0;
    ctxt->dictNames = 1;
    ctxt->sax2 = xmlGetSAXDefaultVersion() == 2 ? 1 : 0;
    ctxt->vctxt.valid = 1;
    if (ctxt->sax != nullptr) {
        // Only the library's own handlers are swapped, so a caller's callback stays. The second
        // branch undoes an earlier XML_PARSE_NOBLANKS: after a reset with a keepBlanks default of
        // 1, ignorable whitespace goes to xmlSAX2Characters again.
        if (ctxt->keepBlanks == 0 && ctxt->sax->ignorableWhitespace == xmlSAX2Characters)
            ctxt->sax->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
        else if (ctxt->keepBlanks != 0 &&
                 ctxt->sax->ignorableWhitespace == xmlSAX2IgnorableWhitespace &&
                 ctxt->sax->characters == xmlSAX2Characters)
            ctxt->sax->ignorableWhitespace = xmlSAX2Characters;
    }
}

}  // namespace

// What an element-by-element validation left behind when its parse did not
// reach the end.
void releaseValidation(xmlParserCtxtPtr ctxt) {
    // The hook is optional; with none installed, or with no validation state, this does nothing.
    if (ctxt->vctxt.impl != nullptr && hooks().releaseValidation != nullptr)
        hooks().releaseValidation(&ctxt->vctxt);
}

// On -1 whatever was already attached stays in the context, and the caller must release it, as
// makeContext does with xmlFreeParserCtxt.
int initContext(xmlParserCtxtPtr ctxt, const xmlSAXHandler *sax, void *userData) {
    // Every parse starts here: the plug-ins are in before the first one.
    xmlInitParser();
    // Must come before the first possible failure: teardown tells what exists by testing pointers
    // for null.
    std::memset(ctxt, 0, sizeof(*ctxt));
    ctxt->sax = static_cast<xmlSAXHandlerPtr>(xmlMalloc(sizeof(xmlSAXHandler)));
    if (ctxt->sax == nullptr) return -1;
    std::memset(ctxt->sax, 0, sizeof(xmlSAXHandler));
    if (sax != nullptr) {
        // The context owns a copy, so later handler swaps never reach the caller's table.
        std::memcpy(ctxt->sax, sax, sizeof(xmlSAXHandler));
        // Without the SAX2 mark these three fields are not taken as callbacks, whatever they hold.
        if (sax->initialized != XML_SAX2_MAGIC) {
            ctxt->sax->startElementNs = nullptr;
            ctxt->sax->endElementNs = nullptr;
            ctxt->sax->serror = nullptr;
        }
    } else {
        xmlSAXVersion(ctxt->sax, xmlGetSAXDefaultVersion());
    }
    // With no user data the callbacks receive the context itself.
    ctxt->userData = userData ? userData : ctxt;
    ctxt->dict = xmlDictCreate();
    if (ctxt->dict == nullptr) return -1;
    ctxt->vctxt.userData = ctxt;
    ctxt->vctxt.error = xmlParserValidityError;
    ctxt->vctxt.warning = *__xmlGetWarningsDefaultValue() ? xmlParserValidityWarning : nullptr;
    // An exception becomes -1 here. The Parser is built before applyDefaults runs, so its
    // constructor sees option fields still zero here, and the previous document's values in
    // resetContext.
    try {
        ctxt->impl = core::newObject<Parser>(ctxt);
    } catch (...) {
        return -1;
    }
    applyDefaults(ctxt);
    return 0;
}

xmlParserCtxtPtr makeContext(const xmlSAXHandler *sax, void *userData) {
    // With no context to report through, the generic channel hears why:
    // every reader that makes its own context fails with a reason then.
    auto ctxt = static_cast<xmlParserCtxtPtr>(xmlMalloc(sizeof(xmlParserCtxt)));
    if (ctxt == nullptr) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_PARSER, "creating a parser context");
        return nullptr;
    }
    if (initContext(ctxt, sax, userData) < 0) {
        xmlFreeParserCtxt(ctxt);
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_PARSER, "creating a parser context");
        return nullptr;
    }
    return ctxt;
}

// Keeps the SAX table, user data, directory and the allocated stack arrays. May throw when the new
// Parser or dictionary cannot be made; xmlCtxtReset catches that.
void resetContext(xmlParserCtxtPtr ctxt) {
    clearInputs(ctxt);
    // A tree still attached is destroyed, so a caller who wants it must detach it from myDoc
    // first.
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    ctxt->node = nullptr;
    ctxt->nodeNr = 0;
    ctxt->nameNr = 0;
    ctxt->name = nullptr;
    ctxt->spaceNr = 0;
    ctxt->version = nullptr;
    ctxt->encoding = nullptr;
    ctxt->errNo = 0;
    ctxt->hasExternalSubset = 0;
    ctxt->hasPErefs = 0;
    ctxt->external = 0;
    ctxt->instate = XML_PARSER_START;
    ctxt->token = 0;
    ctxt->nbChars = 0;
    ctxt->checkIndex = 0;
    ctxt->disableSAX = 0;
    ctxt->inSubset = 0;
    ctxt->intSubName = nullptr;
    if (ctxt->extSubURI) xmlFree(ctxt->extSubURI);
    if (ctxt->extSubSystem) xmlFree(ctxt->extSubSystem);
    ctxt->extSubURI = nullptr;
    ctxt->extSubSystem = nullptr;
    ctxt->depth = 0;
    ctxt->nodelen = 0;
    ctxt->nodemem = 0;
    ctxt->progressive = 0;
    ctxt->nbentities = 0;
    ctxt->sizeentities = 0;
    ctxt->sizeentcopy = 0;
    ctxt->input_id = 0;
    xmlResetError(&ctxt->lastError);
    ctxt->vctxt.valid = 1;
    ctxt->vctxt.nodeNr = 0;
    ctxt->vctxt.node = nullptr;
    releaseValidation(ctxt);
    if (ctxt->impl != nullptr) tessel::core::deleteObject(parserOf(ctxt));
    // Cleared before the allocation: if that throws, a later free must not delete the old Parser
    // again.
    ctxt->impl = nullptr;
    ctxt->impl = core::newObject<Parser>(ctxt);
    // A new dictionary: the previous document may keep the old one.
    if (ctxt->dict != nullptr && xmlDictSize(ctxt->dict) > 0) {
        // Created before the old one is released, so a failure leaves the context with a usable
        // dictionary.
        xmlDictPtr d = xmlDictCreate();
        if (d == nullptr) throw std::bad_alloc();
        xmlDictFree(ctxt->dict);
        ctxt->dict = d;
    }
    applyDefaults(ctxt);
}

}  // namespace tessel::parser

using namespace tessel::parser;

extern "C" {

xmlParserCtxtPtr xmlNewParserCtxt(void) {
    return makeContext(nullptr, nullptr);
}

xmlParserCtxtPtr xmlNewSAXParserCtxt(const xmlSAXHandler *sax, void *userData) {
    return makeContext(sax, userData);
}

// Does not free myDoc: the tree outlives the context and is the caller's to release.
void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    clearInputs(ctxt);
    xmlFree(ctxt->inputTab);
    xmlFree(ctxt->nodeTab);
    xmlFree(ctxt->nameTab);
    xmlFree(ctxt->spaceTab);
    xmlFree(ctxt->atts);
    if (ctxt->extSubURI) xmlFree(ctxt->extSubURI);
    if (ctxt->extSubSystem) xmlFree(ctxt->extSubSystem);
    if (ctxt->sax != nullptr) xmlFree(ctxt->sax);
    releaseValidation(ctxt);
    if (ctxt->impl != nullptr) tessel::core::deleteObject(parserOf(ctxt));
    xmlResetError(&ctxt->lastError);
    if (ctxt->dict != nullptr) xmlDictFree(ctxt->dict);
    if (ctxt->directory != nullptr) xmlFree(ctxt->directory);
    xmlFree(ctxt);
}

void xmlCtxtReset(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    try {
        resetContext(ctxt);
    } catch (...) {
        // Nothing is returned to the caller; a failed reset shows only as an error on the context.
        reportOutOfMemory(ctxt);
    }
}

// Options add up over calls: a bit left out does not switch off what an earlier call set. Returns
// the bits not recognised, so 0 means all were, and -1 means a null context.
int xmlCtxtUseOptions(xmlParserCtxtPtr ctxt, int options) {
    if (ctxt == nullptr) return -1;
    Parser *ps = parserOf(ctxt);
    int known = 0;
    // Records the bit as known even when it is not set, which is why some calls below ignore the
    // result. With known 0111 and options 1010, 0010 is stored and 1000 returned.
    auto on = [&](int bit) {
        known |= bit;
        return (options & bit) != 0;
    };
    if (on(XML_PARSE_RECOVER)) ctxt->recovery = 1;
    if (on(XML_PARSE_NOENT)) ctxt->replaceEntities = 1;
    if (on(XML_PARSE_DTDLOAD)) ctxt->loadsubset |= kLoadExternalSubset;
    if (on(XML_PARSE_DTDATTR)) ctxt->loadsubset |= kLoadCompleteAttrs;
    if (on(XML_PARSE_DTDVALID)) ctxt->validate = 1;
    on(XML_PARSE_NOERROR);
    if (on(XML_PARSE_NOWARNING)) ctxt->vctxt.warning = nullptr;
    if (on(XML_PARSE_PEDANTIC)) ctxt->pedantic = 1;
    if (on(XML_PARSE_NOBLANKS)) {
        ctxt->keepBlanks = 0;
        if (ctxt->sax && ctxt->sax->ignorableWhitespace == xmlSAX2Characters)
            ctxt->sax->ignorableWhitespace = xmlSAX2IgnorableWhitespace;
    }
    if (on(XML_PARSE_SAX1)) ctxt->sax2 = 0;
    on(XML_PARSE_XINCLUDE);
    on(XML_PARSE_NONET);
    if (on(XML_PARSE_NODICT)) ctxt->dictNames = 0;
    on(XML_PARSE_NSCLEAN);
    on(XML_PARSE_NOCDATA);
    on(XML_PARSE_NOXINCNODE);
    on(XML_PARSE_COMPACT);
    if (on(XML_PARSE_OLD10) && ps) ps->old10 = true;
    on(XML_PARSE_NOBASEFIX);
    // These limits live in the Parser, and the dictionary's in the dictionary, where 0 means
    // unlimited. A reset replaces the Parser, so the raised limits go with it.
    if (on(XML_PARSE_HUGE) && ps) {
        ps->maxDepth = tessel::parser::limits::kMaxDepthHuge;
        ps->maxEntityDepth = tessel::parser::limits::kMaxEntityDepthHuge;
        ps->maxName = tessel::parser::limits::kMaxNameLengthHuge;
        ps->maxText = tessel::parser::limits::kMaxTextLengthHuge;
        if (ctxt->dict) xmlDictSetLimit(ctxt->dict, 0);
    }
    on(XML_PARSE_OLDSAX);
    on(XML_PARSE_IGNORE_ENC);
    on(XML_PARSE_BIG_LINES);
    ctxt->options |= options & known;
    // Happens on every call, even with options 0, and overrides the global default.
    ctxt->linenumbers = 1;
    return options & ~known;
}

// Only sets flags, so a callback can call it in mid-parse. With halted set, run() leaves its loop
// and pushStep() goes straight to finish(), which then reports no premature end. wellFormed is not
// changed here; errNo records the stop.
void xmlStopParser(xmlParserCtxtPtr ctxt) {
    if (ctxt == nullptr) return;
    ctxt->disableSAX = 2;
    ctxt->errNo = XML_ERR_USER_STOP;
    Parser *ps = parserOf(ctxt);
    if (ps) ps->halted = true;
}
}
