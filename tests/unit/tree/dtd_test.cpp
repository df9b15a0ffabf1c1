// Tests of DTD declarations, content models, entity tables, escaping and the ID table.
#include <gtest/gtest.h>

#include <tessel/dict.h>
#include <tessel/hash.h>
#include <tessel/valid.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tree_helpers.h"

namespace tessel::test {
namespace {

// Collects the messages a validity context receives.
struct Messages {
    std::vector<std::string> errors, warnings;
    static void error(void *ctx, const char *fmt, ...) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        static_cast<Messages *>(ctx)->errors.push_back(buf);
    }
    static void warning(void *ctx, const char *fmt, ...) {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        static_cast<Messages *>(ctx)->warnings.push_back(buf);
    }
    xmlValidCtxt ctxt() {
        xmlValidCtxt c{};
        c.userData = this;
        c.error = &Messages::error;
        c.warning = &Messages::warning;
        c.valid = 1;
        return c;
    }
};

// ---- content models ----------------------------------------------------------------

// Builds a model from a compact prefix notation: "S(a,b+)" sequence, "O(...)" choice,
// "#" PCDATA, names; a trailing ? * + sets the occurrence. Right-nested like the parser builds.
struct ModelBuilder {
    xmlDocPtr doc;
    const char *p;
    xmlElementContentPtr parse() {
        xmlElementContentPtr node;
        if (*p == 'S' || *p == 'O') {
            xmlElementContentType t = *p == 'S' ? XML_ELEMENT_CONTENT_SEQ : XML_ELEMENT_CONTENT_OR;
            p += 2;  // "S("
            std::vector<xmlElementContentPtr> parts;
            for (;;) {
                parts.push_back(parse());
                if (*p == ',') {
                    ++p;
                    continue;
                }
                ++p;  // ')'
                break;
            }
            // Right-nested chain: t(p0, t(p1, ... pn))
            node = parts.back();
            for (size_t i = parts.size() - 1; i-- > 0;) {
                xmlElementContentPtr g = xmlNewDocElementContent(doc, nullptr, t);
                g->c1 = parts[i];
                parts[i]->parent = g;
                g->c2 = node;
                node->parent = g;
                node = g;
            }
        } else if (*p == '#') {
            ++p;
            node = xmlNewDocElementContent(doc, nullptr, XML_ELEMENT_CONTENT_PCDATA);
        } else {
            std::string name;
            while (*p && std::strchr(",)?*+", *p) == nullptr) name += *p++;
            node = xmlNewDocElementContent(doc, X(name.c_str()), XML_ELEMENT_CONTENT_ELEMENT);
        }
        if (*p == '?')
            node->ocur = XML_ELEMENT_CONTENT_OPT, ++p;
        else if (*p == '*')
            node->ocur = XML_ELEMENT_CONTENT_MULT, ++p;
        else if (*p == '+')
            node->ocur = XML_ELEMENT_CONTENT_PLUS, ++p;
        return node;
    }
};

std::string print(xmlElementContentPtr m, int size = 5000, int glob = 1) {
    std::vector<char> buf(static_cast<size_t>(size) + 1, 'Z');
    buf[0] = 0;
    xmlSnprintfElementContent(buf.data(), size, m, glob);
    EXPECT_EQ(buf[static_cast<size_t>(size)], 'Z');  // nothing written past size
    return buf.data();
}

TEST(TreeContentModel, PrintsLikeTheDeclaration) {
    struct {
        const char *model;
        const char *text;
    } cases[] = {
        {"S(title,para+)", "(title , para+)"},
        {"O(#,em)*", "(#PCDATA | em)*"},
        {"O(#,a,b)*", "(#PCDATA | a | b)*"},
        {"S(a,O(b,c)+,d?)", "(a , (b | c)+ , d?)"},
        {"S(S(a,b)?,c)", "((a , b)? , c)"},
        {"O(a,S(b,c))", "(a | (b , c))"},
        {"S(a,S(b,c)*)", "(a , (b , c)*)"},
        {"p:name", "(p:name)"},
        {"x*", "(x)*"},
    };
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->dict = xmlDictCreate();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        ModelBuilder b{doc, c.model};
        xmlElementContentPtr m = b.parse();
        EXPECT_EQ(print(m), c.text);
        xmlElementContentPtr copy = xmlCopyDocElementContent(doc, m);
        EXPECT_EQ(print(copy), c.text);
        xmlFreeDocElementContent(doc, m);
        xmlFreeDocElementContent(doc, copy);
    }
    xmlFreeDoc(doc);
}

