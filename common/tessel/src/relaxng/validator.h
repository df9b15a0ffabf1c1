// tessel relaxng: the derivative-based validator, fed element by element so that trees and
// streams share it; memory is bounded by the depth of the document.
#ifndef TESSEL_RELAXNG_VALIDATOR_H
#define TESSEL_RELAXNG_VALIDATOR_H

#include "rng_internal.h"

namespace tessel::relaxng {

// Thrown when derivatives nest deeper than the validator's bound.
struct TooDeep {};

class Validator {
  public:
    Validator(Schema &schema, const core::ErrorSink &sink) : s_(schema), sink_(sink) {}

    // Start over for a new document.
    void reset();
    // The three events; they throw std::bad_alloc or TooDeep.
    void startElement(xmlDocPtr doc, xmlNodePtr elem);
    void characters(const xmlChar *data, int len);
    void endElement();
    // After the last event: 0 valid, 1 invalid.
    int finish();
    int errors() const { return errors_; }
    int depth() const { return static_cast<int>(frames_.size()); }

  private:
    struct Frame {
        PatId p = kNotAllowed;  // content so far, the parent's rest inside After
        bool skip = false;      // an element the schema knows nothing of: ignored
        bool hadElement = false;
        bool faulted = false;  // a fault in the content was reported already
        String text;
        xmlNodePtr node = nullptr;
        xmlDocPtr doc = nullptr;
    };

    // Derivatives (memoised in the schema's cache).
    PatId startTagOpen(PatId p, std::int32_t name, std::string_view ns, std::string_view local);
    PatId attDeriv(PatId p, std::int32_t name, std::string_view ns, std::string_view local,
                   std::string_view value, const NsResolver &res, bool anyValue = false);
    PatId attLeafDeriv(PatId p, PatId leaf);
    const Vector<std::pair<PatId, PatId>> &attCandidates(PatId p, std::int32_t name,
                                                         std::string_view ns,
                                                         std::string_view local);
    PatId startTagClose(PatId p, bool recover);
    PatId textDeriv(PatId p, std::string_view s, const NsResolver &res);
    PatId endTag(PatId p, bool recover);
    bool valueMatch(PatId p, std::string_view s, const NsResolver &res);
    PatId listDeriv(PatId p, std::string_view s, const NsResolver &res);
    PatId applyAfter(PatId p, PKind op, PatId other, bool otherFirst);
    std::int32_t nameId(std::string_view ns, std::string_view local);
    std::int32_t nameIdOf(xmlDocPtr doc, const xmlChar *ns, const xmlChar *local);
    const NameClass *nc(std::int32_t i) const {
        return s_.nameClasses[static_cast<std::size_t>(i)];
    }
    void enter();
    void leave() { --depth_; }

    // Messages.
    void report(xmlNodePtr node, int code, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void describeExpected(PatId p, std::string_view defaultNs, String &out, bool attributes);
    void describeValues(PatId p, String &out);
    void requiredAttributes(PatId p, String &out);
    std::size_t requiredElements(PatId p, std::string_view defaultNs, String &out);
    bool attributeKnown(PatId p, std::string_view ns, std::string_view local);
    PatId skipMissing(PatId p, std::int32_t name, std::string_view ns, std::string_view local,
                      PatId &parent);
    PatId recoverElement(std::string_view ns, std::string_view local, PatId rest);
    void flushText(Frame &f, bool whole);
    void recycle(Frame &f);

    struct NameSlot {
        const xmlChar *ns = nullptr;
        const xmlChar *local = nullptr;
        std::int32_t id = -1;
        std::uint32_t epoch = 0;
    };
    static constexpr std::size_t kNameSlots = 256;

    Schema &s_;
    core::ErrorSink sink_;
    NameSlot nameSlots_[kNameSlots];
    Vector<Frame> frames_;
    Vector<String> textPool_;
    std::uint32_t events_ = 0;
    PatId root_ = kNotAllowed;  // the document's pattern outside every element
    bool sawRoot_ = false;
    int errors_ = 0;
    int depth_ = 0;
};

}  // namespace tessel::relaxng

#endif
