// Unit tests for XML Schema: which schemas compile (and the rule a refusal names), what instances
// are valid (and the message each fault gets), streams, the push interface and counted occurrences.
#include <gtest/gtest.h>

#include <tessel/parser.h>
#include <tessel/xmlschemas.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace tessel::schemas {
// Declared by hand, so the signature and namespace must match the library's definition or the test
// will not link. runWork reads it before and after a validation and uses only the difference, so
// the absolute value does not matter here.
unsigned long long modelWork();
}

namespace {

// Shared by every handler call in the program's tests. Neither compile nor validate empties it, so
// a test clears it before the step whose messages it wants to judge, or text from an earlier step
// would satisfy its searches.
std::string collected;

// A printf-style handler installed for both errors and warnings, so the two kinds end up in one
// string in the order they were raised. It appends rather than assigns, because one compile or
// validation may report several messages.
void collect(void *, const char *msg, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, msg);
    // The size limit keeps a long message inside the buffer: at most 4095 characters and the
    // terminator are written, and the rest is dropped, including a closing newline. A check that
    // counts lines therefore depends on messages staying shorter than that.
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    collected += buf;
}

// No target namespace is set, so the components declared in the tables have no namespace and
// references to them need no prefix. That is why the messages about missing components spell them
// with empty braces, as in '{}absent'. Only the xs prefix is bound, for the schema language itself
// and its built-in types.
const std::string kHead = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";
const std::string kTail = "</xs:schema>";

// Wraps a fragment of top-level declarations into a whole schema and compiles it. A null result
// means either that no parser context could be made or that the schema was refused; collected
// holds the reasons given in the second case. The caller owns the result and releases it with
// xmlSchemaFree.
xmlSchemaPtr compile(const std::string &body) {
    std::string text = kHead + body + kTail;
    // The context is given a pointer and a length into text, so text is a named local that stays
    // alive and unchanged until the parse is over and the context is freed.
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewMemParserCtxt(text.data(), static_cast<int>(text.size()));
    if (pc == nullptr) return nullptr;
    // Must come before xmlSchemaParse, since messages raised while no handler is set would not
    // reach collected. A schema that compiles can still leave warnings there.
    xmlSchemaSetParserErrors(pc, collect, collect, nullptr);
    xmlSchemaPtr s = xmlSchemaParse(pc);
    // The parser context is released on success and on failure alike. The schema does not depend
    // on it afterwards: callers go on validating with the schema once the context is gone.
    xmlSchemaFreeParserCtxt(pc);
    return s;
}

// Parses the document into a tree and validates that tree. Zero means valid and a positive result
// is compared by the callers with the number of faults. The schema stays the caller's and can be
// used for further calls, as the SchemaCounts tests do.
int validate(xmlSchemaPtr s, const std::string &doc) {
    // The name given here is what messages use as the file name: the bad_decimal case expects its
    // text to begin with "doc.xml:1: element price:", so changing it breaks that case.
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "doc.xml", nullptr, 0);
    // A document that is not well-formed gives a value no table row expects, so a typing slip in a
    // test document shows up as a failure and cannot pass for a count of validation errors.
    if (d == nullptr) return -100;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidErrors(v, collect, collect, nullptr);
    int r = xmlSchemaValidateDoc(v, d);
    // The validation context goes first, while the document it ran over and the schema it was made
    // from still exist.
    xmlSchemaFreeValidCtxt(v);
    xmlFreeDoc(d);
    return r;
}

// One row of the compile table. The name becomes part of the test's name, so it must be unique
// within the table and use only letters, digits and underscores. The body goes between kHead and
// kTail and so holds only top-level components.
struct CompileCase {
    const char *name;
    std::string body;
    // Looked up as a substring of the messages, so a short value accepts a whole family: "rcase"
    // would also be satisfied by "rcase-Recurse". Give the full rule name where the exact rule
    // matters.
    const char *rule;  // null: the schema compiles
};

