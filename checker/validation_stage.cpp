// docprobe: the validation stage, which checks a written tree against DTDs and frees it.
#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/valid.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "docprobe.h"

namespace {

// The validator's messages are printed as they come, on the stream that is
// its user data; no HTML formatting, whatever --htmlout says.
void printValidityMessage(void *stream, const char *msg, ...) __attribute__((format(printf, 2, 3)));
void printValidityMessage(void *stream, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    std::vfprintf(static_cast<FILE *>(stream), msg, ap);
    va_end(ap);
}

// A validation context that cannot be made ends the run: without one no
// later document could be validated either.
xmlValidCtxtPtr newValidCtxtOrExit() {
    xmlValidCtxtPtr cvp = xmlNewValidCtxt();
    if (cvp == nullptr) {
        sendGeneric("Couldn't allocate validation context\n");
        std::exit(-1);
    }
    return cvp;
}

void reportToStderr(xmlValidCtxtPtr cvp) {
    cvp->userData = stderr;
    cvp->error = printValidityMessage;
    cvp->warning = printValidityMessage;
}

// The generated document has no name of its own.
const char *documentName(const char *filename) {
    return filename != nullptr ? filename : "(null)";
}

// The DTD is parsed afresh for every document, so nothing of one
// document's validation can leak into the next.
void validateAgainstNamedDtd(const char *filename, xmlDocPtr doc) {
    const char *identifier = dtdvalid != nullptr ? dtdvalid : dtdvalidfpi;
    if (stageTimed()) startTimer();
    xmlDtdPtr dtd = nullptr;
    if (dtdvalid != nullptr) {
        dtd = xmlParseDTD(nullptr, BAD_CAST dtdvalid);
    } else {
        dtd = xmlParseDTD(BAD_CAST dtdvalidfpi, nullptr);
    }
    if (stageTimed()) endTimer("Parsing DTD");
    if (dtd == nullptr) {
        sendGeneric("Could not parse DTD %s\n", identifier);
        progresult = DOCPROBE_ERR_DTD;
        return;
    }
    xmlValidCtxtPtr cvp = newValidCtxtOrExit();
    reportToStderr(cvp);
    if (stageTimed()) startTimer();
    if (xmlValidateDtd(cvp, doc, dtd) == 0) {
        sendGeneric("Document %s does not validate against %s\n", documentName(filename),
                    identifier);
        progresult = DOCPROBE_ERR_VALID;
    }
    if (stageTimed()) endTimer("Validating against DTD");
    xmlFreeValidCtxt(cvp);
    xmlFreeDtd(dtd);
}

void validateAgainstOwnDtd(const char *filename, xmlDocPtr doc) {
    xmlValidCtxtPtr cvp = newValidCtxtOrExit();
    if (stageTimed()) startTimer();
    reportToStderr(cvp);
    if (xmlValidateDocument(cvp, doc) == 0) {
        sendGeneric("Document %s does not validate\n", documentName(filename));
        progresult = DOCPROBE_ERR_VALID;
    }
    if (stageTimed()) endTimer("Validating");
    xmlFreeValidCtxt(cvp);
}

}  // namespace

void validationStage(const char *filename, xmlDocPtr doc) {
    if (dtdvalid != nullptr || dtdvalidfpi != nullptr) {
        validateAgainstNamedDtd(filename, doc);
    } else if (postvalid) {
        validateAgainstOwnDtd(filename, doc);
    }

    // Schematron, then RELAX NG or XML Schema, join here with the
    // schematron, relaxng and schemas modules; the driver compiles no schema
    // until then, so there is nothing to validate against.

    if (debugent && !html) xmlDebugDumpEntities(stderr, doc);

    if (stageTimed()) startTimer();
    xmlFreeDoc(doc);
    if (stageTimed()) endTimer("Freeing");
}
