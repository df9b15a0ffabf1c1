// tessel reader: attaching a RELAX NG schema or an XML Schema as the per-node validator the reader
// drives.
#include <tessel/error.h>
#include <tessel/relaxng.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlreader.h>
#include <tessel/xmlschemas.h>
#include <tessel/xmlstring.h>

#include <new>

#include "core/alloc.h"
#include "reader_internal.h"

namespace tessel::reader {
namespace {

// Compiles a RELAX NG grammar or an XML Schema and hangs it on the reader as a data pointer with
// callbacks for element starts, text, element ends, the verdict and release. Each attached run
// owns its compiled schema and validation context until the release callback frees both. Attaching
// has to come before the first read, and a reader takes one validator. The verdict is found by
// ending the stream once and remembering the answer.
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
    // -2 means the verdict was not asked for yet. The first query ends the stream, and later ones
    // reuse the stored answer instead of ending it again.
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

struct SchemaRun {
    xmlSchemaPtr schema = nullptr;
    xmlSchemaValidCtxtPtr vctxt = nullptr;
    // Set once the document start was pushed, so that xsdValid can tell a document in which no
    // element came from one that was validated.
    bool started = false;
    int verdict = -2;
};

SchemaRun *srun(void *data) {
    return static_cast<SchemaRun *>(data);
}

// The start tag as the push interface takes it: the declarations made on
// the element, then its attributes with their values as text.
int xsdStart(void *data, xmlNodePtr elem) {
    SchemaRun *r = srun(data);
    if (!r->started) {
        if (xmlSchemaPushStartDocument(r->vctxt) < 0) return 0;
        r->started = true;
    }
    try {
        core::Vector<const xmlChar *> ns;
        // Only declarations made on this element are listed, as prefix and URI pairs. Two
        // declarations give four entries, so the count passed below is 4 / 2 = 2.
        for (const xmlNs *d = elem->nsDef; d != nullptr; d = d->next) {
            ns.push_back(d->prefix);
            ns.push_back(d->href);
        }
        core::Vector<const xmlChar *> attrs;
        // attrs holds bare pointers into these strings, so values has to live until the push
        // returns. Each attribute adds three entries to attrs: name, namespace URI or null, and
        // value.
        core::Vector<core::Owned<xmlChar>> values;
        for (xmlAttrPtr a = elem->properties; a != nullptr; a = a->next) {
            values.emplace_back(xmlNodeListGetString(elem->doc, a->children, 1));
            attrs.push_back(a->name);
            attrs.push_back(a->ns != nullptr ? a->ns->href : nullptr);
            attrs.push_back(values.back() ? values.back().get() : BAD_CAST "");
        }
        int ret =
            xmlSchemaPushStartElement(r->vctxt, elem->name, elem->ns ? elem->ns->href : nullptr,
                                      static_cast<int>(ns.size() / 2), ns.data(),
                                      static_cast<int>(attrs.size() / 3), attrs.data(), elem->line);
        return ret >= 0 ? 1 : 0;
    } catch (const std::bad_alloc &) {
        // Running out of memory counts as a failed step, and no exception leaves through the C
        // callback.
        return 0;
    }
}

int xsdText(void *data, xmlNodePtr text) {
    const xmlChar *c = text->content != nullptr ? text->content : BAD_CAST "";
    return xmlSchemaPushText(srun(data)->vctxt, c, xmlStrlen(c)) >= 0 ? 1 : 0;
}

int xsdEnd(void *data, xmlNodePtr) {
    return xmlSchemaPushEndElement(srun(data)->vctxt) >= 0 ? 1 : 0;
}

int xsdValid(void *data) {
    SchemaRun *r = srun(data);
    // With no element seen there is no started document to end, so the verdict becomes -1 and the
    // answer is 0.
    if (r->verdict == -2) r->verdict = r->started ? xmlSchemaPushEndDocument(r->vctxt) : -1;
    return r->verdict == 0 ? 1 : 0;
}

void xsdRelease(void *data) {
    SchemaRun *r = srun(data);
    if (r == nullptr) return;
    xmlSchemaFreeValidCtxt(r->vctxt);
    xmlSchemaFree(r->schema);
    core::deleteObject(r);
}

}  // namespace
}  // namespace tessel::reader

using namespace tessel;
using namespace tessel::reader;

extern "C" {

int xmlTextReaderRelaxNGValidate(xmlTextReaderPtr reader, const char *rng) {
    if (reader == nullptr || rng == nullptr) return -1;
    // The validator has to see the document from its first element, so a reader that has moved is
    // refused, as is one that already has a validator.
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
        // No run owns the schema yet, so it is freed by hand; once r->schema is set, rngRelease
        // does it.
        xmlRelaxNGFree(schema);
        return -1;
    }
    r->schema = schema;
    r->vctxt = xmlRelaxNGNewValidCtxt(schema);
    if (r->vctxt == nullptr) {
        rngRelease(r);
        return -1;
    }
    // Attached last, so a failure further up leaves the reader without a validator.
    // xmlFreeTextReader later calls rngRelease on r.
    reader->validator = NodeValidator{r, rngStart, rngText, rngEnd, rngValid, rngRelease};
    return 0;
}

int xmlTextReaderSchemaValidate(xmlTextReaderPtr reader, const char *xsd) {
    if (reader == nullptr || xsd == nullptr) return -1;
    if (reader->pos != Position::Start || reader->validator.data != nullptr) return -1;
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(xsd);
    if (pctxt == nullptr) return -1;
    xmlSchemaPtr schema = xmlSchemaParse(pctxt);
    xmlSchemaFreeParserCtxt(pctxt);
    if (schema == nullptr) return -1;
    SchemaRun *r = nullptr;
    try {
        r = core::newObject<SchemaRun>();
    } catch (const std::bad_alloc &) {
        xmlSchemaFree(schema);
        return -1;
    }
    r->schema = schema;
    r->vctxt = xmlSchemaNewValidCtxt(schema);
    if (r->vctxt == nullptr) {
        xsdRelease(r);
        return -1;
    }
    // Messages take the file name from the parser's input. A walker has no parser, so its
    // document's URL serves instead.
    const xmlParserCtxt *c = reader->ctxt;
    if (c != nullptr && c->input != nullptr && c->input->filename != nullptr)
        xmlSchemaValidateSetFilename(r->vctxt, c->input->filename);
    else if (reader->doc != nullptr && reader->doc->URL != nullptr)
        xmlSchemaValidateSetFilename(r->vctxt, reinterpret_cast<const char *>(reader->doc->URL));
    reader->validator = NodeValidator{r, xsdStart, xsdText, xsdEnd, xsdValid, xsdRelease};
    return 0;
}

}  // extern "C"
