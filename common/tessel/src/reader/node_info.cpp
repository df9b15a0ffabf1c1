// tessel reader: what the reader tells about the node under it (type, names, value, flags) and
// moving among an element's attributes.
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlreader.h>
#include <tessel/xmlstring.h>

#include "reader_internal.h"

namespace tessel::reader {
namespace {

// Answers queries about the reader's current position and moves it among an element's attributes
// without parsing any further. The position is node plus pos, with attr or nsAttr set while on an
// attribute or namespace declaration; node then still points at the owning element, so most
// queries test those two first. Joined names and values are cached in the reader's scratch
// strings, which must be cleared whenever the position changes. Outside a node, the queries give
// null, zero or the none type.
bool onNode(const xmlTextReader *r) {
    return r->node != nullptr && (r->pos == Position::OnNode || r->pos == Position::OnEnd);
}

// prefix:local in the reader's scratch, or local alone.
const xmlChar *qualified(xmlTextReaderPtr r, const xmlChar *prefix, const xmlChar *local) {
    if (prefix == nullptr || local == nullptr) return local;
    // A filled scratch2 is returned as it is, without comparing names, so it must be cleared
    // before the reader stands on anything else. It is separate from scratch so that a name and a
    // value can be held at the same time.
    if (r->scratch2 == nullptr) {
        r->scratch2 = xmlStrdup(prefix);
        if (r->scratch2 != nullptr) r->scratch2 = xmlStrcat(r->scratch2, BAD_CAST ":");
        if (r->scratch2 != nullptr) r->scratch2 = xmlStrcat(r->scratch2, local);
    }
    return r->scratch2;
}

// Blank text is white space: significant unless xml:space="default" is in
// scope, as the reader has always reported it.
int textType(const xmlNode *n) {
    if (!xmlIsBlankNode(n)) return XML_READER_TYPE_TEXT;
    // The lookup starts at the parent and gives -1 when no xml:space is in scope, which counts as
    // significant too; only an explicit default gives 0.
    return xmlNodeGetSpacePreserve(n->parent) != 0 ? XML_READER_TYPE_SIGNIFICANT_WHITESPACE
                                                   : XML_READER_TYPE_WHITESPACE;
}

const xmlChar *attrValue(xmlTextReaderPtr r, xmlAttrPtr a) {
    const xmlNode *c = a->children;
    // An attribute without children has an empty value, which is not the same as having none.
    if (c == nullptr) return BAD_CAST "";
    // The usual case of a single text child hands out the tree's own string without a copy.
    // Several children, or an entity reference, are joined into scratch once and reused.
    if (c->next == nullptr && c->type == XML_TEXT_NODE && c->content != nullptr) return c->content;
    if (r->scratch == nullptr) r->scratch = xmlNodeListGetString(a->doc, c, 1);
    return r->scratch;
}

// Sets both pointers together so that at most one is non-null, and drops the strings cached for
// the old position. The result is the success code that the move functions return.
int moved(xmlTextReaderPtr r, xmlAttrPtr a, xmlNsPtr ns) {
    clearScratch(r);
    r->attr = a;
    r->nsAttr = ns;
    return 1;
}

}  // namespace

// A namespace declaration is not a tree node, so while the reader is on one this gives the owning
// element.
const xmlNode *queryNode(const xmlTextReader *r) {
    if (r->attr != nullptr) return reinterpret_cast<const xmlNode *>(r->attr);
    return r->node;
}

}  // namespace tessel::reader

using namespace tessel::reader;