TEST(TreeContentModel, TruncatesSafely) {
    ModelBuilder b{nullptr, "S(alpha,beta,gamma,delta,epsilon)"};
    xmlElementContentPtr m = b.parse();
    for (int size : {1, 3, 4, 5, 10, 20, 43, 44, 45}) {
        SCOPED_TRACE(size);
        std::string s = print(m, size);
        EXPECT_LT(s.size(), static_cast<size_t>(size));
        if (s.size() + 1 < sizeof "(alpha , beta , gamma , delta , epsilon)" && size >= 5) {
            EXPECT_EQ(s.substr(s.size() - 3), "...");
        }
    }
    EXPECT_EQ(print(m, 100), "(alpha , beta , gamma , delta , epsilon)");
    // Appends to what the buffer already holds.
    char buf[64] = "got ";
    xmlSnprintfElementContent(buf, sizeof buf, m, 0);
    EXPECT_STREQ(buf, "got alpha , beta , gamma , delta , epsilon");
    xmlFreeElementContent(m);
}

TEST(TreeContentModel, LongChainsAreFreedAndCopiedIteratively) {
    xmlElementContentPtr top = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_SEQ);
    xmlElementContentPtr cur = top;
    for (int i = 0; i < 200000; ++i) {
        xmlElementContentPtr leaf = xmlNewElementContent(X("e"), XML_ELEMENT_CONTENT_ELEMENT);
        cur->c1 = leaf;
        leaf->parent = cur;
        xmlElementContentPtr next = xmlNewElementContent(nullptr, XML_ELEMENT_CONTENT_SEQ);
        cur->c2 = next;
        next->parent = cur;
        cur = next;
    }
    cur->type = XML_ELEMENT_CONTENT_ELEMENT;
    cur->name = xmlStrdup(X("end"));
    xmlElementContentPtr copy = xmlCopyDocElementContent(nullptr, top);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(print(copy, 20), "(e , e , e , e ...");
    xmlFreeElementContent(copy);
    xmlFreeElementContent(top);
}

// ---- declarations --------------------------------------------------------------------

