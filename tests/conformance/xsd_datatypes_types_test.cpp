// The datatype cases of ../shared/conformance/xsd-datatypes/xsdtest.xml:
// every valid and invalid lexical value, equivalence classes, order and
// length, run through the datatype interface and compared with a committed
// result list.
#include <gtest/gtest.h>

#include <tessel/entities.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlschemastypes.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "suite_xml.h"
#include "xmlts_results.h"

namespace {

using suite::named;
using suite::content;
using suite::attr;

// Namespaces in scope at a node of the suite; unparsed entities of the
// case's internal subset.
struct Scope {
    // Together with node this is where resolve looks up prefixes, so both must belong to the suite
    // document and not to the parsed subset.
    xmlDocPtr doc = nullptr;
    xmlNodePtr node = nullptr;
    // Null when the case has no internal subset; no name then counts as an unparsed entity.
    xmlDocPtr subset = nullptr;
};

// Callback for prefixes inside a value. It returns null for a prefix that is not bound at the
// node; otherwise the string belongs to the suite document.
const xmlChar *resolve(void *data, const xmlChar *prefix) {
    auto *s = static_cast<Scope *>(data);
    xmlNsPtr ns = xmlSearchNs(s->doc, s->node, prefix);
    return ns == nullptr ? nullptr : ns->href;
}

int unparsed(void *data, const xmlChar *name) {
    auto *s = static_cast<Scope *>(data);
    if (s->subset == nullptr) return 0;
    xmlEntityPtr e = xmlGetDocEntity(s->subset, name);
    // Being declared is not enough: an internal entity or a parsed external one gives 0 as well.
    return e != nullptr && e->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY;
}

// The result of one validation. runType takes rc 0 as accepted and 1 as invalid, and any other
// code fails both expectations. Copying a Checked copies only the pointer, so value must be freed
// exactly once by whoever received it from check.
struct Checked {
    int rc;
    xmlDatatypeValuePtr value;
    std::string message;
};

// Validates text against t, with prefixes and the internal subset taken from node. The node passed
// therefore matters as much as the text.
Checked check(xmlDatatypePtr t, xmlDocPtr doc, xmlNodePtr node, const std::string &text) {
    Scope scope{doc, node, nullptr};
    std::string subset = attr(node, "internalSubset");
    if (!subset.empty()) {
        // The attribute holds bare declarations, so they are wrapped in a DOCTYPE with an empty
        // root element x. Parsing that small document gives unparsed a DTD to search.
        std::string d = "<!DOCTYPE x [" + subset + "]><x/>";
        scope.subset =
            xmlReadMemory(d.data(), static_cast<int>(d.size()), "subset.xml", nullptr, 0);
    }
    // Scope and context live on this stack frame, which is enough because the callbacks are needed
    // only during the validation call.
    xmlDatatypeContext ctx{resolve, unparsed, nullptr, &scope};
    Checked c{0, nullptr, ""};
    char *msg = nullptr;
    c.rc = xmlDatatypeValidate(t, reinterpret_cast<const xmlChar *>(text.c_str()), &ctx, &c.value,
                               &msg, nullptr);
    if (msg != nullptr) c.message = msg;
    xmlFree(msg);
    // Freed only after validation, since unparsed may search the subset during the call.
    if (scope.subset != nullptr) xmlFreeDoc(scope.subset);
    return c;
}

std::vector<xmlNodePtr> values(xmlNodePtr n) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
        if (named(c, "value")) out.push_back(c);
    return out;
}

