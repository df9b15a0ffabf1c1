// tessel schemas: the attribute rules of the schema for schemas, checked over a whole schema document
// before its components are read: known attributes only, well-formed values, unique ids.
#include <tessel/tree.h>
#include <tessel/xmlschemastypes.h>

#include <cstring>

#include "schemas/s4s.h"

namespace tessel::schemas {

namespace {

using core::cc;
using core::view;

// Walks a schema document in document order and reports each breach through the caller's callback,
// without stopping at the first. For an element in the schema namespace, checkSchemaForSchemas
// finds its row in kRules, tests its attributes against the row's list with valueOk, then checks
// the placement of annotations, text and child elements with childAllowed. The kinds below tell
// valueOk how to read a value. The tables are constant; the state kept through a walk is the
// current node and the table of ids, which starts empty for each document.
enum class V { Any, Bool, NcName, QName, QNames, Uri, Occurs, Form, Use, Process, NsList, Block, Final,
               FinalDefault, BlockDefault, NonNegInt, Id, Token };

// One permitted attribute and the form of its value. A list ends with a null name, which the
// lookup relies on to stop; the kind beside it is not read. A list says what may appear, not what
// must, so a missing attribute goes unreported here.
struct AttrRule {
    const char *name;
    V kind;
};

// Ties an element's local name to its attribute list. Elements with the same attributes share a
// list, so a change to one list can affect several elements.
struct ElementRule {
    const char *element;
    const AttrRule *attrs;
};

const AttrRule kSchema[] = {{"attributeFormDefault", V::Form}, {"blockDefault", V::BlockDefault},
                            {"elementFormDefault", V::Form}, {"finalDefault", V::FinalDefault},
                            {"id", V::Id}, {"targetNamespace", V::Uri}, {"version", V::Token},
                            {nullptr, V::Any}};
// One list serves top-level and local elements, so it holds name and ref together with the
// occurrence attributes.
const AttrRule kElement[] = {{"abstract", V::Bool}, {"block", V::Block}, {"default", V::Any},
                             {"final", V::Final}, {"fixed", V::Any}, {"form", V::Form}, {"id", V::Id},
                             {"maxOccurs", V::Occurs}, {"minOccurs", V::NonNegInt}, {"name", V::NcName},
                             {"nillable", V::Bool}, {"ref", V::QName}, {"substitutionGroup", V::QName},
                             {"type", V::QName}, {nullptr, V::Any}};
const AttrRule kAttribute[] = {{"default", V::Any}, {"fixed", V::Any}, {"form", V::Form}, {"id", V::Id},
                               {"name", V::NcName}, {"ref", V::QName}, {"type", V::QName},
                               {"use", V::Use}, {nullptr, V::Any}};
// block uses V::Final on purpose of its value set: a complex type takes extension and restriction,
// but not the substitution that V::Block would let through.
const AttrRule kComplexType[] = {{"abstract", V::Bool}, {"block", V::Final}, {"final", V::Final},
                                 {"id", V::Id}, {"mixed", V::Bool}, {"name", V::NcName}, {nullptr, V::Any}};
// FinalDefault gives final the tokens list and union, which V::Final refuses.
const AttrRule kSimpleType[] = {{"final", V::FinalDefault}, {"id", V::Id}, {"name", V::NcName}, {nullptr, V::Any}};
const AttrRule kDerivation[] = {{"base", V::QName}, {"id", V::Id}, {nullptr, V::Any}};
const AttrRule kList[] = {{"id", V::Id}, {"itemType", V::QName}, {nullptr, V::Any}};
const AttrRule kUnion[] = {{"id", V::Id}, {"memberTypes", V::QNames}, {nullptr, V::Any}};
// Holds the attributes of definitions and references alike; the walk then refuses minOccurs,
// maxOccurs and ref on a top-level group.
const AttrRule kGroup[] = {{"id", V::Id}, {"maxOccurs", V::Occurs}, {"minOccurs", V::NonNegInt},
                           {"name", V::NcName}, {"ref", V::QName}, {nullptr, V::Any}};
const AttrRule kAttrGroup[] = {{"id", V::Id}, {"name", V::NcName}, {"ref", V::QName}, {nullptr, V::Any}};
const AttrRule kCompositor[] = {{"id", V::Id}, {"maxOccurs", V::Occurs}, {"minOccurs", V::NonNegInt},
                                {nullptr, V::Any}};
const AttrRule kAny[] = {{"id", V::Id}, {"maxOccurs", V::Occurs}, {"minOccurs", V::NonNegInt},
                         {"namespace", V::NsList}, {"processContents", V::Process}, {nullptr, V::Any}};
const AttrRule kAnyAttribute[] = {{"id", V::Id}, {"namespace", V::NsList},
                                  {"processContents", V::Process}, {nullptr, V::Any}};
const AttrRule kIdOnly[] = {{"id", V::Id}, {nullptr, V::Any}};
const AttrRule kComplexContent[] = {{"id", V::Id}, {"mixed", V::Bool}, {nullptr, V::Any}};
const AttrRule kInclude[] = {{"id", V::Id}, {"schemaLocation", V::Uri}, {nullptr, V::Any}};
const AttrRule kImport[] = {{"id", V::Id}, {"namespace", V::Uri}, {"schemaLocation", V::Uri}, {nullptr, V::Any}};
const AttrRule kNotation[] = {{"id", V::Id}, {"name", V::NcName}, {"public", V::Any},
                              {"system", V::Uri}, {nullptr, V::Any}};
// The only list without id. An xml:lang on documentation is not missing from it: attributes with a
// namespace are handled before the list is searched.
const AttrRule kSource[] = {{"source", V::Uri}, {nullptr, V::Any}};
const AttrRule kIdc[] = {{"id", V::Id}, {"name", V::NcName}, {nullptr, V::Any}};
const AttrRule kKeyref[] = {{"id", V::Id}, {"name", V::NcName}, {"refer", V::QName}, {nullptr, V::Any}};
const AttrRule kXpath[] = {{"id", V::Id}, {"xpath", V::Any}, {nullptr, V::Any}};
const AttrRule kFacet[] = {{"fixed", V::Bool}, {"id", V::Id}, {"value", V::Any}, {nullptr, V::Any}};
// Like kFacet but without fixed, so fixed on a pattern or an enumeration is reported as not
// allowed.
const AttrRule kPattern[] = {{"id", V::Id}, {"value", V::Any}, {nullptr, V::Any}};

// Each element name occurs once, so the linear search has at most one hit. An element in the
// schema namespace that is not listed here is reported as unknown, so a new element needs a row
// here and, if it has or is a child, an entry in childAllowed.
const ElementRule kRules[] = {
    {"schema", kSchema}, {"element", kElement}, {"attribute", kAttribute},
    {"complexType", kComplexType}, {"simpleType", kSimpleType}, {"restriction", kDerivation},
    {"extension", kDerivation}, {"list", kList}, {"union", kUnion}, {"group", kGroup},
    {"attributeGroup", kAttrGroup}, {"sequence", kCompositor}, {"choice", kCompositor},
    {"all", kCompositor}, {"any", kAny}, {"anyAttribute", kAnyAttribute},
    {"simpleContent", kIdOnly}, {"complexContent", kComplexContent}, {"include", kInclude},
    {"import", kImport}, {"redefine", kInclude}, {"notation", kNotation}, {"annotation", kIdOnly},
    {"appinfo", kSource}, {"documentation", kSource}, {"unique", kIdc}, {"key", kIdc},
    {"keyref", kKeyref}, {"selector", kXpath}, {"field", kXpath}, {"minExclusive", kFacet},
    {"minInclusive", kFacet}, {"maxExclusive", kFacet}, {"maxInclusive", kFacet},
    {"totalDigits", kFacet}, {"fractionDigits", kFacet}, {"length", kFacet},
    {"minLength", kFacet}, {"maxLength", kFacet}, {"enumeration", kPattern},
    {"whiteSpace", kFacet}, {"pattern", kPattern},
};

// Compares exactly, letter case included: "true" passes as a boolean and "True" does not.
bool inList(const String &v, std::initializer_list<const char *> allowed) {
    for (const char *a : allowed)
        if (v == a) return true;
    return false;
}

// Expects blanks already collapsed, since it splits at single spaces. For "extension restriction"
// the first token ends at 9, the next starts at 10 and ends at 21, and i = 22 stops the loop. An
// empty value has no tokens and passes.
bool tokensIn(const String &v, std::initializer_list<const char *> allowed, bool allowAll) {
    // "#all" counts only when it is the whole value; next to another token it is looked up in
    // allowed and refused.
    if (allowAll && v == "#all") return true;
    size_t i = 0;
    while (i < v.size()) {
        size_t j = v.find(' ', i);
        if (j == String::npos) j = v.size();
        String t = v.substr(i, j - i);
        if (!inList(t, allowed)) return false;
        i = j + 1;
    }
    return true;
}

bool valueOk(V kind, const String &raw) {
    // Collapsing first lets " true " pass and gives the list kinds the single spaces they split
    // at. The pointer x below looks into v, so v must not change while x is in use.
    String v = collapseSpace(raw);
    const xmlChar *x = core::xc(v.c_str());
    switch (kind) {
        // These kinds put no limit on the text here; listing such an attribute only makes its name
        // known.
        case V::Any:
        case V::Token:
            return true;
        // The builtin type is looked up on the first use and kept in a static for later calls.
        case V::Uri: {
            // A refused allocation (-1) is not the schema's fault; it surfaces elsewhere.
            static xmlDatatypePtr const anyUri = xmlDatatypeGetBuiltin(core::xc("anyURI"));
            return xmlDatatypeValidate(anyUri, x, nullptr, nullptr, nullptr, nullptr) <= 0;
        }
        case V::Bool:
            return inList(v, {"true", "false", "1", "0"});
        case V::NcName:
        case V::Id:
            // Blanks around the name are already gone, so the validator is told to accept none. An
            // empty value is not a name and fails.
            return xmlValidateNCName(x, 0) == 0;
        case V::QName:
            return xmlValidateQName(x, 0) == 0;
        case V::QNames: {
            size_t i = 0;
            while (i < v.size()) {
                size_t j = v.find(' ', i);
                if (j == String::npos) j = v.size();
                // The temporary string lives until the end of the whole condition, so the pointer
                // taken from it holds for the call.
                if (xmlValidateQName(core::xc(v.substr(i, j - i).c_str()), 0) != 0) return false;
                i = j + 1;
            }
            return true;
        }
        case V::NonNegInt:
            // Looks at digits only and converts nothing, so a number of any length passes without
            // overflow; the empty value needs its own test, as it holds no wrong character.
            return !v.empty() && v.find_first_not_of("0123456789") == String::npos;
        case V::Occurs:
            return v == "unbounded" || (!v.empty() && v.find_first_not_of("0123456789") == String::npos);
        case V::Form:
            return inList(v, {"qualified", "unqualified"});
        case V::Use:
            return inList(v, {"optional", "required", "prohibited"});
        case V::Process:
            return inList(v, {"strict", "lax", "skip"});
        case V::NsList:
            // These two must stand alone. In "##any ##local" the first token starts with ## and is
            // neither of the two that a list may hold, so the value is refused.
            if (v == "##any" || v == "##other") return true;
            for (size_t i = 0; i < v.size();) {
                size_t j = v.find(' ', i);
                if (j == String::npos) j = v.size();
                String t = v.substr(i, j - i);
                // Only tokens that start with ## are held to the known keywords; others count as
                // namespace names and pass unread.
                if (t.rfind("##", 0) == 0 && t != "##targetNamespace" && t != "##local") return false;
                i = j + 1;
            }
            return true;
        case V::Block:
            return tokensIn(v, {"extension", "restriction", "substitution"}, true);
        case V::Final:
            return tokensIn(v, {"extension", "restriction"}, true);
        case V::FinalDefault:
            return tokensIn(v, {"extension", "restriction", "list", "union"}, true);
        case V::BlockDefault:
            return tokensIn(v, {"extension", "restriction", "substitution"}, true);
    }
    // Each kind now in V returns inside the switch. A kind added without a case would end here and
    // accept every value.
    return true;
}

// Whether the schema element `child` may appear in `el` (whose parent is
// `parent`), annotations aside; order is left to the component readers.
bool childAllowed(std::string_view el, std::string_view parent, std::string_view child) {
    // These lists need a space at both ends as well as between names, because the search below
    // accepts a name only with a space on each side.
    static constexpr std::string_view kFacets =
        " minExclusive minInclusive maxExclusive maxInclusive totalDigits fractionDigits length"
        " minLength maxLength enumeration whiteSpace pattern ";
    static constexpr std::string_view kAttrs = " attribute attributeGroup anyAttribute ";
    static constexpr std::string_view kParticles = " group all choice sequence ";
    // Finds whole words. For "attribute" in the schema list the first hit is inside
    // "attributeGroup", where the next character is G and not a space, so the search goes on to
    // the real entry. Without the space tests, any part of a name would pass.
    auto in = [&](std::string_view list) {
        size_t at = list.find(child);
        while (at != std::string_view::npos) {
            if (at > 0 && list[at - 1] == ' ' && at + child.size() < list.size() &&
                list[at + child.size()] == ' ')
                return true;
            at = list.find(child, at + 1);
        }
        return false;
    };
    if (el == "schema")
        return in(" include import redefine simpleType complexType group attributeGroup element attribute notation ");
    if (el == "element") return in(" simpleType complexType unique key keyref ");
    if (el == "attribute" || el == "list" || el == "union") return in(" simpleType ");
    if (el == "complexType") return in(" simpleContent complexContent ") || in(kParticles) || in(kAttrs);
    if (el == "simpleContent" || el == "complexContent") return in(" restriction extension ");
    if (el == "restriction") {
        // A restriction has three content models: facets in a simple type, facets and attributes
        // in simple content, and particles and attributes otherwise.
        if (parent == "simpleType") return in(" simpleType ") || in(kFacets);
        if (parent == "simpleContent") return in(" simpleType ") || in(kFacets) || in(kAttrs);
        return in(kParticles) || in(kAttrs);
    }
    // Simple content has no child elements to add, so its extension takes attributes only.
    if (el == "extension") return in(kAttrs) || (parent != "simpleContent" && in(kParticles));
    if (el == "simpleType") return in(" restriction list union ");
    // Only a definition, directly under schema or redefine, has content; a group that refers to
    // another one inside a type has none.
    if (el == "group") return (parent == "schema" || parent == "redefine") && in(" all choice sequence ");
    if (el == "attributeGroup") return (parent == "schema" || parent == "redefine") && in(kAttrs);
    if (el == "sequence" || el == "choice") return in(" element group choice sequence any ");
    // An all group takes elements alone: no wildcards and no nested groups, unlike sequence and
    // choice.
    if (el == "all") return in(" element ");
    if (el == "redefine") return in(" simpleType complexType group attributeGroup ");
    if (el == "annotation") return in(" appinfo documentation ");
    if (el == "unique" || el == "key" || el == "keyref") return in(" selector field ");
    // Elements without a line above, such as include, any, selector and the facets other than by
    // their annotation, take no schema children.
    return false;
}

}  // namespace

// Turns tabs, line breaks and runs of blanks into one space and trims both ends. A blank is only
// noted, and written when another character follows: "  a \t b " becomes "a b", since the leading
// blanks find out empty and the last one is never written.
String collapseSpace(std::string_view v) {
    String out;
    bool pending = false;
    for (char c : v) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            pending = !out.empty();
        } else {
            if (pending) out.push_back(' ');
            pending = false;
            out.push_back(c);
        }
    }
    return out;
}