TEST(TreeDecls, ElementsPlaceholdersAndRedefinition) {
    HookCounter hooks;
    Messages msgs;
    xmlValidCtxt ctxt = msgs.ctxt();
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    // An attribute list first: the element gets an undefined placeholder.
    xmlAttributePtr at =
        xmlAddAttributeDecl(&ctxt, dtd, X("r"), X("a"), nullptr, XML_ATTRIBUTE_CDATA,
                            XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    ASSERT_NE(at, nullptr);
    xmlElementPtr ph = xmlGetDtdElementDesc(dtd, X("r"));
    ASSERT_NE(ph, nullptr);
    EXPECT_EQ(ph->etype, XML_ELEMENT_TYPE_UNDEFINED);
    EXPECT_EQ(ph->attributes, at);
    xmlElementPtr e = xmlAddElementDecl(&ctxt, dtd, X("r"), XML_ELEMENT_TYPE_EMPTY, nullptr);
    EXPECT_EQ(e, ph);
    EXPECT_EQ(e->etype, XML_ELEMENT_TYPE_EMPTY);
    EXPECT_EQ(e->attributes, at);
    EXPECT_TRUE(msgs.errors.empty());
    EXPECT_EQ(xmlAddElementDecl(&ctxt, dtd, X("r"), XML_ELEMENT_TYPE_ANY, nullptr), nullptr);
    ASSERT_EQ(msgs.errors.size(), 1u);
    EXPECT_NE(msgs.errors[0].find("Redefinition of element r"), std::string::npos);
    EXPECT_EQ(ctxt.valid, 0);
    // Children in declaration order: the ATTLIST, then the ELEMENT.
    ASSERT_NE(dtd->children, nullptr);
    EXPECT_EQ(dtd->children, reinterpret_cast<xmlNodePtr>(at));
    EXPECT_EQ(dtd->children->next, reinterpret_cast<xmlNodePtr>(e));
    EXPECT_EQ(dtd->last, reinterpret_cast<xmlNodePtr>(e));
    // Qualified names.
    xmlElementPtr q = xmlAddElementDecl(nullptr, dtd, X("p:q"), XML_ELEMENT_TYPE_ANY, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(S(q->prefix), "p");
    EXPECT_EQ(S(q->name), "q");
    EXPECT_EQ(xmlGetDtdQElementDesc(dtd, X("q"), X("p")), q);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("p:q")), q);
    EXPECT_EQ(xmlGetDtdElementDesc(dtd, X("q")), nullptr);
    // Bad combinations are refused.
    ModelBuilder b{doc, "a"};
    xmlElementContentPtr m = b.parse();
    EXPECT_EQ(xmlAddElementDecl(nullptr, dtd, X("z"), XML_ELEMENT_TYPE_EMPTY, m), nullptr);
    EXPECT_EQ(xmlAddElementDecl(nullptr, dtd, X("z"), XML_ELEMENT_TYPE_ELEMENT, nullptr), nullptr);
    xmlFreeDocElementContent(doc, m);
    xmlFreeDoc(doc);
    EXPECT_EQ(HookCounter::count(), 0);
    EXPECT_EQ(HookCounter::faults(), 0);
}