void runType(xmlDocPtr doc, xmlNodePtr dt, std::vector<xmlts::Outcome> &outcomes) {
    std::string name = attr(dt, "name");
    xmlDatatypePtr t = xmlDatatypeGetBuiltin(reinterpret_cast<const xmlChar *>(name.c_str()));
    int n = 0;
    // Numbers the outcomes within one type, whatever their category, so ids look like the type
    // name, 3 and valid. A new case in the middle shifts the numbers after it and with them the
    // entries of the committed list.
    auto add = [&](const char *cat, bool pass, const std::string &why) {
        outcomes.push_back({name + " " + std::to_string(++n) + " " + cat, cat, name, pass, why});
    };
    if (t == nullptr) {
        add("lookup", false, "unknown type");
        return;
    }
    for (xmlNodePtr c = dt->children; c != nullptr; c = c->next) {
        if (named(c, "valid") || named(c, "invalid")) {
            bool want = named(c, "valid");
            std::string text = content(c);
            Checked r = check(t, doc, c, text);
            // Only the return code matters for these cases, so the value is released at once.
            xmlDatatypeFreeValue(r.value);
            add(want ? "valid" : "invalid", r.rc == (want ? 0 : 1),
                "'" + text + "' gave " + std::to_string(r.rc) + " " + r.message);
        } else if (named(c, "equiv")) {
            std::vector<std::vector<Checked>> classes;
            for (xmlNodePtr k = c->children; k != nullptr; k = k->next) {
                if (!named(k, "class")) continue;
                classes.emplace_back();
                for (xmlNodePtr v : values(k))
                    classes.back().push_back(check(t, doc, c, content(v)));
            }
            // One outcome per value: equal to its own class, unequal to the others.
            for (std::size_t i = 0; i < classes.size(); ++i) {
                for (std::size_t j = 0; j < classes[i].size(); ++j) {
                    const Checked &a = classes[i][j];
                    // A value that failed validation cannot be compared and fails at once, with
                    // the validation message as the reason.
                    bool ok = a.value != nullptr;
                    std::string why = a.message;
                    // Compares the value with every value of every class, itself included. With
                    // classes of 2 and 1 values there are 3 outcomes; the first value must equal
                    // both of class 0 and differ from the one in class 1. The loops stop at the
                    // first mismatch, so why names just that one.
                    for (std::size_t k = 0; k < classes.size() && ok; ++k) {
                        for (std::size_t m = 0; m < classes[k].size() && ok; ++m) {
                            const Checked &b = classes[k][m];
                            // The equality call must return exactly 1 inside the class and 0
                            // outside it, so another return code is a failure in both cases. An
                            // invalid value in any class also fails each value compared with it.
                            ok = b.value != nullptr &&
                                 xmlDatatypeValuesEqual(a.value, b.value) == (i == k ? 1 : 0);
                            if (!ok)
                                why += " wrong against class " + std::to_string(k) + " value " +
                                       std::to_string(m);
                        }
                    }
                    add("equiv", ok,
                        "class " + std::to_string(i) + " value " + std::to_string(j) + ": " + why);
                }
            }
            // The values are released only now, because each of them takes part in the comparisons
            // of all the others.
            for (auto &cl : classes)
                for (auto &v : cl) xmlDatatypeFreeValue(v.value);
        } else if (named(c, "lessThan") || named(c, "incomparable")) {
            auto vs = values(c);
            // Order cases are pairs. Any other number of values is passed over without an outcome
            // and without using up a number.
            if (vs.size() != 2) continue;
            Checked a = check(t, doc, vs[0], content(vs[0]));
            Checked b = check(t, doc, vs[1], content(vs[1]));
            int r = xmlDatatypeCompareValues(a.value, b.value);
            int back = xmlDatatypeCompareValues(b.value, a.value);
            // For lessThan both directions must agree: less one way and greater the other. An
            // incomparable pair must give none of less, greater, equal or error, and the separate
            // equality test must say 0 too.
            bool ok = named(c, "lessThan")
                          ? r == XML_DATATYPE_LESS && back == XML_DATATYPE_GREATER
                          : r != XML_DATATYPE_LESS && r != XML_DATATYPE_GREATER &&
                                r != XML_DATATYPE_EQUAL && r != XML_DATATYPE_COMPARE_ERROR &&
                                xmlDatatypeValuesEqual(a.value, b.value) == 0;
            add(named(c, "lessThan") ? "order" : "incomparable", ok,
                content(vs[0]) + " vs " + content(vs[1]) + " gave " + std::to_string(r));
            xmlDatatypeFreeValue(a.value);
            xmlDatatypeFreeValue(b.value);
        } else if (named(c, "length")) {
            std::string len = attr(c, "value");
            // The stated length must be the exact one. For a value of 5 the text is checked
            // against a length facet of 5, which must accept it, and one of 6, which must reject
            // it.
            std::string more = std::to_string(std::stoll(len) + 1);
            std::string text = content(c);
            bool ok = true;
            std::string why;
            for (const std::string &l : {len, more}) {
                xmlDatatypeFacet f{reinterpret_cast<const xmlChar *>("length"),
                                   reinterpret_cast<const xmlChar *>(l.c_str()), 0};
                char *msg = nullptr;
                // Derives a temporary type from t with the length facet as its only restriction.
                // It is freed at the end of each round, while the built-in t is left alone.
                xmlDatatypePtr d = xmlDatatypeRestrict(t, nullptr, &f, 1, nullptr, &msg, nullptr);
                if (d == nullptr) {
                    ok = false;
                    why = msg != nullptr ? msg : "restriction refused";
                    xmlFree(msg);
                    // If the restriction itself is refused there is no type to check against, so
                    // the case fails here and the second length is not tried.
                    break;
                }
                Checked r = check(d, doc, c, text);
                xmlDatatypeFreeValue(r.value);
                // A mismatch does not end the loop. If both lengths go wrong, the reason reported
                // is that of the second.
                if (r.rc != (l == len ? 0 : 1)) {
                    ok = false;
                    why = "length " + l + ": " + std::to_string(r.rc) + " " + r.message;
                }
                xmlDatatypeFree(d);
            }
            add("length", ok, "'" + text + "' " + why);
        }
    }
}

TEST(XsdDatatypesConformance, Datatypes) {
    TESSEL_REQUIRE_CONFORMANCE();
    std::string path = tessel::test::conformancePath("xsd-datatypes/xsdtest.xml").string();
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr) << path;
    std::vector<xmlts::Outcome> outcomes;
    // Elements of other names under the root are ignored, and each datatype starts its own
    // numbering in runType.
    for (xmlNodePtr dt = xmlDocGetRootElement(doc)->children; dt != nullptr; dt = dt->next)
        if (named(dt, "datatype")) runType(doc, dt, outcomes);
    xmlFreeDoc(doc);
    for (const auto &o : outcomes)
        if (!o.pass) std::printf("FAIL %s: %s\n", o.id.c_str(), o.why.c_str());
    xmlts::reportOutcomes(outcomes, "xsd_datatypes_types.txt", "XML Schema datatypes");
}

}  // namespace