// clang-format off
const std::vector<CompileCase> compileCases = {
    {"plain_element", "<xs:element name='a' type='xs:string'/>", nullptr},
    {"unknown_type", "<xs:complexType name='t'><xs:sequence><xs:element name='a' type='nope'/></xs:sequence></xs:complexType>", "src-resolve"},
    {"unknown_type_unused", "<xs:element name='a' type='nope'/><xs:simpleType name='l'><xs:list itemType='gone'/></xs:simpleType>", nullptr},
    {"unknown_builtin", "<xs:element name='a' type='xs:timeDuration'/>", "src-resolve"},
    {"duplicate_global", "<xs:element name='a'/><xs:element name='a'/>", "sch-props-correct.2"},
    {"name_with_spaces", "<xs:element name=' spaced '/><xs:complexType name='t'><xs:sequence><xs:element ref='spaced'/></xs:sequence></xs:complexType>", nullptr},
    {"two_local_types", "<xs:attribute name='a'><xs:simpleType><xs:restriction base='xs:string'/></xs:simpleType><xs:simpleType><xs:restriction base='xs:string'/></xs:simpleType></xs:attribute>", "s4s-elt-must-match"},
    {"fixed_kept_in_value", "<xs:complexType name='b'><xs:attribute name='a' type='xs:token' fixed=' x  y '/></xs:complexType><xs:complexType name='d'><xs:complexContent><xs:restriction base='b'><xs:attribute name='a' type='xs:token' fixed='x y'/></xs:restriction></xs:complexContent></xs:complexType>", nullptr},
    {"fixed_changed", "<xs:complexType name='b'><xs:attribute name='a' type='xs:int' fixed='1'/></xs:complexType><xs:complexType name='d'><xs:complexContent><xs:restriction base='b'><xs:attribute name='a' type='xs:int' fixed='2'/></xs:restriction></xs:complexContent></xs:complexType>", "derivation-ok-restriction.2.1.3"},
    {"head_restricted_to_members", "<xs:element name='h'/><xs:element name='m1' substitutionGroup='h'/><xs:element name='m2' substitutionGroup='h'/><xs:complexType name='b'><xs:sequence><xs:element ref='h'/></xs:sequence></xs:complexType><xs:complexType name='d'><xs:complexContent><xs:restriction base='b'><xs:sequence><xs:choice><xs:element ref='m1'/><xs:element ref='m2'/></xs:choice></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>", nullptr},
    {"undeclared_notation", "<xs:notation name='png' public='image/png'/><xs:simpleType name='n'><xs:restriction base='xs:NOTATION'><xs:enumeration value='jpeg'/></xs:restriction></xs:simpleType>", "enumeration-valid-restriction"},
    {"constraint_before_type", "<xs:element name='e'><xs:key name='k'><xs:selector xpath='a'/><xs:field xpath='@n'/></xs:key><xs:complexType/></xs:element>", "s4s-elt-must-match"},
    {"fixed_count_then_same_name", "<xs:complexType name='t'><xs:sequence><xs:element name='b' minOccurs='2' maxOccurs='2'/><xs:element name='b'/></xs:sequence></xs:complexType>", nullptr},
    {"attribute_type_not_narrowed", "<xs:complexType name='b'><xs:attribute name='a' type='xs:integer'/></xs:complexType><xs:complexType name='d'><xs:complexContent><xs:restriction base='b'><xs:attribute name='a' type='xs:string'/></xs:restriction></xs:complexContent></xs:complexType>", "derivation-ok-restriction.2.1.1"},
    {"attribute_type_union_member", "<xs:simpleType name='u'><xs:union memberTypes='xs:integer xs:boolean'/></xs:simpleType><xs:complexType name='b'><xs:attribute name='a' type='u'/></xs:complexType><xs:complexType name='d'><xs:complexContent><xs:restriction base='b'><xs:attribute name='a' type='xs:int'/></xs:restriction></xs:complexContent></xs:complexType>", nullptr},
    {"simple_content_not_narrowed", "<xs:complexType name='b'><xs:simpleContent><xs:extension base='xs:decimal'/></xs:simpleContent></xs:complexType><xs:complexType name='d'><xs:simpleContent><xs:restriction base='b'><xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType></xs:restriction></xs:simpleContent></xs:complexType>", "derivation-ok-restriction.5.1.1"},
    {"repeated_element_in_repeated_choice", "<xs:complexType name='b'><xs:choice minOccurs='0' maxOccurs='unbounded'><xs:element name='e'/><xs:element name='f'/></xs:choice></xs:complexType><xs:complexType name='d'><xs:complexContent><xs:restriction base='b'><xs:sequence><xs:element name='e' minOccurs='0' maxOccurs='unbounded'/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>", nullptr},
    {"optional_element_in_optional_choice", "<xs:complexType name='b'><xs:choice minOccurs='0'><xs:element name='e'/><xs:element name='f'/></xs:choice></xs:complexType><xs:complexType name='d'><xs:complexContent><xs:restriction base='b'><xs:sequence><xs:element name='e' minOccurs='0'/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>", "rcase"},
    {"min_above_max", "<xs:complexType name='t'><xs:sequence><xs:element name='a' minOccurs='3' maxOccurs='2'/></xs:sequence></xs:complexType>", "p-props-correct.2.1"},
    {"ambiguous_choice", "<xs:complexType name='t'><xs:choice><xs:element name='a'/><xs:element name='a'/></xs:choice></xs:complexType>", "cos-nonambig"},
    {"ambiguous_counted", "<xs:complexType name='t'><xs:sequence><xs:element name='a' maxOccurs='2'/><xs:element name='a'/></xs:sequence></xs:complexType>", "cos-nonambig"},
    {"wildcard_overlap", "<xs:complexType name='t'><xs:sequence><xs:any minOccurs='0'/><xs:element name='a'/></xs:sequence></xs:complexType>", "cos-nonambig"},
    {"all_child_repeats", "<xs:complexType name='t'><xs:all><xs:element name='a' maxOccurs='2'/></xs:all></xs:complexType>", "cos-all-limited"},
    {"bad_attribute_value", "<xs:element name='a' nillable='maybe'/>", "s4s-att-invalid-value"},
    {"unknown_attribute", "<xs:element name='a' colour='red'/>", "s4s-att-not-allowed"},
    {"default_and_fixed", "<xs:element name='a' default='1' fixed='1'/>", "src-element.1"},
    {"bad_default_value", "<xs:element name='a' type='xs:int' default='x'/>", "e-props-correct.2"},
    {"self_derivation", "<xs:complexType name='t'><xs:complexContent><xs:extension base='t'/></xs:complexContent></xs:complexType>", "ct-props-correct.3"},
    {"final_extension", "<xs:complexType name='b' final='extension'/><xs:complexType name='t'><xs:complexContent><xs:extension base='b'/></xs:complexContent></xs:complexType>", "cos-ct-extends.1.1"},
    {"restriction_adds_element", "<xs:complexType name='b'><xs:sequence><xs:element name='a'/><xs:element name='c' minOccurs='0'/></xs:sequence></xs:complexType><xs:complexType name='t'><xs:complexContent><xs:restriction base='b'><xs:sequence><xs:element name='a'/><xs:element name='x'/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>", "rcase-Recurse"},
    {"restriction_keeps_subset", "<xs:complexType name='b'><xs:sequence><xs:element name='a' maxOccurs='5'/><xs:element name='c' minOccurs='0'/></xs:sequence></xs:complexType><xs:complexType name='t'><xs:complexContent><xs:restriction base='b'><xs:sequence><xs:element name='a' maxOccurs='2'/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>", nullptr},
    {"bad_selector", "<xs:element name='r'><xs:key name='k'><xs:selector xpath='a/@b'/><xs:field xpath='.'/></xs:key></xs:element>", "c-selector-xpath"},
    {"keyref_to_nothing", "<xs:element name='r'><xs:keyref name='k' refer='nope'><xs:selector xpath='a'/><xs:field xpath='.'/></xs:keyref></xs:element>", "c-props-correct.1"},
    {"bad_facet", "<xs:simpleType name='s'><xs:restriction base='xs:int'><xs:maxLength value='3'/></xs:restriction></xs:simpleType>", "cos-applicable-facets"},
    {"substitution_type_mismatch", "<xs:element name='h' type='xs:int'/><xs:element name='m' type='xs:boolean' substitutionGroup='h'/>", "e-props-correct.4"},
};
// clang-format on

