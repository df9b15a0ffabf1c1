// docprobe: the streaming reader run of --stream, which reads a document node
// by node, and the per-node trace and pattern cross-check it shares with the walk.
#include <tessel/pattern.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlreader.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "docprobe.h"

namespace {

// What a message names a node by: its path, or its name when no path can be built.
const char *nodeLabel(xmlTextReaderPtr reader, const xmlChar *path) {
    return reinterpret_cast<const char *>(path != nullptr ? path : xmlTextReaderConstName(reader));
}

// The line holds depth, type, name, empty flag and has-value flag, then the value if there is one.
// A non-empty element "item" at depth 2 prints as "2", its type number, "item 0 0".
void traceNode(xmlTextReaderPtr reader, int type, int empty) {
    const xmlChar *name = xmlTextReaderConstName(reader);
    // The placeholder keeps the number of columns fixed for nodes without a name.
    if (name == nullptr) name = BAD_CAST "--";
    const xmlChar *value = xmlTextReaderConstValue(reader);
    std::printf("%d %d %s %d %d", xmlTextReaderDepth(reader), type,
                reinterpret_cast<const char *>(name), empty, xmlTextReaderHasValue(reader));
    if (value == nullptr)
        std::printf("\n");
    else
        std::printf(" %s\n", reinterpret_cast<const char *>(value));
}

}  // namespace

// The pattern's stream matcher for the document about to be read, primed
// with the document level; left null when the pattern has none or the
// first push fails.
void startPatternMatching() {
    if (patternc == nullptr) return;
    patstream = xmlPatternGetStreamCtxt(patternc);
    if (patstream != nullptr && xmlStreamPush(patstream, nullptr, nullptr) < 0) {
        std::fprintf(stderr, "xmlStreamPush() failure\n");
        xmlFreeStreamCtxt(patstream);
        patstream = nullptr;
    }
}

// Clearing the pointer makes a second call harmless: processNode ends matching early after a
// failed push or pop, and streamFile calls this again once the document is done.
void endPatternMatching() {
    if (patstream != nullptr) {
        xmlFreeStreamCtxt(patstream);
        patstream = nullptr;
    }
}

// Matches each element in two independent ways, by xmlPatternMatch on the node and by the
// incremental stream matcher, and reports when the answers differ. The stream matcher keeps its
// own depth, so this must see every node of the document in reading order.
void processNode(xmlTextReaderPtr reader) {
    int type = xmlTextReaderNodeType(reader);
    int empty = xmlTextReaderIsEmptyElement(reader);
    if (debug) traceNode(reader, type, empty);
    if (patternc == nullptr) return;

    xmlChar *path = nullptr;
    // Stays -1 for nodes other than elements; the comparison below runs for elements alone.
    int match = -1;
    if (type == XML_READER_TYPE_ELEMENT) {
        xmlNodePtr node = xmlTextReaderCurrentNode(reader);
        match = xmlPatternMatch(patternc, node);
        if (match != 0) {
            path = xmlGetNodePath(node);
            std::printf("Node %s matches pattern %s\n", nodeLabel(reader, path), pattern);
        }
    }
    if (patstream != nullptr) {
        if (type == XML_READER_TYPE_ELEMENT) {
            // Pushed even when the pattern did not match, because descendants are judged against
            // the whole chain of open elements.
            int ret = xmlStreamPush(patstream, xmlTextReaderConstLocalName(reader),
                                    xmlTextReaderConstNamespaceUri(reader));
            if (ret < 0) {
                std::fprintf(stderr, "xmlStreamPush() failure\n");
                endPatternMatching();
            } else if (ret != match) {
                // The path was built above if the pattern matched; after a zero result it is first
                // needed here.
                if (path == nullptr) path = xmlGetNodePath(xmlTextReaderCurrentNode(reader));
                std::fprintf(stderr, "xmlPatternMatch and xmlStreamPush disagree\n");
                std::fprintf(stderr, "  pattern %s node %s\n", pattern, nodeLabel(reader, path));
            }
        }
        // Tested again because a failed push has just released the matcher. An empty element gets
        // no end event, so it is popped at its start: for <a><b/></a> the calls are push a, push
        // b, pop at b, pop at the end of a, leaving the document level pushed by
        // startPatternMatching.
        if (patstream != nullptr && (type == XML_READER_TYPE_END_ELEMENT ||
                                     (type == XML_READER_TYPE_ELEMENT && empty != 0))) {
            if (xmlStreamPop(patstream) < 0) {
                std::fprintf(stderr, "xmlStreamPop() failure\n");
                endPatternMatching();
            }
        }
    }
    if (path != nullptr) xmlFree(path);
}

