// Parsed trees whose attributes share one piece of memory with their value, and shared blank text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>

#include "fault.h"

namespace {

const xmlChar *X(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

// Takes over a string allocated by the library: it is copied, then released with xmlFree. Null
// gives "(null)", so a missing value cannot pass for an empty one.
std::string take(xmlChar *s) {
    std::string r = s != nullptr ? reinterpret_cast<const char *>(s) : "(null)";
    xmlFree(s);
    return r;
}

// Counts nodes announced and withdrawn through the registration hooks.
class Hooks {
  public:
    // The hooks carry no state of their own, so the count is static and starts again at 0 here.
    // Two objects alive at once would share it, and the second would wipe the first one's count.
    Hooks() {
        live = 0;
        oldReg_ = xmlRegisterNodeDefault([](xmlNodePtr) { ++live; });
        oldDereg_ = xmlDeregisterNodeDefault([](xmlNodePtr) { --live; });
    }
    ~Hooks() {
        xmlRegisterNodeDefault(oldReg_);
        xmlDeregisterNodeDefault(oldDereg_);
    }
    // A copy would put the old hooks back a second time, possibly while another object still
    // counts.
    Hooks(const Hooks &) = delete;
    Hooks &operator=(const Hooks &) = delete;
    static inline int live = 0;

  private:
    xmlRegisterNodeFunc oldReg_;
    xmlDeregisterNodeFunc oldDereg_;
};

// The root has five children: indentation, c, indentation, f and a final newline. Element c holds
// two blanks and an attribute with an empty value; the edits below reach nodes by these positions.
const char kDoc[] =
    "<r a=\"one\" b=\"two\">\n"
    "  <c d=\"three\" e=\"\">  </c>\n"
    "  <f/>\n"
    "</r>";

// No parse options are given, so blank text stays in the tree as nodes.
xmlDocPtr parse(const std::string &xml) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "mem.xml", nullptr, 0);
}

// Looks at direct children and returns the first element of that name, or null. Indentation nodes
// are skipped by the type check.
xmlNodePtr child(xmlNodePtr parent, const char *name) {
    for (xmlNodePtr n = parent->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, X(name))) return n;
    return nullptr;
}

// Everything under root as one string: attribute values in brackets, text as it is.
std::string flatten(xmlNodePtr node) {
    // Element names are left out and a child element is put in angle brackets: c becomes
    // <[d=three][e=]  >, with its two blanks before the closing bracket. The attribute string is
    // newly allocated, so take() releases it; otherwise the memory check would count it.
    std::string out;
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next)
        out += "[" + std::string(reinterpret_cast<const char *>(a->name)) + "=" +
               take(xmlNodeListGetString(node->doc, a->children, 1)) + "]";
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            out += "<" + flatten(c) + ">";
        else if (c->content != nullptr)
            out += reinterpret_cast<const char *>(c->content);
    }
    return out;
}

// The edit works on a freshly parsed document and must leave it whole, because the test reads and
// frees it afterwards.
struct EditCase {
    const char *name;
    std::function<void(xmlDocPtr)> edit;
    const char *expected;  // flatten(root) afterwards
};