class SchemaCompile : public testing::TestWithParam<CompileCase> {};

// Runs one row: compile the body, then look at the result and the collected text. Rows often come
// in pairs that mark a boundary. For instance, fixed ' x  y ' on an xs:token attribute may be
// restated as 'x y', because whitespace collapsing makes both the same value, while changing an
// xs:int from '1' to '2' is refused under derivation-ok-restriction.2.1.3.
TEST_P(SchemaCompile, AcceptsOrNamesTheRule) {
    const CompileCase &c = GetParam();
    collected.clear();
    xmlSchemaPtr s = compile(c.body);
    // Compare two accepted and refused counts. With b exactly twice and then b again, the third b
    // can only be the second declaration, so the schema compiles. With a once or twice and then a,
    // the second a could belong to either declaration, so cos-nonambig is expected.
    if (c.rule == nullptr) {
        EXPECT_NE(s, nullptr) << collected;
    } else {
        // An EXPECT and not an ASSERT, so that a schema accepted by mistake still has its messages
        // checked and is still freed at the end.
        EXPECT_EQ(s, nullptr);
        EXPECT_NE(collected.find(c.rule), std::string::npos) << collected;
        // The rule name alone is not enough: the message must also carry the prefix that marks it
        // as an error from schema parsing.
        EXPECT_NE(collected.find("Schemas parser error"), std::string::npos) << collected;
    }
    // Also reached with null after a refusal, which xmlSchemaFree has to accept; SchemaArguments
    // covers that separately.
    xmlSchemaFree(s);
}

// The lambda replaces the default numeric suffix with the row's name, giving tests such as
// Table/SchemaCompile.AcceptsOrNamesTheRule/min_above_max that can be picked with a filter and
// keep their names when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Table, SchemaCompile, testing::ValuesIn(compileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One row of the validation table. Its schema has to compile, even where a document is meant to
// fail, because ReportsEachFault stops at a refused schema.
struct ValidateCase {
    const char *name;
    std::string schema;
    std::string doc;
    // Checked twice, against the validator's return value and against the number of lines
    // collected, so a fault that is counted but not reported, or reported but not counted, fails
    // the row.
    int errors;           // 0 valid; otherwise the number of messages
    const char *message;  // a message that must appear (null: none checked)
};

