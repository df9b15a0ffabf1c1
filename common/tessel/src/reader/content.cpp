// tessel reader: the current node's whole subtree, its text and its markup.
#include <tessel/buf.h>
#include <tessel/save.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlreader.h>
#include <tessel/xmlstring.h>

#include "reader_internal.h"

namespace tessel::reader {
namespace {

bool expandable(xmlTextReaderPtr r) {
    return r->node != nullptr && (r->pos == Position::OnNode || r->pos == Position::OnEnd);
}

// Serialises nodes (from first, while next says so) into one new string.
template <typename Next>
xmlChar *dumpNodes(xmlDocPtr doc, xmlNodePtr first, Next next) {
    xmlBufPtr buf = xmlBufCreate();
    if (buf == nullptr) return nullptr;
    for (xmlNodePtr n = first; n != nullptr; n = next(n)) {
        if (xmlNodeDump(buf, doc, n, 0, 0) < 0) {
            xmlBufFree(buf);
            return nullptr;
        }
    }
    xmlChar *out = xmlBufDetach(buf);
    xmlBufFree(buf);
    return out;
}

// The markup of the attribute or namespace declaration the reader is on, as
// it stands in its element's start tag; valueOnly keeps what stands between
// the quotes, so the value reads as markup exactly as it is written there.
xmlChar *attributeMarkup(xmlTextReaderPtr r, bool valueOnly) {
    xmlNodePtr n = r->nsAttr != nullptr ? reinterpret_cast<xmlNodePtr>(r->nsAttr)
                                        : reinterpret_cast<xmlNodePtr>(r->attr);
    xmlChar *markup = dumpNodes(r->doc, n, [](xmlNodePtr) -> xmlNodePtr { return nullptr; });
    if (markup == nullptr || !valueOnly) return markup;
    const xmlChar *open = xmlStrstr(markup, BAD_CAST "=\"");
    const int len = xmlStrlen(markup);
    xmlChar *value = nullptr;
    if (open != nullptr && len > 0 && markup[len - 1] == '"') {
        const int start = static_cast<int>(open - markup) + 2;
        value = xmlStrndup(markup + start, len - 1 - start);
    }
    xmlFree(markup);
    return value;
}

}  // namespace
}  // namespace tessel::reader

using namespace tessel::reader;

extern "C" {

xmlNodePtr xmlTextReaderExpand(xmlTextReaderPtr reader) {
    if (reader == nullptr || !expandable(reader)) return nullptr;
    if (!completeSubtree(reader)) return nullptr;
    return reader->node;
}

xmlChar *xmlTextReaderReadString(xmlTextReaderPtr reader) {
    if (reader == nullptr || !expandable(reader)) return nullptr;
    if (reader->nsAttr != nullptr) return xmlStrdup(reader->nsAttr->href);
    if (reader->attr != nullptr)
        return xmlNodeListGetString(reader->attr->doc, reader->attr->children, 1);
    xmlNodePtr n = xmlTextReaderExpand(reader);
    if (n == nullptr) return nullptr;
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            return xmlNodeGetContent(n);
        default:
            return nullptr;
    }
}

xmlChar *xmlTextReaderReadInnerXml(xmlTextReaderPtr reader) {
    if (reader == nullptr || !expandable(reader)) return nullptr;
    if (reader->attr != nullptr || reader->nsAttr != nullptr) return attributeMarkup(reader, true);
    xmlNodePtr n = xmlTextReaderExpand(reader);
    if (n == nullptr) return nullptr;
    if (n->type != XML_ELEMENT_NODE || n->children == nullptr) return xmlStrdup(BAD_CAST "");
    return dumpNodes(reader->doc, n->children, [](xmlNodePtr c) { return c->next; });
}

xmlChar *xmlTextReaderReadOuterXml(xmlTextReaderPtr reader) {
    if (reader == nullptr || !expandable(reader)) return nullptr;
    if (reader->attr != nullptr || reader->nsAttr != nullptr) return attributeMarkup(reader, false);
    xmlNodePtr n = xmlTextReaderExpand(reader);
    if (n == nullptr) return nullptr;
    return dumpNodes(reader->doc, n, [](xmlNodePtr) -> xmlNodePtr { return nullptr; });
}

}  // extern "C"
