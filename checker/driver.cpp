// docprobe: main: the option scan, library set-up, the document pass and the
// end of the run.
#include <tessel/catalog.h>
#include <tessel/globals.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docprobe.h"

namespace {

void configureLibrary() {
    // "Deactivate all catalogs" includes the default one that entity loading
    // would otherwise consult (/etc/xml/catalog or XML_CATALOG_FILES).
    if (nocatalogs) idmapperSetParseResolution(0);
    if (nocatalogs == 0 && catalogs != 0) {
        const char *catal = std::getenv("SGML_CATALOG_FILES");
        if (catal != nullptr) {
            xmlLoadCatalogs(catal);
        } else {
            std::fprintf(stderr, "Variable $SGML_CATALOG_FILES not set\n");
        }
    }
    xmlSAXDefaultVersion(sax1 ? 1 : 2);
    if (chkregister) {
        xmlRegisterNodeDefault(registerNode);
        xmlDeregisterNodeDefault(deregisterNode);
    }
    // The library keeps pointing at the environment's text; it is not copied.
    const char *indent = std::getenv("DOCPROBE_INDENT");
    if (indent != nullptr) *__xmlTreeIndentString() = indent;

    // After --nonet this saves the no-network loader, so that is what the
    // checker's own loader falls back to.
    defaultEntityLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(docprobeExternalEntityLoader);

    xmlLineNumbersDefault(1);
    if (loaddtd) *__xmlLoadExtDtdDefaultValue() |= 2;
    if (dtdattrs) *__xmlLoadExtDtdDefaultValue() |= 4;
    if (noent) xmlSubstituteEntitiesDefault(1);
    if (valid) *__xmlDoValidityCheckingDefaultValue() = 1;
}

void writePageHead(const char *progname) {
    sendGeneric("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n");
    // The published system identifier of the HTML 4.0 Transitional DTD.
    sendGeneric("\t\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n");
    sendGeneric("<html><head><title>%s output</title></head>\n", progname);
    sendGeneric("<body bgcolor=\"#ffffff\"><h1 align=\"center\">%s output</h1>\n", progname);
}

void writePageTail() {
    sendGeneric("</body></html>\n");
}

// Schematron and RELAX NG read their schema with the external subset, so
// the documents they check get it too.
void loadExternalSubsets() {
    *__xmlLoadExtDtdDefaultValue() |= 1;
    options |= XML_PARSE_DTDLOAD;
}

void compileSchematron() {
    loadExternalSubsets();
    if (timing) startTimer();
    xmlSchematronParserCtxtPtr ctxt = xmlSchematronNewParserCtxt(schematron);
    wxschematron = ctxt != nullptr ? xmlSchematronParse(ctxt) : nullptr;
    if (wxschematron == nullptr) {
        sendGeneric("Schematron schema %s failed to compile\n", schematron);
        progresult = DOCPROBE_ERR_SCHEMACOMP;
        schematron = nullptr;
    }
    xmlSchematronFreeParserCtxt(ctxt);
    if (timing) endTimer("Compiling the schemas");
}

void compileRelaxNG() {
    loadExternalSubsets();
    if (timing) startTimer();
    xmlRelaxNGParserCtxtPtr ctxt = xmlRelaxNGNewParserCtxt(relaxng);
    if (ctxt != nullptr) {
        xmlRelaxNGSetParserErrors(ctxt, printToStream, printToStream, stderr);
        relaxngschemas = xmlRelaxNGParse(ctxt);
    }
    if (relaxngschemas == nullptr) {
        sendGeneric("Relax-NG schema %s failed to compile\n", relaxng);
        progresult = DOCPROBE_ERR_SCHEMACOMP;
        relaxng = nullptr;
    }
    xmlRelaxNGFreeParserCtxt(ctxt);
    if (timing) endTimer("Compiling the schemas");
}

void compileXmlSchema() {
    if (timing) startTimer();
    xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(schema);
    if (ctxt != nullptr) {
        xmlSchemaSetParserErrors(ctxt, printToStream, printToStream, stderr);
        wxschemas = xmlSchemaParse(ctxt);
    }
    if (wxschemas == nullptr) {
        sendGeneric("WXS schema %s failed to compile\n", schema);
        progresult = DOCPROBE_ERR_SCHEMACOMP;
        schema = nullptr;
    }
    xmlSchemaFreeParserCtxt(ctxt);
    if (timing) endTimer("Compiling the schemas");
}

// The walk compiles its pattern per document, with that document's names.
void compilePattern() {
    patternc = xmlPatterncompile(BAD_CAST pattern, nullptr, 0, nullptr);
    if (patternc == nullptr) {
        sendGeneric("Pattern %s failed to compile\n", pattern);
        progresult = DOCPROBE_ERR_SCHEMAPAT;
        pattern = nullptr;
    }
}

// Schematron, then RELAX NG or XML Schema, then the pattern, each compiled
// once for the run. The streaming run compiles its own schemas per document.
void compileSchemasAndPattern() {
    if (schematron != nullptr && !sax && !stream) compileSchematron();
    if (relaxng != nullptr && !sax && !stream) {
        compileRelaxNG();
    } else if (schema != nullptr && !stream) {
        compileXmlSchema();
    }
    if (pattern != nullptr && !walker) compilePattern();
}

// One document argument, through the entry point the settings choose.
void processDocument(const char *document) {
    if (timing && repeat) startTimer();
    if (repeat) {
        // One context serves all repetitions of this document; a creation
        // that fails is tried again on the next repetition.
        xmlParserCtxtPtr ctxt = nullptr;
        for (int acount = 0; acount < repeat; acount++) {
            if (stream) {
                streamFile(document);
            } else if (sax) {
                testSAX(document);
            } else {
                if (ctxt == nullptr) ctxt = xmlNewParserCtxt();
                parseAndPrintFile(document, ctxt);
            }
        }
        if (ctxt != nullptr) xmlFreeParserCtxt(ctxt);
    } else {
        nbregister = 0;
        if (stream) {
            streamFile(document);
        } else if (sax) {
            testSAX(document);
        } else {
            parseAndPrintFile(document, nullptr);
        }
        if (chkregister && nbregister != 0) {
            std::fprintf(stderr, "Registration count off: %d\n", nbregister);
            progresult = DOCPROBE_ERR_RDREGIS;
        }
    }
    if (timing && repeat) endTimer("%d iterations", repeat);
}

// The second walk over the arguments: everything that is neither an option
// nor an option's value is a document. Unlike the scan it goes past "-".
int processDocuments(int argc, char **argv) {
    int files = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (optionTakesValue(arg)) {
            i++;
            continue;
        }
        if (arg[0] == '-' && arg[1] != 0) continue;
        processDocument(arg);
        files++;
    }
    return files;
}

void cleanUp() {
    if (wxschematron != nullptr) xmlSchematronFree(wxschematron);
    if (relaxngschemas != nullptr) xmlRelaxNGFree(relaxngschemas);
    if (wxschemas != nullptr) xmlSchemaFree(wxschemas);
    xmlRelaxNGCleanupTypes();
    if (patternc != nullptr) xmlFreePattern(patternc);
    xmlCleanupParser();
    freePaths();
    xmlMemoryDump();
}

}  // namespace

int main(int argc, char **argv) {
    int version = 0;
    scanOptions(argc, argv, &version);
    const char *progname = argv[0] != nullptr ? argv[0] : "docprobe";

    configureLibrary();
    bool wrapPage = htmlout != 0 && nowrap == 0;
    if (wrapPage) writePageHead(progname);
    compileSchemasAndPattern();

    int files = processDocuments(argc, argv);

    if (generate) parseAndPrintFile(nullptr, nullptr);
    if (wrapPage) writePageTail();
    if (files == 0 && generate == 0 && version == 0) usage(progname);

    cleanUp();
    return progresult;
}