// Used by the most varied rows and also by the stream and push tests. Order matters in it: title,
// author, then an optional price. The qty limit is inclusive, so 100 would pass and 120 breaks the
// maxInclusive facet.
const std::string kBook =
    "<xs:element name='book'><xs:complexType><xs:sequence>"
    "<xs:element name='title' type='xs:string'/><xs:element name='author' type='xs:string'/>"
    "<xs:element name='price' type='xs:decimal' minOccurs='0'/></xs:sequence>"
    "<xs:attribute name='qty'><xs:simpleType><xs:restriction base='xs:integer'>"
    "<xs:maxInclusive value='100'/></xs:restriction></xs:simpleType></xs:attribute>"
    "<xs:attribute name='id' type='xs:ID'/></xs:complexType></xs:element>";
// Each i may carry an ID, a reference, or both. One row places the reference before the ID it
// names and expects no error, so references can only be settled after the elements that follow
// have been seen.
const std::string kIds =
    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='i' maxOccurs='unbounded'>"
    "<xs:complexType><xs:attribute name='id' type='xs:ID'/><xs:attribute name='ref' type='xs:IDREF'/>"
    "</xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element>";
// The key and the keyref are declared on r, so their selectors run over its p and q children. The
// fields are xs:int and compare by value: n='1' and n='01' are the same key, and the message shows
// it as '1'.
const std::string kKeys =
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='p' maxOccurs='unbounded'><xs:complexType><xs:attribute name='n' type='xs:int'/></xs:complexType></xs:element>"
    "<xs:element name='q' minOccurs='0' maxOccurs='unbounded'><xs:complexType><xs:attribute name='to' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='pk'><xs:selector xpath='p'/><xs:field xpath='@n'/></xs:key>"
    "<xs:keyref name='qr' refer='pk'><xs:selector xpath='q'/><xs:field xpath='@to'/></xs:keyref></xs:element>";
// The u elements declare no type, so each instance may choose one with xsi:type. In the row that
// uses this, xs:decimal 1.0 and xs:unsignedByte 1 are the same number and must clash, although
// both the text and the types differ.
const std::string kAnyUnique =
    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='u' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType><xs:unique name='one'><xs:selector xpath='u'/><xs:field "
    "xpath='.'/>"
    "</xs:unique></xs:element>";
// The instance <r/> does not write the attribute at all. The default 'abc' still takes part in the
// reference check, and as no ID of that name exists, one error is expected.
const std::string kDefaultRef =
    "<xs:element name='r'><xs:complexType><xs:attribute name='to' type='xs:IDREFS' default='abc'/>"
    "</xs:complexType></xs:element>";
// Only the declared type's blocking counts, not that of types in between.
const std::string kBlockChain =
    "<xs:complexType name='b'><xs:sequence><xs:element name='a'/></xs:sequence></xs:complexType>"
    "<xs:complexType name='dr' block='restriction'><xs:complexContent><xs:restriction "
    "base='b'><xs:sequence>"
    "<xs:element name='a'/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>"
    "<xs:complexType name='drr'><xs:complexContent><xs:restriction base='dr'><xs:sequence>"
    "<xs:element name='a'/></xs:sequence></xs:restriction></xs:complexContent></xs:complexType>"
    "<xs:element name='e' type='b'/>";
// The named type u is a restriction of the union, not the union itself, so being a member type
// does not make xs:integer a valid substitute for u. The row expects two errors: the refused
// xsi:type, then '11', which is not the enumerated 'a'.
const std::string kRestrictedUnion =
    "<xs:element name='e' type='u'/><xs:simpleType name='u'><xs:restriction><xs:simpleType>"
    "<xs:union memberTypes='xs:string xs:integer'/></xs:simpleType><xs:enumeration value='a'/>"
    "</xs:restriction></xs:simpleType>";
// Declarations whose types are missing components: usable until an instance needs them.
const std::string kMissing =
    "<xs:element name='good' type='xs:int'/><xs:element name='bad' type='absent'/>"
    "<xs:element name='list' type='l'/><xs:simpleType name='l'><xs:list "
    "itemType='gone'/></xs:simpleType>"
    "<xs:element name='member' substitutionGroup='nohead'/>";
// The type ext adds b after the inherited a, so naming it through xsi:type makes <a/><b/> valid
// for an element declared with base. The element is nillable, so an empty one with xsi:nil='true'
// passes despite the required a, while one that has content is an error.
const std::string kDerived =
    "<xs:complexType name='base'><xs:sequence><xs:element name='a'/></xs:sequence></xs:complexType>"
    "<xs:complexType name='ext'><xs:complexContent><xs:extension base='base'><xs:sequence>"
    "<xs:element name='b'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
    "<xs:element name='e' type='base' nillable='true'/>";

