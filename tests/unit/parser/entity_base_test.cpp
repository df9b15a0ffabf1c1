// Base URIs of external entities: each system identifier is resolved once,
// against the entity (or document) whose declaration names it, also when
// that declaration sits in a parameter entity from another folder and the
// document is named by a relative path.
#include <gtest/gtest.h>
#include <tessel/parser.h>
#include <tessel/tree.h>
#include <tessel/xmlmemory.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct BaseCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> files;  // relative path, text
    const char *expected;  // the root's text once entities are replaced
};

// The document is always main.xml with root <r>&t;</r>; a file that holds
// "wrong" is what a second resolution (or the wrong base) would fetch.
const BaseCase kCases[] = {
    {"declared in an internal parameter entity that took its text from another folder",
     {{"main.xml",
       "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY % pe SYSTEM 'sub1/pe.ent'>%pe;%intpe;]><r>&t;</r>"},
      {"sub1/pe.ent", "<!ENTITY % extpe SYSTEM '../sub2/ext.ent'><!ENTITY % intpe \"%extpe;\">"},
      {"sub2/ext.ent", "<!ENTITY t SYSTEM 't.txt'>"},
      {"t.txt", "right"},
      {"sub2/t.txt", "wrong"},
      {"sub1/t.txt", "wrong"}},
     "right"},
    {"declared in an external subset's parameter entity from another folder",
     {{"main.xml", "<!DOCTYPE r SYSTEM 'dtd/ext.dtd'><r>&t;</r>"},
      {"dtd/ext.dtd", "<!ELEMENT r ANY><!ENTITY % pe SYSTEM '../ents/p.ent'>%pe;"},
      {"ents/p.ent", "<!ENTITY t SYSTEM 't.txt'>"},
      {"ents/t.txt", "right"},
      {"dtd/t.txt", "wrong"},
      {"t.txt", "wrong"}},
     "right"},
    {"nested parameter entities climbing out of two folders",
     {{"main.xml", "<!DOCTYPE r SYSTEM 'dtd/ext.dtd'><r>&t;</r>"},
      {"dtd/ext.dtd", "<!ELEMENT r ANY><!ENTITY % pe SYSTEM '../ents/p.ent'>%pe;"},
      {"ents/p.ent", "<!ENTITY % q SYSTEM 'deep/q.ent'>%q;"},
      {"ents/deep/q.ent", "<!ENTITY t SYSTEM '../../t.txt'>"},
      {"t.txt", "right"},
      {"ents/t.txt", "wrong"},
      {"dtd/t.txt", "wrong"}},
     "right"},
};

class EntityBase : public ::testing::TestWithParam<BaseCase> {
  protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("tessel-base-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        for (const auto &[path, text] : GetParam().files) {
            std::filesystem::path p = dir_ / path;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << text;
        }
        old_ = std::filesystem::current_path();
        // The document is named relatively, so every base is a relative one.
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::filesystem::path dir_;
    std::filesystem::path old_;
};

TEST_P(EntityBase, ResolvedOnceAgainstTheDeclaringEntity) {
    const BaseCase &c = GetParam();
    // A validating parse loads what it needs on its own.
    const int modes[] = {XML_PARSE_NOENT | XML_PARSE_DTDLOAD, XML_PARSE_NOENT | XML_PARSE_DTDVALID};
    for (int options : modes) {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        ASSERT_NE(ctxt, nullptr);
        xmlDocPtr doc = xmlCtxtReadFile(ctxt, "main.xml", nullptr,
                                        options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        ASSERT_NE(doc, nullptr) << c.name;
        xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(doc));
        EXPECT_STREQ(reinterpret_cast<const char *>(text), c.expected) << c.name;
        xmlFree(text);
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
    }
}

INSTANTIATE_TEST_SUITE_P(Nested, EntityBase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BaseCase> &i) {
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