extern "C" {

int xmlTextReaderNodeType(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (!onNode(reader)) return XML_READER_TYPE_NONE;
    // Tested before the node's own type, which would report the element that owns the attribute.
    if (reader->attr != nullptr || reader->nsAttr != nullptr) return XML_READER_TYPE_ATTRIBUTE;
    const xmlNode *n = reader->node;
    switch (n->type) {
        case XML_ELEMENT_NODE:
            // An element with children is reported twice, first on the way in and again with OnEnd
            // after its last child.
            return reader->pos == Position::OnEnd ? XML_READER_TYPE_END_ELEMENT
                                                  : XML_READER_TYPE_ELEMENT;
        case XML_TEXT_NODE:
            return textType(n);
        case XML_CDATA_SECTION_NODE:
            return XML_READER_TYPE_CDATA;
        case XML_ENTITY_REF_NODE:
            return XML_READER_TYPE_ENTITY_REFERENCE;
        case XML_ENTITY_NODE:
            return XML_READER_TYPE_ENTITY;
        case XML_PI_NODE:
            return XML_READER_TYPE_PROCESSING_INSTRUCTION;
        case XML_COMMENT_NODE:
            return XML_READER_TYPE_COMMENT;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return XML_READER_TYPE_DOCUMENT;
        case XML_DOCUMENT_FRAG_NODE:
            return XML_READER_TYPE_DOCUMENT_FRAGMENT;
        case XML_NOTATION_NODE:
            return XML_READER_TYPE_NOTATION;
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DTD_NODE:
            return XML_READER_TYPE_DOCUMENT_TYPE;
        default:
            return XML_READER_TYPE_NONE;
    }
}

int xmlTextReaderDepth(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (!onNode(reader)) return 0;
    // Attributes and declarations count as one level below their element: on an element at depth 2
    // they report 3.
    return reader->depth + (reader->attr != nullptr || reader->nsAttr != nullptr ? 1 : 0);
}

const xmlChar *xmlTextReaderConstName(xmlTextReaderPtr reader) {
    if (reader == nullptr || !onNode(reader)) return nullptr;
    // A declaration is named as it is written: xmlns:p for prefix p, and plain xmlns for the
    // default namespace.
    if (reader->nsAttr != nullptr)
        return reader->nsAttr->prefix != nullptr
                   ? qualified(reader, BAD_CAST "xmlns", reader->nsAttr->prefix)
                   : BAD_CAST "xmlns";
    if (reader->attr != nullptr) {
        const xmlAttr *a = reader->attr;
        return qualified(reader, a->ns != nullptr ? a->ns->prefix : nullptr, a->name);
    }
    const xmlNode *n = reader->node;
    switch (n->type) {
        case XML_ELEMENT_NODE:
            return qualified(reader, n->ns != nullptr ? n->ns->prefix : nullptr, n->name);
        case XML_TEXT_NODE:
            return BAD_CAST "#text";
        case XML_CDATA_SECTION_NODE:
            return BAD_CAST "#cdata-section";
        case XML_COMMENT_NODE:
            return BAD_CAST "#comment";
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return BAD_CAST "#document";
        case XML_DOCUMENT_FRAG_NODE:
            return BAD_CAST "#document-fragment";
        // The remaining kinds carry a name of their own, such as the target of a processing
        // instruction.
        default:
            return n->name;
    }
}

const xmlChar *xmlTextReaderConstLocalName(xmlTextReaderPtr reader) {
    if (reader == nullptr || !onNode(reader)) return nullptr;
    // For xmlns:p the local part is p; the default declaration has no prefix and reports xmlns
    // itself.
    if (reader->nsAttr != nullptr)
        return reader->nsAttr->prefix != nullptr ? reader->nsAttr->prefix : BAD_CAST "xmlns";
    if (reader->attr != nullptr) return reader->attr->name;
    if (reader->node->type == XML_ELEMENT_NODE) return reader->node->name;
    // Other kinds are given no prefix, so their full name is also their local name.
    return xmlTextReaderConstName(reader);
}

const xmlChar *xmlTextReaderConstNamespaceUri(xmlTextReaderPtr reader) {
    if (reader == nullptr || !onNode(reader)) return nullptr;
    // The declaration itself belongs to the reserved xmlns namespace; the URI it declares is its
    // value.
    if (reader->nsAttr != nullptr) return BAD_CAST "http://www.w3.org/2000/xmlns/";
    const xmlNs *ns = nullptr;
    if (reader->attr != nullptr)
        ns = reader->attr->ns;
    else if (reader->node->type == XML_ELEMENT_NODE)
        ns = reader->node->ns;
    return ns != nullptr ? ns->href : nullptr;
}

const xmlChar *xmlTextReaderConstPrefix(xmlTextReaderPtr reader) {
    if (reader == nullptr || !onNode(reader)) return nullptr;
    // Only the prefixed form, such as xmlns:p, has a prefix; plain xmlns has none.
    if (reader->nsAttr != nullptr)
        return reader->nsAttr->prefix != nullptr ? BAD_CAST "xmlns" : nullptr;
    const xmlNs *ns = nullptr;
    if (reader->attr != nullptr)
        ns = reader->attr->ns;
    else if (reader->node->type == XML_ELEMENT_NODE)
        ns = reader->node->ns;
    return ns != nullptr ? ns->prefix : nullptr;
}

// The result belongs to the tree or to the reader's scratch, so the caller must not free it, and a
// joined attribute value lasts only until the scratch is cleared.
const xmlChar *xmlTextReaderConstValue(xmlTextReaderPtr reader) {
    if (reader == nullptr || !onNode(reader)) return nullptr;
    if (reader->nsAttr != nullptr) return reader->nsAttr->href;
    if (reader->attr != nullptr) return attrValue(reader, reader->attr);
    const xmlNode *n = reader->node;
    switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return n->content;
        default:
            return nullptr;
    }
}