// clang-format off
const std::vector<ValidateCase> validateCases = {
    {"unique_across_decimal_types", kAnyUnique,
     "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
     "<u xsi:type='xs:decimal'>1.0</u><u xsi:type='xs:unsignedByte'>1</u></r>", 1, "Duplicate key-sequence ['1']"},
    {"defaulted_idref_resolves", kDefaultRef, "<r/>", 1, "IDREF attribute or element value 'abc' references an unknown ID."},
    {"xsi_restricted_through_blocking_type", kBlockChain, "<e xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='drr'><a/></e>", 0, nullptr},
    {"xsi_member_of_restricted_union", kRestrictedUnion,
     "<e xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:xs='http://www.w3.org/2001/XMLSchema' xsi:type='xs:integer'>11</e>",
     2, "is not validly derived"},  // and then '11' is judged by the declared type
    {"missing_unused", kMissing, "<good>3</good>", 0, nullptr},
    {"missing_head_unused", kMissing, "<member>any <x/> content</member>", 0, nullptr},
    {"missing_type_needed", kMissing, "<bad>3</bad>", 1,
     "Element 'bad': The type definition cannot be used: the schema has no definition of '{}absent', which it needs."},
    {"missing_item_needed", kMissing, "<list>1 2</list>", 1, "the schema has no definition of '{}gone'"},
    {"valid_book", kBook, "<book qty='3'><title>T</title><author>A</author><price>1.5</price></book>", 0, nullptr},
    {"bad_decimal", kBook, "<book><title>T</title><author>A</author><price>12,50</price></book>", 1,
     "doc.xml:1: element price: Schemas validity error : Element 'price': '12,50' is not a valid value of the atomic type 'xs:decimal'."},
    {"facet_bound", kBook, "<book qty='120'><title>T</title><author>A</author></book>", 1,
     "Element 'book', attribute 'qty': [facet 'maxInclusive'] The value '120' is greater than the maximum value allowed ('100')."},
    {"missing_child", kBook, "<book><title>T</title></book>", 1,
     "Element 'book': Missing child element(s). Expected is ( author )."},
    {"unexpected_child", kBook, "<book><author>A</author><title>T</title></book>", 1,
     "Element 'author': This element is not expected. Expected is ( title )."},
    {"undeclared_attribute", kBook, "<book colour='red'><title>T</title><author>A</author></book>", 1,
     "Element 'book', attribute 'colour': The attribute 'colour' is not allowed."},
    {"no_declaration", kBook, "<shelf/>", 1, "No matching global declaration available for the validation root."},
    {"text_in_element_only", kBook, "<book>x<title>T</title><author>A</author></book>", 1, "element-only"},
    {"duplicate_id", kIds, "<r><i id='a'/><i id='a'/></r>", 1, "'a' is not a valid value of the atomic type 'xs:ID'."},
    {"dangling_idref", kIds, "<r><i id='a'/><i ref='b'/></r>", 1, "references an unknown ID"},
    {"idref_resolves", kIds, "<r><i ref='a'/><i id='a'/></r>", 0, nullptr},
    {"duplicate_key", kKeys, "<r><p n='1'/><p n='01'/></r>", 1, "Duplicate key-sequence ['1'] in key identity-constraint 'pk'."},
    {"keyref_missing", kKeys, "<r><p n='1'/><q to='2'/></r>", 1, "No match found for key-sequence ['2'] of keyref 'qr'."},
    {"keyref_found", kKeys, "<r><p n='1'/><q to='1'/></r>", 0, nullptr},
    {"xsi_type_extension", kDerived, "<e xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='ext'><a/><b/></e>", 0, nullptr},
    {"xsi_type_unknown", kDerived, "<e xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='nope'><a/></e>", 1, "does not resolve to a type definition"},
    {"xsi_nil", kDerived, "<e xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='true'/>", 0, nullptr},
    {"xsi_nil_with_content", kDerived, "<e xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='true'><a/></e>", 1, "'nilled'"},
    {"fixed_value", "<xs:element name='v' type='xs:int' fixed='7'/>", "<v>8</v>", 1, "does not match the fixed value constraint '7'"},
    {"fixed_value_equal", "<xs:element name='v' type='xs:int' fixed='7'/>", "<v>+07</v>", 0, nullptr},
    {"default_applies", "<xs:element name='v' type='xs:int' default='7'/>", "<v/>", 0, nullptr},
    {"errors_continue", kBook, "<book qty='x'><title>T</title><author>A</author><price>y</price></book>", 2, nullptr},
};
// clang-format on

class SchemaValidate : public testing::TestWithParam<ValidateCase> {};

// Compiles the row's schema, validates its document and checks three things: the returned count,
// the number of messages and, if given, a piece of the text. Values are compared as values: '+07'
// meets the fixed xs:int '7', and '8' does not.
TEST_P(SchemaValidate, ReportsEachFault) {
    const ValidateCase &c = GetParam();
    collected.clear();
    xmlSchemaPtr s = compile(c.schema);
    // Stops the test here, as the steps below need a schema. Nothing has to be released, because s
    // is null.
    ASSERT_NE(s, nullptr) << collected;
    collected.clear();  // warnings of the schema are not the document's
    int r = validate(s, c.doc);
    EXPECT_EQ(r, c.errors) << collected;
    size_t lines = 0;
    // Relies on each message ending in exactly one newline, and adds 1 for a newline and 0 for
    // other characters. The handler's calls are not counted, so it does not matter how many calls
    // one message takes.
    for (char ch : collected) lines += ch == '\n';
    EXPECT_EQ(lines, static_cast<size_t>(c.errors)) << collected;
    if (c.message != nullptr) {
        EXPECT_NE(collected.find(c.message), std::string::npos) << collected;
    }
    xmlSchemaFree(s);
}

