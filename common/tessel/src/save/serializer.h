// save: the iterative XML tree writer shared by save contexts and dump functions.
#ifndef TESSEL_SAVE_SERIALIZER_H
#define TESSEL_SAVE_SERIALIZER_H

#include <tessel/dtd.h>
#include <tessel/save.h>
#include <tessel/tree.h>

#include <string_view>

#include "save/output.h"

namespace tessel::save {

struct WriteOptions {
    bool format = false;                             // indent element-only content
    bool wsNonSig = false;                           // line breaks and indentation inside tags
    bool noEmpty = false;                            // <a></a> instead of <a/>
    bool noDecl = false;                             // no XML declaration
    bool asciiOnly = false;                          // non-ASCII as character references
    bool asXml = false;                              // XML syntax even for HTML documents
    bool xml11 = false;                              // the XML 1.1 rules for control characters
    const char *encoding = nullptr;                  // name for the XML declaration, or null
    xmlCharEncodingOutputFunc escape = nullptr;      // text escaping override
    xmlCharEncodingOutputFunc escapeAttr = nullptr;  // attribute escaping override
};

// Options from a save-option bit set and the library-wide defaults.
WriteOptions optionsFromFlags(int flags);

class Serializer {
  public:
    Serializer(Out &out, const WriteOptions &opts);

    // The declaration, then each top-level node on its own line.
    void document(const xmlDoc *doc);
    // A node and its subtree; level is the depth its children are indented from.
    void subtree(const xmlNode *node, int level);

  private:
    void indent(int level);
    void text(std::string_view s);
    void attrValue(std::string_view s);
    void markup(const xmlChar *s, const xmlNode *node, const char *what);
    void qname(const xmlNs *ns, const xmlChar *name, const xmlNode *node);
    void nsDecl(const xmlNs *ns, int level);
    void attribute(const xmlAttr *attr, int level);
    void attrChildren(const xmlNode *children);
    void cdata(std::string_view s);
    void comment(const xmlNode *node);
    void pi(const xmlNode *node);
    // Writes the start tag; returns true when the element has content to visit.
    bool startTag(const xmlNode *node, int level);
    void htmlNamespaces(const xmlNode *node, int level);
    void endTag(const xmlNode *node, int level);
    // A leaf node (anything but an element with children or a DTD).
    void leaf(const xmlNode *node, int level);

    // The document type declaration with its internal subset (dtd_writer.cpp).
    void dtd(const xmlDtd *dtd);
    void declaration(const xmlNode *decl);
    void elementDecl(const xmlElement *decl);
    void attributeDecl(const xmlAttribute *decl);
    void entityDecl(const xmlEntity *decl);
    void contentModel(const xmlElementContent *content);
    void externalId(const xmlChar *publicId, const xmlChar *systemId);

    Out &out_;
    WriteOptions opts_;
    std::string_view indent_;
    int maxIndentLevel_;
};

}  // namespace tessel::save

#endif