int xmlTextReaderHasValue(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (!onNode(reader)) return 0;
    if (reader->attr != nullptr || reader->nsAttr != nullptr) return 1;
    // These are the node kinds for which xmlTextReaderConstValue returns content, so the two lists
    // must change together.
    switch (reader->node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return 1;
        default:
            return 0;
    }
}

int xmlTextReaderIsEmptyElement(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (!onNode(reader) || reader->pos != Position::OnNode || reader->attr != nullptr ||
        reader->nsAttr != nullptr)
        return 0;
    const xmlNode *n = reader->node;
    // Missing children are final here: the reader lands on an element only once its first child
    // exists or the element is closed.
    return n->type == XML_ELEMENT_NODE && n->children == nullptr ? 1 : 0;
}

int xmlTextReaderHasAttributes(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (!onNode(reader) || reader->node->type != XML_ELEMENT_NODE) return 0;
    // Namespace declarations count as attributes, as they do in the count and the moves below.
    return reader->node->properties != nullptr || reader->node->nsDef != nullptr ? 1 : 0;
}

int xmlTextReaderAttributeCount(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (!onNode(reader) || reader->node->type != XML_ELEMENT_NODE) return 0;
    int count = 0;
    // Two declarations and one ordinary attribute give 3.
    for (const xmlNs *ns = reader->node->nsDef; ns != nullptr; ns = ns->next) count++;
    for (const xmlAttr *a = reader->node->properties; a != nullptr; a = a->next) count++;
    return count;
}

// Takes the name as written, prefix included, and leaves the reader where it is. The returned
// string is a new one that the caller must free.
xmlChar *xmlTextReaderGetAttribute(xmlTextReaderPtr reader, const xmlChar *name) {
    if (reader == nullptr || name == nullptr || !onNode(reader) ||
        reader->node->type != XML_ELEMENT_NODE)
        return nullptr;
    const xmlNode *e = reader->node;
    for (const xmlNs *ns = e->nsDef; ns != nullptr; ns = ns->next) {
        // The prefix starts after the six characters of "xmlns:", so xmlns:p is compared as p. The
        // default declaration answers only to the bare name xmlns.
        bool match = ns->prefix == nullptr ? xmlStrEqual(name, BAD_CAST "xmlns")
                                           : xmlStrncmp(name, BAD_CAST "xmlns:", 6) == 0 &&
                                                 xmlStrEqual(name + 6, ns->prefix);
        if (match) return xmlStrdup(ns->href);
    }
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next)
        if (xmlStrQEqual(a->ns != nullptr ? a->ns->prefix : nullptr, a->name, name))
            return xmlNodeListGetString(a->doc, a->children, 1);
    return nullptr;
}