// Goes through the tree with parent and next links in place of recursion, so deep nesting costs no
// stack. A document without a root element is left without a report.
void checkSchemaForSchemas(xmlDocPtr doc, const S4sReport &report) {
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) return;
    Table<char> ids;
    xmlNodePtr n = root;
    while (n != nullptr) {
        bool descend = false;
        // Only elements of the schema namespace are examined. For other nodes descend stays false,
        // so the walk steps over a foreign element with all it contains.
        if (n->type == XML_ELEMENT_NODE && n->ns != nullptr && view(n->ns->href) == kXsdNs) {
            const ElementRule *rule = nullptr;
            for (const ElementRule &r : kRules)
                if (view(n->name) == r.element) rule = &r;
            // Starts at the parent, so the attributes of an appinfo or documentation element
            // itself are still checked.
            bool inDocs = false;
            for (xmlNodePtr p = n->parent; p != nullptr && p->type == XML_ELEMENT_NODE; p = p->parent)
                if (p->ns != nullptr && view(p->ns->href) == kXsdNs &&
                    (view(p->name) == "appinfo" || view(p->name) == "documentation"))
                    inDocs = true;
            if (inDocs) {
                // anything goes inside documentation
            } else if (rule == nullptr) {
                // The walk still goes into the children of an unknown element, so errors further
                // down are reported too.
                report.fn(report.data, n, "This element is not a part of the XML Schema 1.0 language (s4s-elt-invalid).");
            } else {
                for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                    String value;
                    // The value may be spread over several child nodes, so it is joined from all
                    // that have content. An attribute without children gives an empty value, which
                    // is then judged by its kind.
                    for (xmlNodePtr t = a->children; t != nullptr; t = t->next)
                        if (t->content != nullptr) value += cc(t->content);
                    // An attribute with a namespace never reaches the element's list: xml:lang has
                    // its value checked, one in the schema namespace is refused, and the rest
                    // pass.
                    if (a->ns != nullptr) {
                        if (view(a->ns->href) == "http://www.w3.org/XML/1998/namespace" && view(a->name) == "lang") {
                            String msg;
                            st::NsLookup none;
                            if (st::validate(st::builtin("language"), core::xc(value.c_str()), none, msg, nullptr) != 0)
                                report.fn(report.data, n,
                                          "The value '" + value + "' of xml:lang is not a language tag (s4s-att-invalid-value).");
                            continue;
                        }
                        if (view(a->ns->href) == kXsdNs)
                            report.fn(report.data, n,
                                      "The attribute '" + String(cc(a->name)) +
                                          "' in the XML Schema namespace is not allowed (s4s-att-not-allowed).");
                        continue;  // attributes of other namespaces are allowed everywhere
                    }
                    const AttrRule *ar = nullptr;
                    for (const AttrRule *r = rule->attrs; r->name != nullptr; ++r)
                        if (view(a->name) == r->name) ar = r;
                    // The continue here and after the checks below keeps it to one report per
                    // attribute, and the later tests can rely on a known name and a valid value.
                    if (ar == nullptr) {
                        report.fn(report.data, n,
                                  "The attribute '" + String(cc(a->name)) + "' is not allowed (s4s-att-not-allowed).");
                        continue;
                    }
                    if (!valueOk(ar->kind, value)) {
                        report.fn(report.data, n,
                                  "The value '" + value + "' of the attribute '" + String(cc(a->name)) +
                                      "' is not valid (s4s-att-invalid-value).");
                        continue;
                    }
                    // The name is empty when n is the root, whose parent is the document and not
                    // an element, so the root's own attributes are not treated as top-level ones.
                    std::string_view up = n->parent != nullptr && n->parent->type == XML_ELEMENT_NODE
                                              ? view(n->parent->name)
                                              : std::string_view();
                    bool topLevel = up == "schema" || up == "redefine";
                    std::string_view el = view(n->name);
                    // Element and attribute are left out of this test because their local
                    // declarations do carry a name.
                    if (view(a->name) == "name" && !topLevel &&
                        (el == "complexType" || el == "simpleType" || el == "group" ||
                         el == "attributeGroup" || el == "notation")) {
                        report.fn(report.data, n,
                                  "A local definition may not have a 'name' (s4s-att-not-allowed).");
                        continue;
                    }
                    // Occurrence counts belong to a reference inside a content model; a top-level
                    // group only defines its content.
                    if (topLevel && el == "group" &&
                        (view(a->name) == "minOccurs" || view(a->name) == "maxOccurs")) {
                        report.fn(report.data, n,
                                  "A top-level group may not have '" + String(cc(a->name)) + "' (s4s-att-not-allowed).");
                        continue;
                    }
                    if (view(a->name) == "ref" && topLevel && (el == "group" || el == "attributeGroup")) {
                        report.fn(report.data, n,
                                  "A top-level definition may not have a 'ref' (s4s-att-not-allowed).");
                        continue;
                    }
                    // emplace reports false in second when the key is already there; the stored 1
                    // has no meaning. The key is collapsed so that " x1 " and "x1" clash. A
                    // malformed id never gets here, so it cannot clash with a later one.
                    if (ar->kind == V::Id && !ids.emplace(collapseSpace(value), 1).second)
                        report.fn(report.data, n,
                                  "The id '" + value + "' is used twice in this schema document (s4s-att-invalid-value).");
                }
            }
            // Annotations: at most one, and first.
            bool seenOther = false, seenAnnotation = false;
            // Content of these two is free, so the loop over the children is skipped for them.
            bool docsElement = view(n->name) == "appinfo" || view(n->name) == "documentation";
            for (xmlNodePtr c = n->children; c != nullptr && !inDocs && !docsElement; c = c->next) {
                if (c->type == XML_TEXT_NODE && c->content != nullptr && view(n->name) != "documentation" &&
                    view(n->name) != "appinfo") {
                    // Blanks between child elements are only layout and pass. The break gives one
                    // report for a text node, not one for each character.
                    for (const xmlChar *p = c->content; *p; ++p)
                        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
                            report.fn(report.data, n, "Character content is not allowed here (s4s-elt-character).");
                            break;
                        }
                    continue;
                }
                // Other nodes, such as comments, are passed over and do not count as content, so a
                // comment may stand before the annotation.
                if (c->type != XML_ELEMENT_NODE) continue;
                bool isAnn = c->ns != nullptr && view(c->ns->href) == kXsdNs && view(c->name) == "annotation";
                if (isAnn && view(n->name) == "annotation") {
                    report.fn(report.data, c, "An annotation may not contain an annotation (s4s-elt-invalid-content.1).");
                } else if (isAnn && view(n->name) != "schema" && view(n->name) != "redefine") {
                    // Schema and redefine are exempt by the condition above and may hold
                    // annotations anywhere, in any number. Elsewhere, in annotation, simpleType,
                    // annotation the third child is reported, since both flags are set by then.
                    if (seenOther || seenAnnotation)
                        report.fn(report.data, c, "An annotation must come first, and only once (s4s-elt-must-match).");
                    seenAnnotation = true;
                } else if (!isAnn) {
                    // Set for foreign elements as well, so an annotation after one of them is also
                    // late.
                    seenOther = true;
                    // An unknown element has no content rules to apply, so its children are not
                    // measured against childAllowed; one report for the element itself is enough.
                    if (rule != nullptr && c->ns != nullptr && view(c->ns->href) == kXsdNs) {
                        std::string_view parent =
                            n->parent != nullptr && n->parent->type == XML_ELEMENT_NODE ? view(n->parent->name) : "";
                        if (!childAllowed(view(n->name), parent, view(c->name)))
                            report.fn(report.data, c,
                                      "This element is not allowed in '" + String(cc(n->name)) +
                                          "' (s4s-elt-invalid-content.1).");
                    }
                    // An element in no namespace counts as foreign too, which catches a schema
                    // element written without its prefix.
                    if ((c->ns == nullptr || view(c->ns->href) != kXsdNs) && view(n->name) != "appinfo" &&
                        view(n->name) != "documentation")
                        report.fn(report.data, c, "Elements of other namespaces are allowed only in appinfo and documentation (s4s-elt-invalid-content).");
                }
            }
            // Stopping at appinfo and documentation leaves all that is inside them unread, so even
            // misplaced schema elements there bring no report.
            descend = !inDocs && view(n->name) != "appinfo" && view(n->name) != "documentation";
        }
        if (descend && n->children != nullptr) {
            n = n->children;
            continue;
        }
        while (n != nullptr && n != root && n->next == nullptr) n = n->parent;
        // The climb ends at the nearest ancestor with a next sibling, or at the root. Stopping at
        // the root keeps the walk inside it: comments that follow the root element in the document
        // are not visited.
        if (n == nullptr || n == root) break;
        n = n->next;
    }
}

}  // namespace tessel::schemas
