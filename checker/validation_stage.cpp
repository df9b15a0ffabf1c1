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

// A validation context that cannot be made ends the run: without one no
// later document could be validated either.
xmlValidCtxtPtr newValidCtxtOrExit() {
    xmlValidCtxtPtr cvp = xmlNewValidCtxt();
    if (cvp == nullptr) {
        sendGeneric("Couldn't allocate validation context\n");
        // Callers rely on never getting null back. The document and a DTD already parsed are not
        // freed on this path; the end of the process reclaims them.
        std::exit(-1);
    }
    return cvp;
}

// printToStream casts its first argument to FILE *, so userData and the two callbacks must be set
// together.
void reportToStderr(xmlValidCtxtPtr cvp) {
    cvp->userData = stderr;
    cvp->error = printToStream;
    cvp->warning = printToStream;
}

// The generated document has no name of its own.
const char *documentName(const char *filename) {
    return filename != nullptr ? filename : "(null)";
}

// The DTD is parsed afresh for every document, so nothing of one
// document's validation can leak into the next.
void validateAgainstNamedDtd(const char *filename, xmlDocPtr doc) {
    // When both options are given the URL wins. This choice must match the branch below so that
    // the messages name the DTD that was really asked for.
    const char *identifier = dtdvalid != nullptr ? dtdvalid : dtdvalidfpi;
    if (stageTimed()) startTimer();
    xmlDtdPtr dtd = nullptr;
    if (dtdvalid != nullptr) {
        // The two calls differ in the argument they fill: a public identifier goes first, a system
        // identifier or URL second.
        dtd = xmlParseDTD(nullptr, BAD_CAST dtdvalid);
    } else {
        dtd = xmlParseDTD(BAD_CAST dtdvalidfpi, nullptr);
    }
    // Stopped before the null test so that a failed parse also closes its timer.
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
        // progresult is set only on failure, so a document that passes leaves an earlier error
        // code in place.
        progresult = DOCPROBE_ERR_VALID;
    }
    if (stageTimed()) endTimer("Validating against DTD");
    xmlFreeValidCtxt(cvp);
    // The DTD was parsed apart from the document, so it is released here, after the context that
    // used it, and not by the later xmlFreeDoc.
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

// The result of every schema language is told the same way.
void reportSchemaResult(const char *filename, int ret) {
    // Zero means valid, a positive value invalid, and a negative one a failure of the validator,
    // including the -1 the callers pass when no context could be made. The last two set the same
    // code, so only the message tells them apart.
    if (ret == 0) {
        std::fprintf(stderr, "%s validates\n", documentName(filename));
    } else if (ret > 0) {
        std::fprintf(stderr, "%s fails to validate\n", documentName(filename));
        progresult = DOCPROBE_ERR_VALID;
    } else {
        std::fprintf(stderr, "%s validation generated an internal error\n",
                     documentName(filename));
        progresult = DOCPROBE_ERR_VALID;
    }
}

void validateSchematron(const char *filename, xmlDocPtr doc) {
    if (stageTimed()) startTimer();
    int flag = debug ? XML_SCHEMATRON_OUT_XML : XML_SCHEMATRON_OUT_TEXT;
    // Quiet is a bit added to either format: with noout set and debug clear, flag is
    // XML_SCHEMATRON_OUT_TEXT | XML_SCHEMATRON_OUT_QUIET.
    if (noout) flag |= XML_SCHEMATRON_OUT_QUIET;
    xmlSchematronValidCtxtPtr ctxt = xmlSchematronNewValidCtxt(wxschematron, flag);
    int ret = ctxt != nullptr ? xmlSchematronValidateDoc(ctxt, doc) : -1;
    reportSchemaResult(filename, ret);
    xmlSchematronFreeValidCtxt(ctxt);
    if (stageTimed()) endTimer("Validating");
}

void validateRelaxNG(const char *filename, xmlDocPtr doc) {
    if (stageTimed()) startTimer();
    xmlRelaxNGValidCtxtPtr ctxt = xmlRelaxNGNewValidCtxt(relaxngschemas);
    int ret = -1;
    if (ctxt != nullptr) {
        xmlRelaxNGSetValidErrors(ctxt, printToStream, printToStream, stderr);
        ret = xmlRelaxNGValidateDoc(ctxt, doc);
    }
    reportSchemaResult(filename, ret);
    xmlRelaxNGFreeValidCtxt(ctxt);
    if (stageTimed()) endTimer("Validating");
}

void validateXmlSchema(const char *filename, xmlDocPtr doc) {
    if (stageTimed()) startTimer();
    xmlSchemaValidCtxtPtr ctxt = xmlSchemaNewValidCtxt(wxschemas);
    int ret = -1;
    if (ctxt != nullptr) {
        xmlSchemaSetValidErrors(ctxt, printToStream, printToStream, stderr);
        ret = xmlSchemaValidateDoc(ctxt, doc);
    }
    reportSchemaResult(filename, ret);
    xmlSchemaFreeValidCtxt(ctxt);
    if (stageTimed()) endTimer("Validating");
}

}  // namespace

// Serves as the error and warning callback, with the stream as user data. It adds no newline, so a
// message must bring its own.
void printToStream(void *stream, const char *msg, ...) {
    va_list ap;
    va_start(ap, msg);
    std::vfprintf(static_cast<FILE *>(stream), msg, ap);
    va_end(ap);
}

// Takes over doc, which is freed at the end whatever the checks found, so the caller must not use
// it afterwards. A failed check does not stop the next, and the last failure decides progresult:
// an unparsable DTD followed by a schema mismatch ends as DOCPROBE_ERR_VALID.
void validationStage(const char *filename, xmlDocPtr doc) {
    if (dtdvalid != nullptr || dtdvalidfpi != nullptr) {
        validateAgainstNamedDtd(filename, doc);
    } else if (postvalid) {
        validateAgainstOwnDtd(filename, doc);
    }

    if (wxschematron != nullptr) validateSchematron(filename, doc);
    // RELAX NG shuts out XML Schema when both are loaded, while Schematron runs in addition to
    // either.
    if (relaxngschemas != nullptr) {
        validateRelaxNG(filename, doc);
    } else if (wxschemas != nullptr) {
        validateXmlSchema(filename, doc);
    }

    if (debugent && !html) xmlDebugDumpEntities(stderr, doc);

    if (stageTimed()) startTimer();
    xmlFreeDoc(doc);
    if (stageTimed()) endTimer("Freeing");
}