// Searches in the same order as xmlTextReaderGetAttribute. When nothing matches, the result is 0
// and the position and cached strings stay as they were.
int xmlTextReaderMoveToAttribute(xmlTextReaderPtr reader, const xmlChar *name) {
    if (reader == nullptr || name == nullptr) return -1;
    if (!onNode(reader) || reader->node->type != XML_ELEMENT_NODE) return 0;
    const xmlNode *e = reader->node;
    for (xmlNsPtr ns = e->nsDef; ns != nullptr; ns = ns->next) {
        bool match = ns->prefix == nullptr ? xmlStrEqual(name, BAD_CAST "xmlns")
                                           : xmlStrncmp(name, BAD_CAST "xmlns:", 6) == 0 &&
                                                 xmlStrEqual(name + 6, ns->prefix);
        if (match) return moved(reader, nullptr, ns);
    }
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next)
        if (xmlStrQEqual(a->ns != nullptr ? a->ns->prefix : nullptr, a->name, name))
            return moved(reader, a, nullptr);
    return 0;
}

int xmlTextReaderMoveToFirstAttribute(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    // At an element's end there is no first attribute to move to.
    if (!onNode(reader) || reader->node->type != XML_ELEMENT_NODE ||
        reader->pos != Position::OnNode)
        return 0;
    // Declarations come before ordinary attributes, and xmlTextReaderMoveToNextAttribute relies on
    // this order to visit both lists.
    if (reader->node->nsDef != nullptr) return moved(reader, nullptr, reader->node->nsDef);
    if (reader->node->properties != nullptr)
        return moved(reader, reader->node->properties, nullptr);
    return 0;
}

int xmlTextReaderMoveToNextAttribute(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    if (!onNode(reader) || reader->node->type != XML_ELEMENT_NODE) return 0;
    // From the element itself, the next attribute is the first one.
    if (reader->attr == nullptr && reader->nsAttr == nullptr)
        return xmlTextReaderMoveToFirstAttribute(reader);
    if (reader->nsAttr != nullptr) {
        if (reader->nsAttr->next != nullptr) return moved(reader, nullptr, reader->nsAttr->next);
        // The last declaration leads on to the first ordinary attribute. Without one, the result
        // is 0 and the reader stays on that declaration.
        if (reader->node->properties != nullptr)
            return moved(reader, reader->node->properties, nullptr);
        return 0;
    }
    // attr cannot be null here, as the cases above have dealt with nsAttr and with neither being
    // set.
    if (reader->attr->next != nullptr) return moved(reader, reader->attr->next, nullptr);
    return 0;
}

int xmlTextReaderMoveToElement(xmlTextReaderPtr reader) {
    if (reader == nullptr) return -1;
    // 0 means that the reader was not on an attribute, so nothing changed.
    if (reader->attr == nullptr && reader->nsAttr == nullptr) return 0;
    clearScratch(reader);
    // Attribute moves leave node alone, so clearing both pointers is enough to be back on the
    // element.
    reader->attr = nullptr;
    reader->nsAttr = nullptr;
    return 1;
}

xmlNodePtr xmlTextReaderCurrentNode(xmlTextReaderPtr reader) {
    if (reader == nullptr || !onNode(reader)) return nullptr;
    // On an attribute this is the attribute cast to a node. The tree still owns the result, and a
    // stream reader frees nodes some time after moving past them, so it should not be kept across
    // reads.
    return const_cast<xmlNodePtr>(queryNode(reader));
}

}  // extern "C"
