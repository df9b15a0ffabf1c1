// tessel reader: attaching a RELAX NG schema (or refusing an XML Schema) as the per-node validator the reader drives.
#include <tessel/error.h>
#include <tessel/relaxng.h>
#include <tessel/xmlreader.h>
#include <tessel/xmlstring.h>

#include <new>

#include "core/alloc.h"
#include "reader_internal.h"

namespace tessel::reader {
namespace {

struct RelaxNGRun {
    xmlRelaxNGPtr schema = nullptr;
    xmlRelaxNGValidCtxtPtr vctxt = nullptr;
    int verdict = -2;  // the end-of-document answer once asked for
};

RelaxNGRun *run(void *data) {
    return static_cast<RelaxNGRun *>(data);
}

// Each step answers 1 when the event fitted the schema.
int rngStart(void *data, xmlNodePtr elem) {
    return xmlRelaxNGValidatePushElement(run(data)->vctxt, elem->doc, elem) == 0 ? 1 : 0;
}

int rngText(void *data, xmlNodePtr text) {
    const xmlChar *c = text->content != nullptr ? text->content : BAD_CAST "";
    return xmlRelaxNGValidatePushCData(run(data)->vctxt, c, xmlStrlen(c)) == 0 ? 1 : 0;
}

int rngEnd(void *data, xmlNodePtr elem) {
    return xmlRelaxNGValidatePopElement(run(data)->vctxt, elem->doc, elem) == 0 ? 1 : 0;
}

int rngValid(void *data) {
    RelaxNGRun *r = run(data);
    if (r->verdict == -2) r->verdict = xmlRelaxNGValidateStreamEnd(r->vctxt);
    return r->verdict == 0 ? 1 : 0;
}

void rngRelease(void *data) {
    RelaxNGRun *r = run(data);
    if (r == nullptr) return;
    xmlRelaxNGFreeValidCtxt(r->vctxt);
    xmlRelaxNGFree(r->schema);
    core::deleteObject(r);
}

}  // namespace
}  // namespace tessel::reader

using namespace tessel;
using namespace tessel::reader;

extern "C" {

int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr reader, const char *rng) {
    if (reader == nullptr || rng == nullptr) return -1;
    if (reader->pos != Position::Start || reader->validator.data != nullptr) return -1;
    xmlRelaxNGParserCtxtPtr pctxt = xmlRelaxNGNewParserCtxt(rng);
    if (pctxt == nullptr) return -1;
    xmlRelaxNGPtr schema = xmlRelaxNGParse(pctxt);
    xmlRelaxNGFreeParserCtxt(pctxt);
    if (schema == nullptr) return -1;
    RelaxNGRun *r = nullptr;
    try {
        r = core::newObject<RelaxNGRun>();
    } catch (const std::bad_alloc &) {
        xmlRelaxNGFree(schema);
        return -1;
    }
    r->schema = schema;
    r->vctxt = xmlRelaxNGNewValidCtxt(schema);
    if (r->vctxt == nullptr) {
        rngRelease(r);
        return -1;
    }
    reader->validator = NodeValidator{r, rngStart, rngText, rngEnd, rngValid, rngRelease};
    return 0;
}

// XML Schema validation while reading needs a validator fed node by node at
// the reader's NodeValidator; none is installed in this build.
int xmlTextReaderSchemaValidate(xmlTextReaderPtr reader, const char *xsd) {
    if (reader == nullptr || xsd == nullptr) return -1;
    (*__xmlGenericError())(*__xmlGenericErrorContext(),
                           "Streaming XML Schema validation is not built in this version\n");
    return -1;
}

}  // extern "C"