const EditCase kEdits[] = {
    {"untouched", [](xmlDocPtr) {}, "[a=one][b=two]\n  <[d=three][e=]  >\n  <>\n"},
    {"replace a value", [](xmlDocPtr d) { xmlSetProp(xmlDocGetRootElement(d), X("a"), X("uno")); },
     "[a=uno][b=two]\n  <[d=three][e=]  >\n  <>\n"},
    {"set the attribute's content",
     [](xmlDocPtr d) {
         // An attribute begins with the same fields as a node, its type included, so node
         // functions accept it through this cast.
         xmlNodeSetContent(reinterpret_cast<xmlNodePtr>(xmlDocGetRootElement(d)->properties),
                           X("1"));
     },
     "[a=1][b=two]\n  <[d=three][e=]  >\n  <>\n"},
    {"grow a value's text",
     [](xmlDocPtr d) {
         // The second attribute is b, and its first child is the text "two", which grows to
         // "two-more" in place in the tree.
         xmlNodeAddContent(xmlDocGetRootElement(d)->properties->next->children, X("-more"));
     },
     "[a=one][b=two-more]\n  <[d=three][e=]  >\n  <>\n"},
    {"remove an attribute", [](xmlDocPtr d) { xmlRemoveProp(xmlDocGetRootElement(d)->properties); },
     "[b=two]\n  <[d=three][e=]  >\n  <>\n"},
    {"free a value's text before its attribute",
     [](xmlDocPtr d) {
         // The text goes first while its attribute stays in use. If both share one piece of
         // memory, freeing the text must not release the attribute, which then receives a new
         // value.
         xmlAttrPtr a = xmlDocGetRootElement(d)->properties;
         xmlNodePtr t = a->children;
         // Freeing a node does not detach it, so without the unlink the attribute would keep a
         // pointer to freed text.
         xmlUnlinkNode(t);
         xmlFreeNode(t);
         xmlNodeSetContent(reinterpret_cast<xmlNodePtr>(a), X("new"));
     },
     "[a=new][b=two]\n  <[d=three][e=]  >\n  <>\n"},
    {"free an element with its attributes",
     [](xmlDocPtr d) {
         // The indentation on both sides of c stays behind as two separate text nodes, which is
         // why the expected string has a line break and two blanks twice in a row.
         xmlNodePtr c = child(xmlDocGetRootElement(d), "c");
         xmlUnlinkNode(c);
         xmlFreeNode(c);
     },
     "[a=one][b=two]\n  \n  <>\n"},
    {"grow indentation",
     [](xmlDocPtr d) { xmlNodeAddContent(xmlDocGetRootElement(d)->children, X("x")); },
     "[a=one][b=two]\n  x<[d=three][e=]  >\n  <>\n"},
    {"replace indentation",
     [](xmlDocPtr d) {
         xmlNodeSetContent(child(xmlDocGetRootElement(d), "c")->children, X("inside"));
     },
     "[a=one][b=two]\n  <[d=three][e=]inside>\n  <>\n"},
    {"concatenate to indentation",
     [](xmlDocPtr d) { xmlTextConcat(xmlDocGetRootElement(d)->last, X("!"), 1); },
     "[a=one][b=two]\n  <[d=three][e=]  >\n  <>\n!"},
};

// Warm up whatever the parser sets up once, outside the counted part.
void warmUp() {
    // Without this, state that the parser keeps after its first use would be reported as memory
    // left behind by the first case.
    xmlFreeDoc(parse(kDoc));
}

TEST(TreeMemory, EditsOnParsedAttributesAndBlanks) {
    warmUp();
    for (const EditCase &c : kEdits) {
        tessel::test::ScopedDebugAllocator counting;
        // The level is taken before the parse, and the document is allocated and freed while the
        // same allocator is active; otherwise the two readings could not be compared.
        long before = xmlMemUsed();
        {
            // The inner block puts the old hooks back and ends the document's life before memory
            // is compared.
            Hooks hooks;
            xmlDocPtr doc = parse(kDoc);
            ASSERT_NE(doc, nullptr) << c.name;
            c.edit(doc);
            EXPECT_EQ(flatten(xmlDocGetRootElement(doc)), c.expected) << c.name;
            xmlFreeDoc(doc);
            // Must follow xmlFreeDoc and come while the hooks are still installed, since freeing
            // is what brings the count down.
            EXPECT_EQ(Hooks::live, 0) << c.name << ": registrations unbalanced";
        }
        EXPECT_EQ(xmlMemUsed(), before) << c.name << ": memory left behind";
    }
}

struct MoveCase {
    const char *name;
    bool copy;        // copy the element instead of moving it
    bool freeSource;  // free the parsed document before using the result
};

const MoveCase kMoves[] = {
    {"moved, source freed first", false, true},
    {"moved, source freed last", false, false},
    {"copied, source freed first", true, true},
};

// Attributes and their values carved together stay whole in another document,
// also once the document they were parsed into is gone.
TEST(TreeMemory, AttributesOutliveTheirDocument) {
    warmUp();
    for (const MoveCase &m : kMoves) {
        tessel::test::ScopedDebugAllocator counting;
        long before = xmlMemUsed();
        {
            Hooks hooks;
            xmlDocPtr src = parse(kDoc);
            ASSERT_NE(src, nullptr);
            xmlDocPtr dst = xmlNewDoc(X("1.0"));
            xmlNodePtr root = xmlNewDocNode(dst, nullptr, X("o"), nullptr);
            xmlDocSetRootElement(dst, root);
            xmlNodePtr c = child(xmlDocGetRootElement(src), "c");
            if (m.copy) {
                // The copy is deep, taking attributes and children along, and the source keeps its
                // own element.
                c = xmlDocCopyNode(c, dst, 1);
            } else {
                // A moved element has to leave the source tree first, or freeing the source would
                // free it too.
                xmlUnlinkNode(c);
            }
            // Adding the element also changes the document its nodes refer to. That has to happen
            // while the source still exists, so it comes before the source is freed.
            xmlAddChild(root, c);
            if (m.freeSource) xmlFreeDoc(src);
            EXPECT_EQ(flatten(root), "<[d=three][e=]  >") << m.name;
            xmlSetProp(c, X("d"), X("changed"));
            // The second attribute is e. Its empty value still has a text child, which grows from
            // nothing to "grown"; this checks that moved or copied values can be changed as well
            // as read.
            xmlNodeAddContent(c->properties->next->children, X("grown"));
            EXPECT_EQ(flatten(root), "<[d=changed][e=grown]  >") << m.name;
            // The element now belongs to dst and is freed with it. In the second case this happens
            // while the source is still there.
            xmlFreeDoc(dst);
            if (!m.freeSource) xmlFreeDoc(src);
            EXPECT_EQ(Hooks::live, 0) << m.name;
        }
        EXPECT_EQ(xmlMemUsed(), before) << m.name << ": memory left behind";
    }
}

