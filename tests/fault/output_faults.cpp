// Allocation fault cases of serialising, canonical XML, DTD validation, URIs and debug dumps.
#include <gtest/gtest.h>
#include <tessel/buf.h>
#include <tessel/c14n.h>
#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/uri.h>
#include <tessel/valid.h>
#include <tessel/xmlmemory.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "fault.h"
#include "fixtures.h"

namespace {

// Runs one small document through serialising, canonicalising, validating and dumping, and a few
// URIs through the URI functions, while the driver refuses allocations. The document cases share
// kDoc and differ in the parse options they need; the one that validates during parsing skips the
// parse helper because it needs a context of its own. A lambda returns false when something it
// depends on failed and true when it ran to the end. Results are freed on the way out whether or
// not the check passed, so a run cut short still releases what it had.
const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// Namespaces, a DTD with defaults, IDs and entities, mixed content: enough to
// reach the serialiser's, the canonicaliser's and the validator's tables.
const char kDoc[] =
    "<?xml version='1.0' encoding='ISO-8859-1'?>\n"
    "<!DOCTYPE r [\n"
    "<!ELEMENT r (e|f)*>\n"
    "<!ELEMENT e (#PCDATA|f)*>\n"
    "<!ELEMENT f EMPTY>\n"
    "<!ATTLIST r xmlns CDATA #FIXED 'urn:d' xmlns:p CDATA #IMPLIED>\n"
    "<!ATTLIST e id ID #REQUIRED p:a CDATA 'dflt' ref IDREF #IMPLIED>\n"
    "<!ATTLIST f ref IDREFS #IMPLIED>\n"
    "<!ENTITY ent 'x&#38;#60;y'>\n"
    "]>\n"
    "<!-- c --><r xmlns='urn:d' xmlns:p='urn:p'>\n"
    "<e id='a' ref='b'>t&ent;<f ref='a b'/>\xe9<![CDATA[<>]]></e><e id='b'><?pi d?></e></r>\n";

xmlDocPtr parse(int options) {
    // sizeof counts the closing NUL, which is not part of the document, hence the - 1. Messages
    // are switched off because the sweep makes parses fail on purpose.
    return xmlReadMemory(kDoc, static_cast<int>(sizeof kDoc - 1), "fault.xml", nullptr,
                         options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
}

void quiet(void *, const char *, ...) {}

const tessel::test::FaultCase kOutputCases[] = {
    {"dump in memory, plain and re-encoded",
     [] {
         xmlDocPtr doc = parse(0);
         if (doc == nullptr) return false;
         xmlChar *a = nullptr;
         xmlChar *b = nullptr;
         int na = 0;
         int nb = 0;
         xmlDocDumpMemory(doc, &a, &na);
         xmlDocDumpFormatMemoryEnc(doc, &b, &nb, "UTF-16", 1);
         // The plain dump keeps the document's ISO-8859-1, one byte a character, while UTF-16
         // takes at least two, so nb must exceed na.
         bool ok = a != nullptr && na > 0 && b != nullptr && nb > na;
         xmlFree(a);
         xmlFree(b);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"save context to a buffer",
     [] {
         xmlDocPtr doc = parse(XML_PARSE_DTDATTR);
         if (doc == nullptr) return false;
         xmlBufPtr buf = xmlBufCreate();
         bool ok = buf != nullptr;
         if (ok) {
             // The \xe9 in kDoc has no US-ASCII form, so the saver has to write it as a character
             // reference.
             xmlSaveCtxtPtr save =
                 xmlSaveToBuffer(buf, "US-ASCII", XML_SAVE_FORMAT | XML_SAVE_NO_EMPTY);
             ok = save != nullptr && xmlSaveDoc(save, doc) >= 0;
             // The close stands before && ok so that a failed save cannot skip it: the context
             // must be released either way. The size is read afterwards, since closing flushes
             // pending output.
             if (save != nullptr) ok = xmlSaveClose(save) >= 0 && ok;
             ok = ok && xmlBufUse(buf) > 0;
         }
         xmlBufFree(buf);
         xmlFreeDoc(doc);
         return ok;
     }},
    {"canonical forms",
     [] {
         // Canonical XML wants entities expanded and default attributes present. &ent; is stored
         // as x&#60;y and expands to the text x<y, and each e gains p:a with the value dflt.
         xmlDocPtr doc = parse(XML_PARSE_NOENT | XML_PARSE_DTDATTR);
         if (doc == nullptr) return false;
         bool ok = true;
         xmlChar pfx[] = "p";
         xmlChar *prefixes[] = {pfx, nullptr};
         const int modes[] = {XML_C14N_1_0, XML_C14N_EXCLUSIVE_1_0, XML_C14N_1_1};
         for (int mode : modes) {
             xmlChar *out = nullptr;
             // The list of inclusive prefixes has a meaning in the exclusive form only; it ends
             // with a null pointer.
             xmlChar **incl = mode == XML_C14N_EXCLUSIVE_1_0 ? prefixes : nullptr;
             int n = xmlC14NDocDumpMemory(doc, nullptr, mode, incl, 1, &out);
             ok = ok && n > 0 && out != nullptr;
             xmlFree(out);
         }
         xmlFreeDoc(doc);
         return ok;
     }},
    {"validating the document after parsing",
     [] {
         xmlDocPtr doc = parse(XML_PARSE_DTDATTR);
         if (doc == nullptr) return false;
         xmlValidCtxtPtr v = xmlNewValidCtxt();
         bool ok = v != nullptr;
         if (ok) {
             v->error = quiet;
             v->warning = quiet;
             // 1 means valid, and kDoc is written to be so: ids a and b both exist, so ref='b' and
             // ref='a b' resolve.
             ok = xmlValidateDocument(v, doc) == 1;
             xmlFreeValidCtxt(v);
         }
         xmlFreeDoc(doc);
         return ok;
     }},
    {"validating while parsing",
     [] {
         xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
         if (ctxt == nullptr) return false;
         // The handlers go on the context's own vctxt before reading, because validation happens
         // during the parse.
         ctxt->vctxt.error = quiet;
         ctxt->vctxt.warning = quiet;
         xmlDocPtr doc = xmlCtxtReadMemory(
             ctxt, kDoc, static_cast<int>(sizeof kDoc - 1), "fault.xml", nullptr,
             XML_PARSE_DTDVALID | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
         // The verdict lives in the context and must be read before that is freed; the document is
         // released separately.
         bool ok = doc != nullptr && ctxt->valid != 0;
         xmlFreeDoc(doc);
         xmlFreeParserCtxt(ctxt);
         return ok;
     }},
    {"debug dump",
     [] {
         std::FILE *out = std::fopen("/dev/null", "w");
         // Without the device the case counts as done, since false would look like a refused
         // allocation.
         if (out == nullptr) return true;
         xmlDocPtr doc = parse(0);
         if (doc != nullptr) {
             xmlDebugDumpDocument(out, doc);
             xmlDebugDumpEntities(out, doc);
         }
         std::fclose(out);
         // The parse alone decides success; what the dumps write is not looked at.
         bool ok = doc != nullptr;
         xmlFreeDoc(doc);
         return ok;
     }},
    {"URI parse, resolve, relative form and escapes",
     [] {
         xmlURIPtr u = xmlParseURI("http://user@h:8/a/b/../c;p?q=1#f");
         if (u == nullptr) return false;
         xmlChar *saved = xmlSaveUri(u);
         xmlFreeURI(u);
         // Relative to the directory /a/b/, the path ../d/./e becomes /a/d/e, and the query x and
         // fragment y are kept.
         xmlChar *built = xmlBuildURI(X("../d/./e?x#y"), X("http://h/a/b/c"));
         // The way from /a/b/c to /a/x/y is ../x/y.
         xmlChar *rel = xmlBuildRelativeURI(X("http://h/a/x/y"), X("http://h/a/b/c"));
         // "/" is on the exception list and stays, so the result is a%20b/%C3%A9.
         xmlChar *esc = xmlURIEscapeStr(X("a b/\xc3\xa9"), X("/"));
         bool ok = saved != nullptr && built != nullptr && rel != nullptr && esc != nullptr;
         xmlFree(saved);
         xmlFree(built);
         xmlFree(rel);
         xmlFree(esc);
         return ok;
     }},
};

class OutputFaults : public ::testing::TestWithParam<tessel::test::FaultCase> {};

TEST_P(OutputFaults, FailCleanlyAtEveryAllocation) {
    tessel::test::sweepAllocationFaults(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Output, OutputFaults, ::testing::ValuesIn(kOutputCases),
                         tessel::test::NameOfCase{});

}  // namespace