INSTANTIATE_TEST_SUITE_P(Table, SchemaValidate, testing::ValuesIn(validateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Many IDs: the ID table grows and spills over pages, a value longer than a
// page is kept whole, and duplicates and references are still found.
struct ManyIdsCase {
    // Becomes the suffix of the test's name, so it must be unique in its table.
    const char *name;
    int ids;
    size_t longId;  // length of one more, very long ID (0: none)
    // Each flag adds one faulty element for the short IDs. With a long ID present, duplicate also
    // repeats that one, so it then stands for two errors.
    bool duplicate, dangling;
    // The sum of the faults put in. For longer_than_a_page that is 3: n1500 repeated, the long ID
    // repeated, and a reference to n3000, which does not exist.
    int errors;
};

class SchemaManyIds : public testing::TestWithParam<ManyIdsCase> {};

// Builds one large document from the row's settings and validates it once. The element order is
// deliberate: the distinct IDs come first, so that every element added later as a duplicate meets
// an ID that is already recorded.
TEST_P(SchemaManyIds, FindsDuplicatesAndDanglingReferences) {
    const ManyIdsCase &c = GetParam();
    collected.clear();
    xmlSchemaPtr s = compile(kIds);
    ASSERT_NE(s, nullptr) << collected;
    std::string doc = "<r>";
    // The leading L keeps the long ID apart from the n0, n1, ... series and makes it a legal name.
    // Its length is one more than the field says: 1500000 gives 1500001 characters.
    std::string longId = c.longId > 0 ? "L" + std::string(c.longId, 'x') : std::string();
    // Element i refers to the mirrored one. With 50000 IDs, n0 refers to n49999 and n49999 back to
    // n0, so half of the references point forward to IDs not yet seen and the other half point
    // back.
    for (int i = 0; i < c.ids; ++i)
        doc += "<i id='n" + std::to_string(i) + "' ref='n" + std::to_string(c.ids - 1 - i) + "'/>";
    // The element refers to itself, so the long value goes through both the ID and the reference
    // check without adding an error.
    if (!longId.empty()) doc += "<i id='" + longId + "' ref='" + longId + "'/>";
    // The middle index always lies inside the series, for example n25000 of 50000, so this is
    // certain to repeat an existing ID.
    if (c.duplicate) doc += "<i id='n" + std::to_string(c.ids / 2) + "'/>";
    if (!longId.empty() && c.duplicate) doc += "<i id='" + longId + "'/>";
    // Indexes run from 0 to ids - 1, so the number ids itself is the first one that was never
    // given out.
    if (c.dangling) doc += "<i ref='n" + std::to_string(c.ids) + "'/>";
    doc += "</r>";
    collected.clear();
    // The printed text is cut short because a failure here could otherwise print tens of thousands
    // of messages.
    EXPECT_EQ(validate(s, doc), c.errors) << collected.substr(0, 2000);
    if (c.duplicate) {
        // The quotes around the name make the match exact: a message about 'n250001' would not
        // pass for one about 'n25000'.
        EXPECT_NE(collected.find("'n" + std::to_string(c.ids / 2) + "' is not a valid value of the atomic type 'xs:ID'"),
                  std::string::npos);
    }
    if (c.dangling) {
        EXPECT_NE(collected.find("'n" + std::to_string(c.ids) + "' references an unknown ID"), std::string::npos);
    }
    xmlSchemaFree(s);
}

// clang-format off
const ManyIdsCase manyIdsCases[] = {
    {"all_distinct", 50000, 0, false, false, 0},
    {"one_duplicate", 50000, 0, true, false, 1},
    {"one_dangling_reference", 50000, 0, false, true, 1},
    {"longer_than_a_page", 3000, 1500000, true, true, 3},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, SchemaManyIds, testing::ValuesIn(manyIdsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The stream agrees with the tree, and the caller's handlers still see every element.
int started = 0;
// Has the parameter list of a SAX2 start-element callback and ignores all of it. The count is
// global because nothing is passed through the user data, so the test resets it before each
// document.
void countStart(void *, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **, int,
                int, const xmlChar **) {
    ++started;
}

// Runs the kBook rows again through the streaming entry point and expects the same counts as the
// tree gave. One compiled schema serves all of them, with a fresh validation context for each
// document.
TEST(SchemaStream, AgreesWithTreeAndPassesEventsOn) {
    collected.clear();
    xmlSchemaPtr s = compile(kBook);
    ASSERT_NE(s, nullptr);
    for (const ValidateCase &c : validateCases) {
        // Compares the schema text, so a new row built on kBook joins this test without further
        // work.
        if (c.schema != kBook) continue;
        // Zeroed first, so callbacks that the test does not set are null and only element starts
        // are passed on. The magic value marks the structure as SAX2, the interface startElementNs
        // belongs to.
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = countStart;
        started = 0;
        // The buffer is handed to xmlSchemaValidateStream and is not released here.
        xmlParserInputBufferPtr in = xmlParserInputBufferCreateMem(c.doc.data(), static_cast<int>(c.doc.size()),
                                                                   XML_CHAR_ENCODING_NONE);
        ASSERT_NE(in, nullptr);
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
        xmlSchemaSetValidErrors(v, collect, collect, nullptr);
        int r = xmlSchemaValidateStream(v, in, XML_CHAR_ENCODING_NONE, &sax, nullptr);
        xmlSchemaFreeValidCtxt(v);
        // Only the count is compared, because collected is not cleared between documents and a
        // text search could match an earlier one. The row's name is printed, as all rows share a
        // single test.
        EXPECT_EQ(r, c.errors) << c.name;
        // Every document has at least a root element, so zero would mean the caller's handler was
        // cut off. This also holds for invalid documents, such as <shelf/>, which has no
        // declaration.
        EXPECT_GT(started, 0) << c.name;
    }
    xmlSchemaFree(s);
}

// Feeds the events of a book by hand and leaves it unfinished after title, so the end of the
// document has to report what the still open element lacks.
TEST(SchemaPush, EventsValidateWithoutAParser) {
    collected.clear();
    xmlSchemaPtr s = compile(kBook);
    ASSERT_NE(s, nullptr);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidErrors(v, collect, collect, nullptr);
    auto x = [](const char *t) { return reinterpret_cast<const xmlChar *>(t); };
    // Attributes are a flat array with three entries each: local name, namespace and value. The
    // count passed with it is the number of attributes, here 1, not the number of entries.
    const xmlChar *attrs[] = {x("qty"), nullptr, x("500")};
    ASSERT_EQ(xmlSchemaPushStartDocument(v), 0);
    // Returns 0 even though qty='500' exceeds the limit of 100. A push call reports only whether
    // the event was taken; the validation errors are totalled at the end of the document.
    ASSERT_EQ(xmlSchemaPushStartElement(v, x("book"), nullptr, 0, nullptr, 1, attrs, 3), 0);
    ASSERT_EQ(xmlSchemaPushStartElement(v, x("title"), nullptr, 0, nullptr, 0, nullptr, 4), 0);
    ASSERT_EQ(xmlSchemaPushText(v, x("T"), 1), 0);
    ASSERT_EQ(xmlSchemaPushEndElement(v), 0);
    EXPECT_EQ(xmlSchemaPushEndDocument(v), 2);  // the bound, then the missing author
    EXPECT_NE(collected.find("maxInclusive"), std::string::npos);
    EXPECT_NE(collected.find("Expected is ( author )"), std::string::npos);
    EXPECT_EQ(xmlSchemaPushEndElement(v), -1);  // no document under way
    xmlSchemaFreeValidCtxt(v);
    xmlSchemaFree(s);
}

// Misuse must give a plain failure result: null from functions that create something, and a
// negative number from those that validate, where a positive one would read as an error count. The
// three free calls have no result to check and pass by returning.
TEST(SchemaArguments, NullsAreRefused) {
    EXPECT_EQ(xmlSchemaNewParserCtxt(nullptr), nullptr);
    EXPECT_EQ(xmlSchemaNewMemParserCtxt(nullptr, 3), nullptr);
    EXPECT_EQ(xmlSchemaParse(nullptr), nullptr);
    EXPECT_EQ(xmlSchemaNewValidCtxt(nullptr), nullptr);
    EXPECT_LT(xmlSchemaValidateDoc(nullptr, nullptr), 0);
    EXPECT_LT(xmlSchemaValidateStream(nullptr, nullptr, XML_CHAR_ENCODING_NONE, nullptr, nullptr), 0);
    EXPECT_EQ(xmlSchemaPushStartDocument(nullptr), -1);
    xmlSchemaFree(nullptr);
    xmlSchemaFreeValidCtxt(nullptr);
    xmlSchemaFreeParserCtxt(nullptr);
}

// Large counts are counters, not copies: compiling and running them costs
// work in proportion to the instance, not to the bound.
TEST(SchemaCounts, LargeMaxOccursStaysSmall) {
    collected.clear();
    // The instances below stay close to the lower bound of 2: three a elements fit, and a single
    // one followed by b is refused with one error. The upper bound of a million matters only for
    // what it costs to compile and track.
    xmlSchemaPtr s = compile(
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='a' minOccurs='2' maxOccurs='1000000'/><xs:element name='b'/>"
        "</xs:sequence></xs:complexType></xs:element>");
    ASSERT_NE(s, nullptr) << collected;
    EXPECT_EQ(validate(s, "<r><a/><a/><a/><b/></r>"), 0) << collected;
    EXPECT_EQ(validate(s, "<r><a/><b/></r>"), 1);
    xmlSchemaFree(s);
}

// A repeated group around a repeated element: the counts may split either
// way, and the run must find the split that fits, not the greedy one.
TEST(SchemaCounts, NestedRepetitionsFindTheirSplit) {
    collected.clear();
    // Two passes are required, each with one or two a and an optional b, so a valid document has
    // between two and four a elements in all.
    xmlSchemaPtr s = compile(
        "<xs:element name='r'><xs:complexType><xs:sequence minOccurs='2' maxOccurs='2'>"
        "<xs:element name='a' maxOccurs='2'/><xs:element name='b' minOccurs='0'/>"
        "</xs:sequence></xs:complexType></xs:element>");
    ASSERT_NE(s, nullptr) << collected;
    // Taking both a elements in the first pass would leave the second one empty and fail. The only
    // fit is one a in each pass.
    EXPECT_EQ(validate(s, "<r><a/><a/></r>"), 0) << collected;
    EXPECT_EQ(validate(s, "<r><a/><a/><b/></r>"), 0) << collected;
    // The b ends the first pass, so this splits as a b, then a a b.
    EXPECT_EQ(validate(s, "<r><a/><b/><a/><a/><b/></r>"), 0) << collected;
    // One a can fill only one of the two required passes.
    EXPECT_EQ(validate(s, "<r><a/></r>"), 1);
    // Two passes hold at most 2 x 2 = 4 a elements, so the fifth has no place.
    EXPECT_EQ(validate(s, "<r><a/><a/><a/><a/><a/></r>"), 1);
    xmlSchemaFree(s);
}

// Validates a document of n a elements and returns the work that this run added. The schema passed
// in must accept an r with that content, since a validation error fails the calling test.
unsigned long long runWork(xmlSchemaPtr s, int n) {
    std::string doc = "<r>";
    for (int i = 0; i < n; ++i) doc += "<a/>";
    doc += "</r>";
    unsigned long long before = tessel::schemas::modelWork();
    EXPECT_EQ(validate(s, doc), 0) << collected;
    return tessel::schemas::modelWork() - before;
}

// Keeping the other splits costs a bounded amount per element, however many
// ways the counts could be divided.
TEST(SchemaCounts, SplitsCostLinearWork) {
    collected.clear();
    // Three nested repetitions allow a run of a elements to be divided in a huge number of ways,
    // which is the worst case for keeping alternatives. Every length is valid because the
    // outermost count has no upper limit.
    xmlSchemaPtr s = compile(
        "<xs:element name='r'><xs:complexType><xs:sequence maxOccurs='unbounded'>"
        "<xs:sequence maxOccurs='1000'><xs:element name='a' maxOccurs='1000'/></xs:sequence>"
        "</xs:sequence></xs:complexType></xs:element>");
    ASSERT_NE(s, nullptr) << collected;
    // Each document is twice as long as the one before, so the ratio of neighbouring results shows
    // how the work grows.
    unsigned long long w1 = runWork(s, 2000), w2 = runWork(s, 4000), w4 = runWork(s, 8000);
    // Linear work doubles, and a tenth of the smaller run is allowed on top: for w1 = 1000 the
    // limit is 2100. Quadratic growth would come to about 4000 and fail.
    EXPECT_LE(w2, 2 * w1 + w1 / 10);
    EXPECT_LE(w4, 2 * w2 + w2 / 10);
    xmlSchemaFree(s);
}

// Opens 50000 nested elements and closes them again. The events are pushed directly, so no parser
// or tree is involved and only the validator's own handling of depth is tested.
TEST(SchemaDepth, DeepDocumentsNeedNoStack) {
    collected.clear();
    // The type contains an element of its own type. That is allowed because the inner d is
    // optional, so the nesting can end at any level.
    xmlSchemaPtr s = compile(
        "<xs:complexType name='t'><xs:sequence><xs:element name='d' type='t' minOccurs='0'/></xs:sequence></xs:complexType>"
        "<xs:element name='d' type='t'/>");
    ASSERT_NE(s, nullptr);
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    auto x = [](const char *t) { return reinterpret_cast<const xmlChar *>(t); };
    ASSERT_EQ(xmlSchemaPushStartDocument(v), 0);
    // The results of the pushes are not checked one by one; a fault at any level would show in the
    // count returned by xmlSchemaPushEndDocument.
    for (int i = 0; i < 50000; ++i) xmlSchemaPushStartElement(v, x("d"), nullptr, 0, nullptr, 0, nullptr, 0);
    for (int i = 0; i < 50000; ++i) xmlSchemaPushEndElement(v);
    EXPECT_EQ(xmlSchemaPushEndDocument(v), 0);
    xmlSchemaFreeValidCtxt(v);
    xmlSchemaFree(s);
}

}  // namespace