// A document large enough to fill chunks of every size, with values too
// long to share a piece, parsed twice so that the second parse runs on the
// memory the first gave back.
TEST(TreeMemory, LargeDocumentsParsedInTurn) {
    std::string xml = "<list>\n";
    std::string longValue(70000, 'v');
    for (int i = 0; i < 60000; i++) {
        // The long value appears at items 7, 20007 and 40007, so three oversized values sit among
        // many short ones.
        xml += "  <item n=\"" + std::to_string(i) + "\" v=\"" + (i % 20000 == 7 ? longValue : "x") +
               "\">\n    <t>text " + std::to_string(i) + "</t>\n  </item>\n";
    }
    xml += "</list>\n";
    for (int round = 0; round < 2; round++) {
        Hooks hooks;
        xmlDocPtr doc = parse(xml);
        ASSERT_NE(doc, nullptr);
        int items = 0;
        bool ok = true;
        for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next) {
            // Skips the indentation between items.
            if (n->type != XML_ELEMENT_NODE) continue;
            std::string v = take(xmlGetProp(n, X("v")));
            // The running index must equal n, so a lost or reordered item shows up. Once ok is
            // false the later calls are skipped, and with them the strings they would allocate.
            // For item 0 the expected content is the indentation, "text 0" and the closing
            // indentation.
            ok = ok && take(xmlGetProp(n, X("n"))) == std::to_string(items) &&
                 v == (items % 20000 == 7 ? longValue : "x") &&
                 take(xmlNodeGetContent(n)) == "\n    text " + std::to_string(items) + "\n  ";
            items++;
        }
        EXPECT_TRUE(ok) << "round " << round;
        // Guards against a list that ends early, which would leave ok true.
        EXPECT_EQ(items, 60000);
        xmlFreeDoc(doc);
        EXPECT_EQ(Hooks::live, 0);
    }
}

// Every allocation of a parse refused in turn: attributes carved with their
// value, and blank text taken from the document, fail and free cleanly.
TEST(TreeMemory, AllocationFailuresWhileBuilding) {
    warmUp();
    std::string xml = "<r>\n";
    for (int i = 0; i < 12; i++)
        xml += "  <e a=\"" + std::to_string(i) + "\" b=\"value\">\n    <f>t</f>\n  </e>\n";
    xml += "</r>";
    // Returns false if the parse gave no document. The input is built outside, so the operation
    // can be repeated on the same text.
    auto op = [&] {
        xmlDocPtr doc = parse(xml);
        if (doc == nullptr) return false;
        // Checked in place: a string built here would meet the refusals too.
        xmlNodePtr last = xmlDocGetRootElement(doc)->last;
        while (last != nullptr && last->type != XML_ELEMENT_NODE) last = last->prev;
        // The root ends with a newline text node, so the loop above steps back to the last
        // element, whose attributes are a="11" and b="value". The null checks let an incomplete
        // tree give false instead of a crash.
        xmlAttrPtr a = last != nullptr ? last->properties : nullptr;
        bool ok = a != nullptr && a->children != nullptr &&
                  xmlStrEqual(a->children->content, X("11")) && a->next != nullptr &&
                  a->next->children != nullptr &&
                  xmlStrEqual(a->next->children->content, X("value"));
        xmlFreeDoc(doc);
        return ok;
    };
    for (auto mode : {tessel::test::FaultMode::Transient, tessel::test::FaultMode::Persistent}) {
        tessel::test::SweepResult r =
            tessel::test::sweepAllocationFaults("parse with attributes and indentation", op, mode);
        EXPECT_TRUE(r.completed);
        EXPECT_GT(r.runs, 10);  // the parse allocates; every allocation was refused once
    }
}

}  // namespace