TEST(TreeDecls, AttributeDuplicatesWarnAndFirstWins) {
    Messages msgs;
    xmlValidCtxt ctxt = msgs.ctxt();
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->dict = xmlDictCreate();
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlAttributePtr first =
        xmlAddAttributeDecl(&ctxt, dtd, X("r"), X("a"), nullptr, XML_ATTRIBUTE_CDATA,
                            XML_ATTRIBUTE_NONE, X("one"), nullptr);
    ASSERT_NE(first, nullptr);
    xmlEnumerationPtr tree = xmlCreateEnumeration(X("x"));
    EXPECT_EQ(xmlAddAttributeDecl(&ctxt, dtd, X("r"), X("a"), nullptr, XML_ATTRIBUTE_ENUMERATION,
                                  XML_ATTRIBUTE_NONE, X("x"), tree),
              nullptr);  // tree freed by the call
    ASSERT_EQ(msgs.warnings.size(), 1u);
    EXPECT_NE(msgs.warnings[0].find("Attribute a of element r: already defined"),
              std::string::npos);
    EXPECT_EQ(ctxt.valid, 1);  // a warning only
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("r"), X("a")), first);
    EXPECT_EQ(S(first->defaultValue), "one");
    // Same name on another element, and a prefixed one, are different declarations.
    EXPECT_NE(xmlAddAttributeDecl(&ctxt, dtd, X("s"), X("a"), nullptr, XML_ATTRIBUTE_CDATA,
                                  XML_ATTRIBUTE_IMPLIED, nullptr, nullptr),
              nullptr);
    xmlAttributePtr pa =
        xmlAddAttributeDecl(&ctxt, dtd, X("r"), X("a"), X("p"), XML_ATTRIBUTE_CDATA,
                            XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(xmlGetDtdQAttrDesc(dtd, X("r"), X("a"), X("p")), pa);
    EXPECT_EQ(xmlGetDtdAttrDesc(dtd, X("r"), X("p:a")), pa);
    // One ID per element type.
    EXPECT_NE(xmlAddAttributeDecl(&ctxt, dtd, X("r"), X("id1"), nullptr, XML_ATTRIBUTE_ID,
                                  XML_ATTRIBUTE_IMPLIED, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(msgs.errors.empty());
    xmlAddAttributeDecl(&ctxt, dtd, X("r"), X("id2"), nullptr, XML_ATTRIBUTE_ID,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    ASSERT_EQ(msgs.errors.size(), 1u);
    EXPECT_NE(msgs.errors[0].find("too many ID attributes"), std::string::npos);
    // The element's list holds them in declaration order, xmlns defaults first.
    xmlAddAttributeDecl(nullptr, dtd, X("r"), X("xmlns"), nullptr, XML_ATTRIBUTE_CDATA,
                        XML_ATTRIBUTE_FIXED, X("urn:x"), nullptr);
    std::string order;
    for (xmlAttributePtr a = xmlGetDtdElementDesc(dtd, X("r"))->attributes; a; a = a->nexth)
        order += (a->prefix ? S(a->prefix) + ":" : "") + S(a->name) + " ";
    EXPECT_EQ(order, "xmlns a p:a id1 id2 ");
    xmlFreeDoc(doc);
}

TEST(TreeDecls, InternalSubsetAttributesBindOverExternal) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlDtdPtr in = xmlCreateIntSubset(doc, X("r"), nullptr, X("r.dtd"));
    xmlDtdPtr ext = xmlNewDtd(doc, X("r"), nullptr, X("r.dtd"));
    ASSERT_NE(xmlAddAttributeDecl(nullptr, in, X("r"), X("a"), nullptr, XML_ATTRIBUTE_CDATA,
                                  XML_ATTRIBUTE_NONE, X("int"), nullptr),
              nullptr);
    EXPECT_EQ(xmlAddAttributeDecl(nullptr, ext, X("r"), X("a"), nullptr, XML_ATTRIBUTE_CDATA,
                                  XML_ATTRIBUTE_NONE, X("ext"), nullptr),
              nullptr);
    EXPECT_NE(xmlAddAttributeDecl(nullptr, ext, X("r"), X("b"), nullptr, XML_ATTRIBUTE_CDATA,
                                  XML_ATTRIBUTE_NONE, X("ext"), nullptr),
              nullptr);
    xmlFreeDoc(doc);
}

TEST(TreeDecls, Notations) {
    Messages msgs;
    xmlValidCtxt ctxt = msgs.ctxt();
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlNotationPtr n = xmlAddNotationDecl(&ctxt, dtd, X("gif"), nullptr, X("viewer"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(xmlGetDtdNotationDesc(dtd, X("gif")), n);
    EXPECT_EQ(xmlAddNotationDecl(&ctxt, dtd, X("gif"), X("pub"), nullptr), nullptr);
    EXPECT_EQ(msgs.errors.size(), 1u);
    EXPECT_EQ(xmlAddNotationDecl(&ctxt, dtd, X("none"), nullptr, nullptr), nullptr);
    xmlFreeDoc(doc);
}

// ---- entities ---------------------------------------------------------------------------

TEST(TreeEntities, TablesFirstDeclarationAndUris) {
    HookCounter hooks;
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->URL = xmlStrdup(X("http://example.org/a/doc.xml"));
    xmlDtdPtr in = xmlCreateIntSubset(doc, X("r"), nullptr, X("dtd/r.dtd"));
    xmlDtdPtr ext = xmlNewDtd(doc, X("r"), nullptr, X("dtd/r.dtd"));
    xmlEntityPtr e1 =
        xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("first"));
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(
        xmlAddDocEntity(doc, X("e"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("second")),
        nullptr);
    EXPECT_EQ(xmlGetDocEntity(doc, X("e")), e1);
    EXPECT_EQ(S(e1->content), "first");
    EXPECT_EQ(e1->length, 5);
    EXPECT_EQ(e1->parent, in);
    // General and parameter entities live in separate tables.
    xmlEntityPtr pe =
        xmlAddDocEntity(doc, X("e"), XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, X("pe"));
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(xmlGetParameterEntity(doc, X("e")), pe);
    xmlEntityPtr file = xmlAddDocEntity(doc, X("f"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr,
                                        X("chap/1.xml"), nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(S(file->URI), "http://example.org/a/chap/1.xml");
    xmlEntityPtr x = xmlAddDtdEntity(doc, X("x"), XML_EXTERNAL_GENERAL_PARSED_ENTITY, nullptr,
                                     X("x.xml"), nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(S(x->URI), "http://example.org/a/dtd/x.xml");  // relative to the external subset
    EXPECT_EQ(xmlGetDtdEntity(doc, X("x")), x);
    EXPECT_EQ(xmlGetDocEntity(doc, X("x")), x);
    doc->standalone = 1;
    EXPECT_EQ(xmlGetDocEntity(doc, X("x")), nullptr);
    doc->standalone = -1;
    // Declaration order on the children list.
    std::string order;
    for (xmlNodePtr c = in->children; c != nullptr; c = c->next) order += S(c->name) + " ";
    EXPECT_EQ(order, "e e f ");
    EXPECT_EQ(ext->children, reinterpret_cast<xmlNodePtr>(x));
    // Predefined entities: static, found last, redeclaration only when harmless.
    xmlEntityPtr lt = xmlGetPredefinedEntity(X("lt"));
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(S(lt->content), "<");
    EXPECT_EQ(xmlGetDocEntity(doc, X("amp")), xmlGetPredefinedEntity(X("amp")));
    EXPECT_EQ(xmlGetPredefinedEntity(X("nbsp")), nullptr);
    EXPECT_EQ(xmlAddDocEntity(doc, X("lt"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("<")),
              nullptr);
    EXPECT_NE(
        xmlAddDocEntity(doc, X("lt"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("&#60;")),
        nullptr);
    EXPECT_NE(xmlAddDocEntity(doc, X("gt"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X(">")),
              nullptr);
    xmlFreeEntity(lt);  // never freed
    EXPECT_EQ(S(xmlGetPredefinedEntity(X("lt"))->content), "<");
    xmlEntityPtr loose =
        xmlNewEntity(doc, X("loose"), XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, X("v"));
    xmlFreeEntity(loose);
    xmlFreeDoc(doc);
    EXPECT_EQ(HookCounter::count(), 0);
    EXPECT_EQ(HookCounter::faults(), 0);
}

TEST(TreeEntities, Escaping) {
    struct {
        const char *in;
        const char *text;
        const char *special;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
        {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
        {"cr\r\nlf", "cr&#13;\nlf", "cr&#13;\nlf"},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"", "", ""},
    };
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(take(xmlEncodeEntitiesReentrant(doc, X(c.in))), c.text);
        EXPECT_EQ(take(xmlEncodeSpecialChars(doc, X(c.in))), c.special);
    }
    EXPECT_EQ(xmlEncodeEntitiesReentrant(doc, nullptr), nullptr);
    xmlFreeDoc(doc);
}

// ---- IDs ------------------------------------------------------------------------------------

TEST(TreeIds, DuplicatesRemovalAndKinds) {
    Messages msgs;
    xmlValidCtxt ctxt = msgs.ctxt();
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    xmlDtdPtr dtd = xmlCreateIntSubset(doc, X("r"), nullptr, nullptr);
    xmlAddAttributeDecl(nullptr, dtd, X("item"), X("key"), nullptr, XML_ATTRIBUTE_ID,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    xmlAddAttributeDecl(nullptr, dtd, X("item"), X("to"), nullptr, XML_ATTRIBUTE_IDREF,
                        XML_ATTRIBUTE_IMPLIED, nullptr, nullptr);
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNodePtr i1 = xmlNewChild(root, nullptr, X("item"), nullptr);
    xmlNodePtr i2 = xmlNewChild(root, nullptr, X("item"), nullptr);
    // A declared ID is registered when the attribute is made.
    xmlAttrPtr k1 = xmlSetProp(i1, X("key"), X("k"));
    EXPECT_EQ(xmlGetID(doc, X("k")), k1);
    EXPECT_EQ(k1->atype, XML_ATTRIBUTE_ID);
    xmlAttrPtr k2 = xmlNewProp(i2, X("other"), X("k"));
    EXPECT_EQ(xmlAddID(&ctxt, doc, X("k"), k2), nullptr);
    ASSERT_EQ(msgs.errors.size(), 1u);
    EXPECT_NE(msgs.errors[0].find("ID k already defined"), std::string::npos);
    EXPECT_EQ(ctxt.valid, 0);
    EXPECT_EQ(xmlGetID(doc, X("k")), k1);
    // Freeing the attribute removes its ID.
    xmlUnsetProp(i1, X("key"));
    EXPECT_EQ(xmlGetID(doc, X("k")), nullptr);
    EXPECT_NE(xmlAddID(&ctxt, doc, X("k"), k2), nullptr);
    EXPECT_EQ(xmlRemoveID(doc, k2), 0);
    EXPECT_EQ(xmlRemoveID(doc, k2), -1);
    EXPECT_EQ(xmlGetID(doc, X("k")), nullptr);

    xmlNsPtr xmlns = xmlSearchNs(doc, root, X("xml"));
    xmlAttrPtr xid = xmlNewNsProp(i2, xmlns, X("id"), X("x1"));
    xmlAttrPtr to = xmlNewProp(i2, X("to"), X("k"));
    xmlAttrPtr plain = xmlNewProp(i2, X("id"), X("plain"));
    EXPECT_EQ(xmlIsID(doc, i2, xid), 1);
    EXPECT_EQ(xmlGetID(doc, X("x1")), xid);  // xml:id registered on creation
    EXPECT_EQ(xmlIsID(doc, i2, plain), 0);
    EXPECT_EQ(xmlIsRef(doc, i2, to), 1);
    EXPECT_EQ(xmlIsRef(doc, i2, plain), 0);
    EXPECT_NE(xmlAddRef(nullptr, doc, X("k"), to), nullptr);
    EXPECT_EQ(xmlRemoveRef(doc, to), 0);
    EXPECT_NE(xmlAddRef(nullptr, doc, X("k"), to), nullptr);  // freed with the document
    doc->type = XML_HTML_DOCUMENT_NODE;
    EXPECT_EQ(xmlIsID(doc, i2, plain), 1);
    doc->type = XML_DOCUMENT_NODE;
    xmlFreeDoc(doc);
}

// Reference records are found by the attribute's value; one whose value
// changed (through the tree's setters, or its text edited in place) must
// still leave no record behind naming it once it is freed.
TEST(DtdTables, ReferenceRecordsFollowValueChanges) {
    struct Change {
        const char *name;
        void (*change)(xmlNodePtr elem, xmlAttrPtr attr);
    };
    const Change kChanges[] = {
        {"xmlSetProp", [](xmlNodePtr elem, xmlAttrPtr) { xmlSetProp(elem, X("to"), X("m n")); }},
        {"xmlNodeSetContent on the attribute",
         [](xmlNodePtr, xmlAttrPtr attr) {
             xmlNodeSetContent(reinterpret_cast<xmlNodePtr>(attr), X("m"));
         }},
        {"its text edited in place",
         [](xmlNodePtr, xmlAttrPtr attr) { xmlNodeSetContent(attr->children, X("m")); }},
    };
    for (const Change &c : kChanges) {
        SCOPED_TRACE(c.name);
        xmlDocPtr doc = xmlNewDoc(X("1.0"));
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("r"), nullptr);
        xmlDocSetRootElement(doc, root);
        xmlAttrPtr to = xmlNewProp(root, X("to"), X("k l"));
        ASSERT_NE(xmlAddRef(nullptr, doc, X("k"), to), nullptr);
        ASSERT_NE(xmlAddRef(nullptr, doc, X("l"), to), nullptr);
        to->atype = XML_ATTRIBUTE_IDREFS;
        c.change(root, to);
        xmlAttrPtr now = xmlHasProp(root, X("to"));
        ASSERT_NE(now, nullptr);
        now->atype = XML_ATTRIBUTE_IDREFS;
        xmlRemoveProp(now);
        int left = 0;
        if (doc->refs != nullptr)
            xmlHashScan(
                static_cast<xmlHashTablePtr>(doc->refs),
                [](void *payload, void *data, const xmlChar *) {
                    for (auto *r = static_cast<xmlRefPtr>(payload); r != nullptr; r = r->next)
                        ++*static_cast<int *>(data);
                },
                &left);
        EXPECT_EQ(left, 0);
        xmlFreeDoc(doc);
    }
}

}  // namespace
}  // namespace tessel::test