// Sets up reader, pattern matcher and schemas in that order, pulls all nodes through processNode,
// then reports validity and parse failure before releasing what it holds.
void streamFile(const char *filename) {
    int fd = -1;
    struct stat info;
    const char *base = nullptr;
    xmlTextReaderPtr reader = nullptr;
    if (memory) {
        if (stat(filename, &info) < 0) return;
        fd = open(filename, O_RDONLY);
        if (fd < 0) return;
        // The mapping stays in place until the reader has been freed. A zero-length file ends in
        // the failure branch, since mmap refuses an empty range.
        void *map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return;
        }
        base = static_cast<const char *>(map);
        reader =
            xmlReaderForMemory(base, static_cast<int>(info.st_size), filename, nullptr, options);
    } else {
        reader = xmlReaderForFile(filename, nullptr, options);
    }

    if (pattern != nullptr) {
        // The pattern is compiled anew for each document, so the one left by the previous call is
        // freed first.
        if (patternc != nullptr) xmlFreePattern(patternc);
        patternc = xmlPatterncompile(BAD_CAST pattern, nullptr, 0, nullptr);
        if (patternc == nullptr) {
            sendGeneric("Pattern %s failed to compile\n", pattern);
            progresult = DOCPROBE_ERR_SCHEMAPAT;
            // Clearing the setting keeps later documents from trying again; this one is still
            // read, without matching.
            pattern = nullptr;
        }
    }
    startPatternMatching();

    if (reader == nullptr) {
        std::fprintf(stderr, "Unable to open %s\n", filename);
        progresult = DOCPROBE_ERR_UNCLASS;
    } else {
        // Validation takes precedence: with both settings on, only the validate property is set
        // here.
        if (valid)
            xmlTextReaderSetParserProp(reader, XML_PARSER_VALIDATE, 1);
        else if (loaddtd)
            xmlTextReaderSetParserProp(reader, XML_PARSER_LOADDTD, 1);

        if (relaxng != nullptr) {
            if (stageTimed()) startTimer();
            if (xmlTextReaderRelaxNGValidate(reader, relaxng) < 0) {
                sendGeneric("Relax-NG schema %s failed to compile\n", relaxng);
                progresult = DOCPROBE_ERR_SCHEMACOMP;
                // Besides stopping retries for later documents, this drops the schema from the
                // verdict after the read loop.
                relaxng = nullptr;
            }
            if (stageTimed()) endTimer("Compiling the schemas");
        }
        if (schema != nullptr) {
            if (stageTimed()) startTimer();
            if (xmlTextReaderSchemaValidate(reader, schema) < 0) {
                sendGeneric("XSD schema %s failed to compile\n", schema);
                progresult = DOCPROBE_ERR_SCHEMACOMP;
                schema = nullptr;
            }
            if (stageTimed()) endTimer("Compiling the schemas");
        }

        if (stageTimed()) startTimer();
        // A result of 1 means a node is ready, 0 a regular end, and anything else a failure, which
        // is why ret is kept until after the loop.
        int ret = xmlTextReaderRead(reader);
        while (ret == 1) {
            // Without tracing or a pattern the nodes are still read, as parsing and validation
            // advance with the reads.
            if (debug || patternc != nullptr) processNode(reader);
            ret = xmlTextReaderRead(reader);
        }
        if (stageTimed()) {
            if (relaxng != nullptr || valid)
                endTimer("Parsing and validating");
            else
                endTimer("Parsing");
        }

        if (valid && xmlTextReaderIsValid(reader) != 1) {
            sendGeneric("Document %s does not validate\n", filename);
            progresult = DOCPROBE_ERR_VALID;
        }
        // Relax-NG and XSD share one verdict line, and the reader must be asked before it is
        // freed.
        if (relaxng != nullptr || schema != nullptr) {
            if (xmlTextReaderIsValid(reader) == 1) {
                std::fprintf(stderr, "%s validates\n", filename);
            } else {
                std::fprintf(stderr, "%s fails to validate\n", filename);
                progresult = DOCPROBE_ERR_VALID;
            }
        }
        xmlFreeTextReader(reader);
        if (ret != 0) {
            std::fprintf(stderr, "%s : failed to parse\n", filename);
            // Set last, so a document that both fails validation and fails to parse leaves the
            // parse status.
            progresult = DOCPROBE_ERR_UNCLASS;
        }
    }

    // Needed on the failed-open path too, since matching was started before the reader was
    // checked. The compiled pattern itself is kept.
    endPatternMatching();
    // A non-null base means the mapping succeeded, and only then do info and fd hold values to
    // release.
    if (base != nullptr) {
        munmap(const_cast<char *>(base), static_cast<size_t>(info.st_size));
        close(fd);
    }
}
