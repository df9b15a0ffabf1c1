// Characters that must become references for the output to read back the same: XML 1.1 controls
// and line ends, entity values and attribute defaults.
#include <gtest/gtest.h>
#include <tessel/dtd.h>
#include <tessel/entities.h>
#include <tessel/parser.h>
#include <tessel/save.h>
#include <tessel/tree.h>

#include <string>

#include "save_helpers.h"

using tessel::test::DocPtr;
using tessel::test::X;

namespace {

struct EscapeCase {
    const char *name;
    const char *source;    // parsed, then saved
    const char *expected;  // the saved document, exactly
};

const EscapeCase kCases[] = {
    {"Xml11ControlsInText",
     "<?xml version='1.1'?><r>&#x1;&#x7F;&#x85;&#x2028;\t&#xD;\xC2\xA0\xE2\x80\xA9</r>",
     "<?xml version=\"1.1\" "
     "encoding=\"UTF-8\"?>\n<r>&#x1;&#x7F;&#x85;&#x2028;\t&#13;\xC2\xA0\xE2\x80\xA9</r>\n"},
    {"Xml11ControlsInAttribute", "<?xml version='1.1'?><r a='&#x1F;&#x9F;&#x2028;'/>",
     "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n<r a=\"&#x1F;&#x9F;&#x2028;\"/>\n"},
    {"Xml10KeepsOtherCharacters", "<r>\xC2\x85\xE2\x80\xA8\xC2\xA0</r>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xC2\x85\xE2\x80\xA8\xC2\xA0</r>\n"},
    // Replacement text holds what character references stood for, so a
    // literal "&#38;" there must not read back as a reference; entity
    // references stay; CR would be read back as LF.
    {"EntityValueReferences",
     "<!DOCTYPE r [<!ENTITY e 'a&#38;#38;b&amp;c&#13;d&#37;e&#34;f'>]><r/>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [\n<!ENTITY e "
     "\"a&#x26;#38;b&amp;c&#xD;d&#x25;e&#x22;f\">\n]>\n"
     "<r/>\n"},
    {"Xml11EntityValue", "<?xml version='1.1'?><!DOCTYPE r [<!ENTITY e '&#x85;&#x1;'>]><r/>",
     "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [\n<!ENTITY e "
     "\"&#x85;&#x1;\">\n]>\n<r/>\n"},
    // A stored default keeps its references; '<' and the quote are escaped.
    {"AttributeDefault",
     "<!DOCTYPE r [<!ENTITY g 'x'><!ATTLIST r a CDATA '&g;&amp;&lt;&#34;&#9;'>]><r/>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [\n<!ENTITY g \"x\">\n"
     "<!ATTLIST r a CDATA \"&g;&#38;&lt;&quot;&#9;\">\n]>\n<r/>\n"},
};

class DeclarationEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DeclarationEscapes, OutputIsExactAndReadsBackTheSame) {
    const EscapeCase &c = GetParam();
    std::string src = c.source;
    DocPtr doc(xmlReadMemory(src.data(), static_cast<int>(src.size()), "case.xml", nullptr, 0));
    ASSERT_NE(doc, nullptr);
    // In UTF-8, so that only the rules under test turn characters into references.
    std::string out = tessel::test::saveDoc(doc.get(), 0, "UTF-8");
    EXPECT_EQ(out, c.expected);

    DocPtr again(xmlReadMemory(out.data(), static_cast<int>(out.size()), "case.xml", nullptr, 0));
    ASSERT_NE(again, nullptr) << out;
    xmlNodePtr r0 = xmlDocGetRootElement(doc.get());
    xmlNodePtr r1 = xmlDocGetRootElement(again.get());
    xmlChar *t0 = xmlNodeGetContent(r0);
    xmlChar *t1 = xmlNodeGetContent(r1);
    EXPECT_STREQ(reinterpret_cast<const char *>(t0), reinterpret_cast<const char *>(t1));
    xmlFree(t0);
    xmlFree(t1);
    for (xmlAttrPtr a = r0->properties; a != nullptr; a = a->next) {
        xmlChar *v0 = xmlGetProp(r0, a->name);
        xmlChar *v1 = xmlGetProp(r1, a->name);
        EXPECT_STREQ(reinterpret_cast<const char *>(v0), reinterpret_cast<const char *>(v1));
        xmlFree(v0);
        xmlFree(v1);
    }
    if (doc->intSubset != nullptr) {
        ASSERT_NE(again->intSubset, nullptr);
        for (xmlNodePtr d = doc->intSubset->children; d != nullptr; d = d->next) {
            if (d->type == XML_ENTITY_DECL) {
                xmlEntityPtr e0 = reinterpret_cast<xmlEntityPtr>(d);
                xmlEntityPtr e1 = xmlGetDocEntity(again.get(), e0->name);
                ASSERT_NE(e1, nullptr);
                EXPECT_STREQ(reinterpret_cast<const char *>(e0->content),
                             reinterpret_cast<const char *>(e1->content));
            } else if (d->type == XML_ATTRIBUTE_DECL) {
                xmlAttributePtr a0 = reinterpret_cast<xmlAttributePtr>(d);
                xmlAttributePtr a1 = xmlGetDtdAttrDesc(again->intSubset, a0->elem, a0->name);
                ASSERT_NE(a1, nullptr);
                EXPECT_STREQ(reinterpret_cast<const char *>(a0->defaultValue),
                             reinterpret_cast<const char *>(a1->defaultValue));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Save, DeclarationEscapes, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
