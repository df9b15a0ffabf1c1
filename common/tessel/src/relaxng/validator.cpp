// tessel relaxng: validation with derivatives: start tag, attribute, text and end tag steps over
// interned patterns, with recovery so one document shows all its independent faults.
#include "validator.h"

#include "core/hashing.h"

#include <tessel/tree.h>

#include <cstdio>

namespace tessel::relaxng {

namespace {

// Derivative walks descend into the first operand only (never through an
// After's continuation), so their depth follows the schema, not the document.
constexpr int kMaxDerivDepth = 4 * kMaxPatternDepth;
// Memo tables and the pattern store are bounded; past this many entries
// the memos start afresh.
constexpr std::size_t kMaxMemo = 1u << 20;
// Passing this limit does not clear the store as it does the memos, since frames_, root_ and
// s_.start hold PatIds into it. startElement throws TooDeep instead.
constexpr std::size_t kMaxPatterns = 1u << 21;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The empty string counts as blank, which valueMatch and flushText rely on for empty attributes
// and empty elements.
bool blank(std::string_view s) {
    for (char c : s)
        if (!isSpace(c)) return false;
    return true;
}

// The pattern id takes the high 32 bits and x the low 32. The step through uint32_t matters for a
// negative x: with p = 5 and x = -3 the key is 0x00000005FFFFFFFD, whereas plain sign extension
// would overwrite the half that holds p.
std::uint64_t key2(PatId p, std::int32_t x) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p)) << 32) |
           static_cast<std::uint32_t>(x);
}

std::string_view nsOf(const xmlNode *n) {
    return n->ns != nullptr ? core::view(n->ns->href) : std::string_view();
}

// For messages only: it gives the prefix as the document wrote it, not the namespace, so it must
// not serve as a key for names.
String qname(const xmlNode *n) {
    String s;
    if (n->ns != nullptr && n->ns->prefix != nullptr) {
        s += core::cc(n->ns->prefix);
        s += ':';
    }
    s += core::cc(n->name);
    return s;
}

}  // namespace

// All tables go together because the keys of open and candidates contain name ids. Once names is
// empty, nameId hands out ids from 0 again, and an entry left over in those tables would answer
// for a different name. Raising epoch makes nameIdOf reject ids still held in nameSlots_. Pattern
// ids stay valid, as the store is not touched.
void DerivCache::trim() {
    std::size_t n =
        open.size() + close.size() + end.size() + text.size() + att.size() + candidates.size();
    if (n < kMaxMemo && names.size() < kMaxMemo) return;
    open.clear();
    close.clear();
    end.clear();
    text.clear();
    att.clear();
    names.clear();
    candidates.clear();
    ++epoch;
}

// Counts one level of a derivative walk and is paired with a plain leave() call at the end of that
// walk. An exception skips the leave() calls of the levels it unwinds, so the count is put back to
// 0 here before throwing.
void Validator::enter() {
    if (++depth_ > kMaxDerivDepth) {
        depth_ = 0;
        throw TooDeep{};
    }
}

std::int32_t Validator::nameIdOf(xmlDocPtr doc, const xmlChar *ns, const xmlChar *local) {
    // Names from the document's dictionary live as long as the document, so
    // the pair of pointers identifies a name without hashing its text. Other
    // names may be freed and their storage reused: they take the slow path.
    xmlDictPtr dict = doc != nullptr ? doc->dict : nullptr;
    if (dict == nullptr || xmlDictOwns(dict, local) != 1 ||
        (ns != nullptr && xmlDictOwns(dict, ns) != 1))
        return nameId(core::view(ns), core::view(local));
    std::uint64_t k = core::hashBytes(&ns, sizeof ns, reinterpret_cast<std::uintptr_t>(local));
    // A direct-mapped cache: the mask picks one slot, so kNameSlots has to be a power of two, and
    // a name that lands on an occupied slot replaces what was there. The loser only costs another
    // lookup in nameId.
    NameSlot &slot = nameSlots_[k & (kNameSlots - 1)];
    // Both pointers are compared in full because different names can share a slot. The epoch test
    // drops ids given out before the last trim.
    if (slot.ns == ns && slot.local == local && slot.id >= 0 && slot.epoch == s_.cache.epoch)
        return slot.id;
    std::int32_t id = nameId(core::view(ns), core::view(local));
    slot = NameSlot{ns, local, id, s_.cache.epoch};
    return id;
}

// Interns a namespace and local name pair as a small integer, by order of arrival: the first name
// gets 0, the next 1. Ids are therefore not negative, which leaves the negative range free for the
// recovery names of startTagOpen. The NUL between the parts cannot occur in an XML name, so ("a",
// "bc") and ("ab", "c") get different keys.
std::int32_t Validator::nameId(std::string_view ns, std::string_view local) {
    String k(ns);
    k += '\0';
    k += local;
    auto it = s_.cache.names.find(k);
    if (it != s_.cache.names.end()) return it->second;
    auto id = static_cast<std::int32_t>(s_.cache.names.size());
    s_.cache.names.emplace(std::move(k), id);
    return id;
}

// Rewrites what follows each After in p, leaving the content part alone. With op Group, After(a,
// b) becomes After(a, group(b, other)). This is how startTagOpen puts the unread remainder of an
// enclosing pattern behind the element it has just opened. A pattern that is neither After nor a
// choice yields kNotAllowed.
PatId Validator::applyAfter(PatId p, PKind op, PatId other, bool otherFirst) {
    auto &st = s_.store;
    const Pat &x = st.at(p);
    if (x.kind == PKind::After) {
        // Copied out so that x, a reference into the store, is not read again once the calls below
        // may have added patterns.
        PatId a = x.a, b = x.b;
        PatId nb;
        switch (op) {
            case PKind::Group:
                nb = st.group(b, other);
                break;
            case PKind::Interleave:
                // otherFirst keeps the operands on the sides they had in the original interleave,
                // depending on which side the element was found in.
                nb = otherFirst ? st.interleave(other, b) : st.interleave(b, other);
                break;
            default:
                nb = st.after(b, other);
                break;
        }
        return st.after(a, nb);
    }
    if (x.kind == PKind::Choice) {
        Vector<PatId> leaves;
        // A choice is read as a list nested to the right: choice(A, choice(B, C)) gives the leaves
        // A, B, C. Looping along the second operand keeps a long choice from using one level of
        // recursion per alternative.
        for (PatId c = p;; c = st.at(c).b) {
            if (st.at(c).kind != PKind::Choice) {
                leaves.push_back(c);
                break;
            }
            leaves.push_back(st.at(c).a);
        }
        Vector<PatId> parts;
        for (PatId l : leaves) parts.push_back(applyAfter(l, op, other, otherFirst));
        return st.choiceOf(parts);
    }
    return kNotAllowed;
}

// The derivative of p by an opening tag: a choice of After(content of the element, what remains
// once it closes), or kNotAllowed when no element pattern that can come next has this name. For
// group(element a, element b) and the name a, the element case gives After(content of a, kEmpty),
// and applyAfter turns it into After(content of a, group(kEmpty, element b)). The memo key holds
// only p and name, so a given name id must always come with the same ns and local.
PatId Validator::startTagOpen(PatId p, std::int32_t name, std::string_view ns,
                              std::string_view local) {
    auto &memo = s_.cache.open;
    auto it = memo.find(key2(p, name));
    if (it != memo.end()) return it->second;
    enter();
    auto &st = s_.store;
    // A copy, not a reference: the recursive calls below add patterns to the store while x is
    // still being read.
    const Pat x = st.at(p);
    PatId r = kNotAllowed;
    switch (x.kind) {
        case PKind::Choice: {
            Vector<PatId> parts;
            PatId c = p;
            for (; st.at(c).kind == PKind::Choice; c = st.at(c).b)
                parts.push_back(startTagOpen(st.at(c).a, name, ns, local));
            parts.push_back(startTagOpen(c, name, ns, local));
            r = st.choiceOf(parts);
            break;
        }
        // Recovery names are built in skipMissing as -(leaf + 2). Pattern 7 becomes -9, and -(-9 +
        // 2) gives 7 back, so exactly that element pattern opens and its name class is not
        // consulted.
        case PKind::Element:
            // A negative name stands for one element pattern, for recovery.
            if (name < 0 ? p == -(name + 2) : ncContains(nc(x.extra), ns, local))
                r = st.after(st.at(p).a, kEmpty);
            break;
        case PKind::Interleave:
            // The element may belong to either side. Whichever side takes it, the other side stays
            // whole and is interleaved with what remains of the first.
            r = st.choice(
                applyAfter(startTagOpen(x.a, name, ns, local), PKind::Interleave, x.b, false),
                applyAfter(startTagOpen(x.b, name, ns, local), PKind::Interleave, x.a, true));
            break;
        case PKind::OneOrMore:
            // After one repetition has been entered, either p may start again or nothing more is
            // needed, hence choice(p, kEmpty) behind it.
            r = applyAfter(startTagOpen(x.a, name, ns, local), PKind::Group, st.choice(p, kEmpty),
                           false);
            break;
        case PKind::Group:
            r = applyAfter(startTagOpen(x.a, name, ns, local), PKind::Group, x.b, false);
            // The second operand can supply the element only if the first may be left empty.
            // Without this test, required content could be passed over unnoticed.
            if (st.at(x.a).nullable) r = st.choice(r, startTagOpen(x.b, name, ns, local));
            break;
        case PKind::After:
            // An element opened inside open content nests: After(c, rest) becomes After(child
            // content, After(remainder of c, rest)). The pattern thus carries its own stack of
            // enclosing elements, and endTag peels off one level at a time.
            r = applyAfter(startTagOpen(x.a, name, ns, local), PKind::After, x.b, false);
            break;
        default:
            break;
    }
    leave();
    memo.emplace(key2(p, name), r);
    return r;
}

// A nullable pattern accepts an empty or all-blank value even though its text derivative may be
// kNotAllowed. Otherwise the whole value must be consumed, leaving something nullable.
bool Validator::valueMatch(PatId p, std::string_view s, const NsResolver &res) {
    return (s_.store.at(p).nullable && blank(s)) || s_.store.at(textDeriv(p, s, res)).nullable;
}

// What is left of p once the attribute pattern leaf has been used up. The value is not looked at
// here, so the result depends on the two ids alone and can be memoised; attDeriv tests the value.
PatId Validator::attLeafDeriv(PatId p, PatId leaf) {
    auto &memo = s_.cache.att;
    auto it = memo.find(key2(p, leaf));
    if (it != memo.end()) return it->second;
    auto &st = s_.store;
    const Pat x = st.at(p);
    enter();
    PatId r = kNotAllowed;
    switch (x.kind) {
        case PKind::After:
            r = st.after(attLeafDeriv(x.a, leaf), x.b);
            break;
        case PKind::Choice: {
            Vector<PatId> parts;
            PatId c = p;
            for (; st.at(c).kind == PKind::Choice; c = st.at(c).b)
                parts.push_back(attLeafDeriv(st.at(c).a, leaf));
            parts.push_back(attLeafDeriv(c, leaf));
            r = st.choiceOf(parts);
            break;
        }
        case PKind::Group:
            // Attributes have no order, so both operands are tried whether or not the first is
            // nullable. Compare the Group case of startTagOpen, where order does count.
            r = st.choice(st.group(attLeafDeriv(x.a, leaf), x.b),
                          st.group(x.a, attLeafDeriv(x.b, leaf)));
            break;
        case PKind::Interleave:
            r = st.choice(st.interleave(attLeafDeriv(x.a, leaf), x.b),
                          st.interleave(x.a, attLeafDeriv(x.b, leaf)));
            break;
        case PKind::OneOrMore:
            r = st.group(attLeafDeriv(x.a, leaf), st.choice(p, kEmpty));
            break;
        case PKind::Attribute:
            // Comparing ids is enough because patterns are interned.
            if (p == leaf) r = kEmpty;
            break;
        default:
            break;
    }
    leave();
    memo.emplace(key2(p, leaf), r);
    return r;
}

// The reference returned points into the memo table and may not outlive a change to it, which is
// why attDeriv takes a copy.
const Vector<std::pair<PatId, PatId>> &Validator::attCandidates(PatId p, std::int32_t name,
                                                                std::string_view ns,
                                                                std::string_view local) {
    // The attribute patterns that an attribute of this name may match here,
    // each with what is left when it does; only the value test remains per
    // attribute, so the walk is done once per pattern and name.
    auto &memo = s_.cache.candidates;
    auto it = memo.find(key2(p, name));
    if (it != memo.end()) return it->second;
    auto &st = s_.store;
    Vector<PatId> leaves;
    Vector<PatId> work{p};
    // Interned subpatterns can be reached along several paths; seen keeps each from being
    // expanded, and listed as a leaf, more than once.
    Map<PatId, bool> seen;
    while (!work.empty()) {
        PatId c = work.back();
        work.pop_back();
        if (!seen.emplace(c, true).second) continue;
        const Pat &x = st.at(c);
        switch (x.kind) {
            case PKind::Choice:
            case PKind::Group:
            case PKind::Interleave:
                work.push_back(x.b);
                work.push_back(x.a);
                break;
            case PKind::OneOrMore:
            case PKind::After:
                // Only the content side is searched. The second operand of an After describes what
                // follows the end tag, and its attributes are not this element's.
                work.push_back(x.a);
                break;
            case PKind::Attribute:
                if (ncContains(nc(x.extra), ns, local)) leaves.push_back(c);
                break;
            default:
                break;
        }
    }
    Vector<std::pair<PatId, PatId>> out;
    for (PatId leaf : leaves) out.emplace_back(leaf, attLeafDeriv(p, leaf));
    return memo.emplace(key2(p, name), std::move(out)).first->second;
}

PatId Validator::attDeriv(PatId p, std::int32_t name, std::string_view ns, std::string_view local,
                          std::string_view value, const NsResolver &res, bool anyValue) {
    // Copied: value tests may grow the memo tables.
    Vector<std::pair<PatId, PatId>> cands = attCandidates(p, name, ns, local);
    // Several attribute patterns may accept the same name and value, and the remainders of all of
    // them stay open as a choice. kNotAllowed tells startElement that none did. With anyValue the
    // value test is left out, which startElement uses to go on after reporting a bad value.
    Vector<PatId> parts;
    for (const auto &[leaf, rest] : cands)
        if (anyValue || valueMatch(s_.store.at(leaf).a, value, res)) parts.push_back(rest);
    return s_.store.choiceOf(parts);
}

// Applied once all attributes have been read: an attribute pattern still present is one the
// element lacks. Strictly, it turns into kNotAllowed and spoils the groups that need it; with
// recover it turns into kEmpty, as if it had been there. The two modes have separate memo entries
// through the low half of the key.
PatId Validator::startTagClose(PatId p, bool recover) {
    auto &memo = s_.cache.close;
    std::uint64_t k = key2(p, recover ? 1 : 0);
    auto it = memo.find(k);
    if (it != memo.end()) return it->second;
    enter();
    auto &st = s_.store;
    const Pat x = st.at(p);
    // Kinds not listed below stay as they are. An Element in particular is not entered: its own
    // attributes are dealt with when that element is opened.
    PatId r = p;
    switch (x.kind) {
        case PKind::After:
            r = st.after(startTagClose(x.a, recover), x.b);
            break;
        case PKind::Choice: {
            r = kNotAllowed;
            Vector<PatId> parts;
            PatId c = p;
            for (; st.at(c).kind == PKind::Choice; c = st.at(c).b)
                parts.push_back(startTagClose(st.at(c).a, recover));
            parts.push_back(startTagClose(c, recover));
            r = st.choiceOf(parts);
            break;
        }
        case PKind::Group:
            r = st.group(startTagClose(x.a, recover), startTagClose(x.b, recover));
            break;
        case PKind::Interleave:
            r = st.interleave(startTagClose(x.a, recover), startTagClose(x.b, recover));
            break;
        case PKind::OneOrMore:
            r = st.oneOrMore(startTagClose(x.a, recover));
            break;
        case PKind::Attribute:
            r = recover ? kEmpty : kNotAllowed;
            break;
        default:
            break;
    }
    leave();
    memo.emplace(k, r);
    return r;
}

// Feeds the white-space separated tokens of s to p one after another. For " 1  2 " these are "1"
// and "2"; blanks at either end produce no token. An empty or blank s returns p unchanged, so the
// List case of textDeriv accepts it only if the item pattern is nullable.
PatId Validator::listDeriv(PatId p, std::string_view s, const NsResolver &res) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !isSpace(s[j])) ++j;
        if (j > i) {
            p = textDeriv(p, s.substr(i, j - i), res);
            // No later token can revive the pattern, so the rest of the list need not be tested.
            if (p == kNotAllowed) return p;
        }
        i = j;
    }
    return p;
}

// The derivative of p by a whole run of text. Callers must pass the complete run, since values and
// datatypes are tested against s as one unit and not piece by piece.
PatId Validator::textDeriv(PatId p, std::string_view s, const NsResolver &res) {
    auto &st = s_.store;
    const Pat x = st.at(p);
    // The memo key contains neither the text nor the resolver, so only patterns whose result is
    // the same for any text may be stored. For dataLike patterns the answer changes with s and is
    // computed anew.
    bool memoise = !x.dataLike;
    if (memoise) {
        auto it = s_.cache.text.find(key2(p, 0));
        if (it != s_.cache.text.end()) return it->second;
    }
    enter();
    PatId r = kNotAllowed;
    switch (x.kind) {
        case PKind::Choice: {
            Vector<PatId> parts;
            PatId c = p;
            for (; st.at(c).kind == PKind::Choice; c = st.at(c).b)
                parts.push_back(textDeriv(st.at(c).a, s, res));
            parts.push_back(textDeriv(c, s, res));
            r = st.choiceOf(parts);
            break;
        }
        case PKind::Interleave:
            r = st.choice(st.interleave(textDeriv(x.a, s, res), x.b),
                          st.interleave(x.a, textDeriv(x.b, s, res)));
            break;
        case PKind::Group:
            r = st.group(textDeriv(x.a, s, res), x.b);
            // As with elements, text reaches the second operand only when the first may be empty.
            if (st.at(x.a).nullable) r = st.choice(r, textDeriv(x.b, s, res));
            break;
        case PKind::After:
            r = st.after(textDeriv(x.a, s, res), x.b);
            break;
        case PKind::OneOrMore:
            r = st.group(textDeriv(x.a, s, res), st.choice(p, kEmpty));
            break;
        case PKind::Text:
            // Text remains in place after taking some, so further runs, such as those on either
            // side of a child element in mixed content, match it as well.
            r = kText;
            break;
        case PKind::Value: {
            const ValueEntry &v = s_.values[static_cast<std::size_t>(x.extra)];
            if (datatypeEqual(v.dt, v.value, s, res)) r = kEmpty;
            break;
        }
        case PKind::Data:
            if (datatypeAllows(s_.datatypes[static_cast<std::size_t>(x.extra)], s, res)) r = kEmpty;
            break;
        // The datatype has to accept the text and the excepted pattern has to refuse it. The
        // exception counts as matching when its derivative is nullable.
        case PKind::DataExcept:
            if (datatypeAllows(s_.datatypes[static_cast<std::size_t>(x.extra)], s, res) &&
                !st.at(textDeriv(x.a, s, res)).nullable)
                r = kEmpty;
            break;
        case PKind::List:
            // The list takes all of s in one go, so the outcome is kEmpty or kNotAllowed and never
            // a half-read list.
            if (st.at(listDeriv(x.a, s, res)).nullable) r = kEmpty;
            break;
        default:
            break;
    }
    leave();
    if (memoise) s_.cache.text.emplace(key2(p, 0), r);
    return r;
}

// Steps out of the current element: for each After(content, rest) among the alternatives whose
// content may end here, rest stays open. With recover the content is not tested, so the parent can
// go on behind an element that was left unfinished. If no alternative qualifies the result is
// kNotAllowed, which endElement takes as incomplete content.
PatId Validator::endTag(PatId p, bool recover) {
    auto &memo = s_.cache.end;
    std::uint64_t k = key2(p, recover ? 1 : 0);
    auto it = memo.find(k);
    if (it != memo.end()) return it->second;
    auto &st = s_.store;
    Vector<PatId> parts;
    PatId c = p;
    for (;;) {
        const Pat x = st.at(c);
        PatId leaf = x.kind == PKind::Choice ? x.a : c;
        const Pat &l = st.at(leaf);
        if (l.kind == PKind::After && (recover || st.at(l.a).nullable)) parts.push_back(l.b);
        if (x.kind != PKind::Choice) break;
        c = x.b;
    }
    PatId r = st.choiceOf(parts);
    memo.emplace(k, r);
    return r;
}

// ---- messages ---------------------------------------------------------------

void Validator::report(xmlNodePtr node, int code, const char *fmt, ...) {
    // finish() decides the verdict from this count, so a fault that does not come through here
    // would leave the document valid.
    ++errors_;
    // Longer messages are cut to fit, with vsnprintf keeping the terminating NUL.
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    const char *file = nullptr;
    if (node != nullptr && node->doc != nullptr && node->doc->URL != nullptr)
        file = core::cc(node->doc->URL);
    core::ErrorDetails d;
    d.elementName = node != nullptr ? node->name : nullptr;
    // The finished message is passed as an argument to "%s" because it contains names and values
    // from the document, where a percent sign must not be taken for a conversion.
    core::reportErrorDetails(sink_, XML_FROM_RELAXNGV, code, XML_ERR_ERROR, file,
                             node != nullptr ? node->line : 0, 0, node, d, "%s", msg);
}

void Validator::describeExpected(PatId p, std::string_view defaultNs, String &out,
                                 bool attributes) {
    // Walks what may come first: elements (or attributes), text and data.
    auto &st = s_.store;
    Vector<PatId> work{p};
    Map<PatId, bool> seen;
    Vector<String> items;
    bool text = false;
    // The cap bounds the work on large schemas. It lies well above the number shown, so the sort
    // below still has plenty to choose from.
    while (!work.empty() && items.size() < 400) {
        PatId c = work.back();
        work.pop_back();
        if (!seen.emplace(c, true).second) continue;
        const Pat &x = st.at(c);
        switch (x.kind) {
            case PKind::Choice:
            case PKind::Interleave:
                work.push_back(x.b);
                work.push_back(x.a);
                break;
            case PKind::Group:
                // For elements the second operand can come next only if the first may be empty.
                // Attributes may come in any order, so there it is searched regardless.
                if (st.at(x.a).nullable || attributes) work.push_back(x.b);
                work.push_back(x.a);
                break;
            case PKind::OneOrMore:
            case PKind::After:
                work.push_back(x.a);
                break;
            case PKind::Element:
                if (!attributes) {
                    String d;
                    ncDescribe(nc(x.extra), defaultNs, d);
                    items.push_back(d);
                }
                break;
            case PKind::Attribute:
                if (attributes) {
                    String d;
                    // The default namespace is passed as empty because in XML it does not apply to
                    // unprefixed attributes.
                    ncDescribe(nc(x.extra), "", d);
                    items.push_back(d);
                }
                break;
            case PKind::Text:
                // Held back so that the plain word "text" comes after the sorted names and not
                // somewhere among them.
                text = true;
                break;
            case PKind::Value:
            case PKind::Data:
            case PKind::DataExcept:
            case PKind::List:
                if (!attributes) {
                    String d;
                    describeValues(c, d);
                    items.push_back("text (" + d + ")");
                }
                break;
            default:
                break;
        }
    }
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    if (text && !attributes) items.push_back("text");
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) {
        if (i != 0) out += ", ";
        out += items[i];
    }
    // With 23 distinct items, 20 are printed and this marks that there are more.
    if (items.size() > kShown) out += ", ...";
}

// Appends a phrase for the text p accepts, such as "one of a, b or a value of T". Nothing is
// appended when p takes no text, and flushText chooses its message by that. Elements and
// attributes are not entered, so only text directly in this content is described. A subpattern met
// twice does no harm, because both lists are sorted and stripped of duplicates.
void Validator::describeValues(PatId p, String &out) {
    auto &st = s_.store;
    Vector<PatId> work{p};
    Vector<String> values, types;
    while (!work.empty()) {
        PatId c = work.back();
        work.pop_back();
        const Pat &x = st.at(c);
        switch (x.kind) {
            case PKind::Choice:
            case PKind::Group:
            case PKind::Interleave:
                work.push_back(x.b);
                work.push_back(x.a);
                break;
            case PKind::OneOrMore:
            case PKind::After:
                work.push_back(x.a);
                break;
            case PKind::Value:
                values.push_back(s_.values[static_cast<std::size_t>(x.extra)].text);
                break;
            case PKind::Data:
            case PKind::DataExcept:
                types.push_back(
                    String(datatypeName(s_.datatypes[static_cast<std::size_t>(x.extra)])));
                break;
            case PKind::List:
                types.push_back(String("a list"));
                break;
            case PKind::Text:
                types.push_back(String("text"));
                break;
            default:
                break;
        }
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    if (!values.empty()) {
        out += "one of ";
        for (std::size_t i = 0; i < values.size() && i < 16; ++i) {
            if (i != 0) out += ", ";
            out += values[i];
        }
        if (values.size() > 16) out += ", ...";
    }
    if (!types.empty()) {
        out += values.empty() ? "a value of " : " or a value of ";
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (i != 0) out += ", ";
            out += types[i];
        }
    }
}

// Names the attributes that made startTagClose fail, so it has to be given the pattern from before
// that call: afterwards the attribute patterns are gone. If nothing is found, out stays as it was
// and startElement prints "(some)".
void Validator::requiredAttributes(PatId p, String &out) {
    auto &st = s_.store;
    Vector<PatId> work{p};
    Vector<String> names;
    while (!work.empty()) {
        PatId c = work.back();
        work.pop_back();
        const Pat &x = st.at(c);
        switch (x.kind) {
            case PKind::Group:
            case PKind::Interleave:
                work.push_back(x.b);
                work.push_back(x.a);
                break;
            // startTagClose returns the same id for a pattern that contains no open attributes, so
            // equality means that branch can do without any. When both branches hold attributes,
            // the names from both are collected.
            case PKind::Choice:
                // A choice with an attribute-free branch requires nothing.
                if (startTagClose(x.a, false) == x.a || startTagClose(x.b, false) == x.b) break;
                work.push_back(x.b);
                work.push_back(x.a);
                break;
            case PKind::OneOrMore:
            case PKind::After:
                work.push_back(x.a);
                break;
            case PKind::Attribute: {
                String d;
                ncDescribe(nc(x.extra), "", d);
                names.push_back(d);
                break;
            }
            default:
                break;
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        out += names[i];
    }
}

std::size_t Validator::requiredElements(PatId p, std::string_view defaultNs, String &out) {
    // The elements every completion of the content needs; a choice between
    // unfinished alternatives has no such list, and the caller falls back to
    // what may come next.
    auto &st = s_.store;
    // Zero means that no list can be given, and out is then left untouched. The result counts
    // distinct descriptions: content that still needs two b elements yields 1, which also settles
    // singular or plural in the message of endElement.
    Vector<PatId> work{p};
    Vector<String> names;
    while (!work.empty()) {
        PatId c = work.back();
        work.pop_back();
        const Pat &x = st.at(c);
        // Whatever may be empty requires nothing, so optional and repeated-from-zero parts drop
        // out before their kind is looked at.
        if (x.nullable) continue;
        switch (x.kind) {
            case PKind::Group:
            case PKind::Interleave:
                work.push_back(x.b);
                work.push_back(x.a);
                break;
            case PKind::OneOrMore:
                work.push_back(x.a);
                break;
            case PKind::After:
                // Only the content: the continuation belongs to the parent.
                work.push_back(x.a);
                break;
            case PKind::Element: {
                String d;
                ncDescribe(nc(x.extra), defaultNs, d);
                names.push_back(d);
                break;
            }
            case PKind::Choice:
                // Alternatives left open inside after patterns are one
                // content each; take the requirement only when they agree.
                return 0;
            default:
                // Required text or data has no element name to offer, so the search gives up here
                // too.
                return 0;
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        out += names[i];
    }
    return names.size();
}

// Tests the name alone, so that after attDeriv has failed startElement can tell a wrong value on a
// permitted attribute from an attribute that does not belong here at all.
bool Validator::attributeKnown(PatId p, std::string_view ns, std::string_view local) {
    auto &st = s_.store;
    Vector<PatId> work{p};
    Map<PatId, bool> seen;
    while (!work.empty()) {
        PatId c = work.back();
        work.pop_back();
        if (!seen.emplace(c, true).second) continue;
        const Pat &x = st.at(c);
        switch (x.kind) {
            case PKind::Choice:
            case PKind::Group:
            case PKind::Interleave:
                work.push_back(x.b);
                work.push_back(x.a);
                break;
            case PKind::OneOrMore:
            case PKind::After:
                work.push_back(x.a);
                break;
            case PKind::Attribute:
                if (ncContains(nc(x.extra), ns, local)) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

// Returns the pattern with the new element opened, or kNotAllowed. With content a, b, c and a
// document that goes straight to c, the first round assumes a and leaves b, c; the name c does not
// open that, so the second round assumes b and leaves c, which does. parent is written only on
// success and then holds the state behind the assumed elements.
PatId Validator::skipMissing(PatId p, std::int32_t name, std::string_view ns,
                             std::string_view local, PatId &parent) {
    // An element that does not fit may follow content that is missing: try
    // the parent as if one, two or three expected elements had come first, so
    // the siblings after the fault are judged where they stand.
    auto &st = s_.store;
    PatId cur = p;
    for (int round = 0; round < 3; ++round) {
        Vector<PatId> leaves;
        // Collects the element patterns that could come next from cur, under the same rule for
        // groups as startTagOpen. The limit of 64 leaves keeps a round affordable when the schema
        // offers a very wide choice.
        Vector<PatId> work{cur};
        Map<PatId, bool> seen;
        while (!work.empty() && leaves.size() < 64) {
            PatId c = work.back();
            work.pop_back();
            if (!seen.emplace(c, true).second) continue;
            const Pat &x = st.at(c);
            switch (x.kind) {
                case PKind::Choice:
                case PKind::Interleave:
                    work.push_back(x.b);
                    work.push_back(x.a);
                    break;
                case PKind::Group:
                    if (st.at(x.a).nullable) work.push_back(x.b);
                    work.push_back(x.a);
                    break;
                case PKind::OneOrMore:
                case PKind::After:
                    work.push_back(x.a);
                    break;
                case PKind::Element:
                    leaves.push_back(c);
                    break;
                default:
                    break;
            }
        }
        // Each candidate is opened by its negative recovery name and closed at once with recover,
        // so its own content is not asked for. What remains is cur with that one element done, and
        // all such remainders together form the state for the next round.
        Vector<PatId> parts;
        for (PatId leaf : leaves)
            parts.push_back(endTag(startTagOpen(cur, -(leaf + 2), {}, {}), true));
        PatId next = st.choiceOf(parts);
        // Nothing more can be assumed, for example because the content has no further elements, so
        // more rounds would not help.
        if (next == kNotAllowed) return kNotAllowed;
        PatId q = startTagOpen(next, name, ns, local);
        if (q != kNotAllowed) {
            parent = next;
            return q;
        }
        cur = next;
    }
    return kNotAllowed;
}

PatId Validator::recoverElement(std::string_view ns, std::string_view local, PatId rest) {
    // An element that does not fit here is checked against every definition
    // of an element of that name, and then left out of its parent.
    Vector<PatId> parts;
    for (PatId el : s_.elements) {
        const Pat &x = s_.store.at(el);
        if (ncContains(nc(x.extra), ns, local)) parts.push_back(x.a);
    }
    // kNotAllowed here means that the schema defines no element of this name, and startElement
    // then skips the whole subtree.
    PatId content = s_.store.choiceOf(parts);
    if (content == kNotAllowed) return kNotAllowed;
    // rest is the parent's pattern from before this element, so endTag hands it back unchanged and
    // the siblings are judged as if the element were not there.
    return s_.store.after(content, rest);
}

// ---- events -------------------------------------------------------------------

void Validator::reset() {
    frames_.clear();
    // Starts as the schema's start pattern; endElement replaces it with what remains after the
    // document element.
    root_ = s_.start;
    sawRoot_ = false;
    errors_ = 0;
    depth_ = 0;
    // The slots are keyed by pointers into a document's dictionary. The next document may have
    // another dictionary with different names at the same addresses, so nothing may carry over.
    // The shared cache goes by the text of names and can stay.
    for (NameSlot &slot : nameSlots_) slot = NameSlot{};
}

void Validator::flushText(Frame &f, bool whole) {
    // Text between elements counts only when it is not white space; the
    // whole content of an element without child elements always counts.
    if (f.text.empty() && !whole) return;
    // From here on the text is either the whole content of a childless element or a run beside
    // child elements. In "ab<x/>cd" the run "ab" is judged when x starts and "cd" when the outer
    // element ends.
    xmlNodePtr node = f.node;
    xmlDocPtr doc = f.doc;
    // Values and datatypes may contain prefixed names, whose meaning depends on the declarations
    // in scope at this element. A null or empty prefix asks for the default namespace.
    NsResolver res = [node, doc](const xmlChar *prefix) -> const xmlChar * {
        xmlNsPtr ns = xmlSearchNs(doc, node, prefix != nullptr && *prefix != 0 ? prefix : nullptr);
        return ns != nullptr ? ns->href : nullptr;
    };
    bool ws = blank(f.text);
    if (!whole && ws) {
        f.text.clear();
        return;
    }
    PatId d = textDeriv(f.p, f.text, res);
    // Blank content may count as text or as nothing. For an element declared empty but written
    // with one space inside, d is kNotAllowed and the choice still keeps f.p, so the element is
    // accepted.
    if (whole && ws) d = s_.store.choice(f.p, d);
    if (d == kNotAllowed) {
        // f.p keeps its value from before the text, and the flag makes endElement close the
        // element leniently, so the same fault is not reported again as incomplete content.
        f.faulted = true;
        String expected;
        describeValues(f.p, expected);
        String name = qname(node);
        String shown(f.text.substr(0, 60));
        if (expected.empty()) {
            report(node, XML_RNGV_TEXT, "text not allowed in element %s", name.c_str());
        } else {
            report(node, XML_RNGV_VALUE, "value '%s' invalid in element %s; expected %s",
                   shown.c_str(), name.c_str(), expected.c_str());
        }
    } else {
        f.p = d;
    }
    f.text.clear();
}

void Validator::startElement(xmlDocPtr doc, xmlNodePtr elem) {
    // Runs on every 1024th start tag. Between events no walk is under way and no reference into
    // the memo tables is held, so they can be emptied here.
    if ((++events_ & 1023) == 0) s_.cache.trim();
    if (s_.store.size() > kMaxPatterns) throw TooDeep{};
    // Points into frames_, so it must not be used after a push_back. On each path below, pushing f
    // is the last step.
    Frame *parent = frames_.empty() ? nullptr : &frames_.back();
    Frame f;
    if (!textPool_.empty()) {
        f.text = std::move(textPool_.back());
        textPool_.pop_back();
    }
    f.node = elem;
    f.doc = doc;
    // Descendants of a skipped element are not judged, but each still gets a frame so that the
    // pops in endElement stay in step with the start tags.
    if (parent != nullptr && parent->skip) {
        f.skip = true;
        frames_.push_back(std::move(f));
        return;
    }
    PatId P;
    if (parent != nullptr) {
        // This must come before parent->p is read, because text in front of the child can change
        // the pattern. Setting hadElement afterwards tells endElement that any later text is a run
        // between elements, where white space does not count.
        flushText(*parent, false);
        parent->hadElement = true;
        P = parent->p;
    } else {
        if (sawRoot_) {
            report(elem, XML_RNGV_ELEMENT, "a second document element %s", qname(elem).c_str());
            f.skip = true;
            frames_.push_back(std::move(f));
            return;
        }
        sawRoot_ = true;
        P = root_;
    }
    std::string_view ns = nsOf(elem), local = core::view(elem->name);
    std::int32_t nid = nameIdOf(doc, elem->ns != nullptr ? elem->ns->href : nullptr, elem->name);
    // q also carries what remains of the parent behind the new element's content, so the parent's
    // frame needs no update until the element ends.
    PatId q = startTagOpen(P, nid, ns, local);
    if (q == kNotAllowed) {
        String expected;
        describeExpected(P, ns, expected, false);
        if (parent == nullptr) {
            report(elem, XML_RNGV_ELEMENT,
                   "element %s not allowed as document element; expected %s", qname(elem).c_str(),
                   expected.empty() ? "none" : expected.c_str());
        } else if (expected.empty()) {
            report(elem, XML_RNGV_ELEMENT,
                   "element %s not allowed here; element %s expects no more elements",
                   qname(elem).c_str(), qname(parent->node).c_str());
        } else {
            report(elem, XML_RNGV_ELEMENT, "element %s not allowed here; expected %s",
                   qname(elem).c_str(), expected.c_str());
        }
        q = parent != nullptr ? skipMissing(P, nid, ns, local, parent->p) : kNotAllowed;
        if (q == kNotAllowed) {
            // The parent's content cannot be resynchronised: its end is not
            // judged again.
            if (parent != nullptr) parent->faulted = true;
            // P is the pattern from before the failed step. The unexpected element is checked on
            // its own and then the parent resumes from P.
            q = recoverElement(ns, local, P);
            // Checked against every definition of its name, it may be
            // short of what one of them needs: its end is not judged.
            f.faulted = true;
        }
        if (q == kNotAllowed) {
            // With no definition to check against, one report covers the entire subtree.
            f.skip = true;
            frames_.push_back(std::move(f));
            return;
        }
    }
    NsResolver res = [elem, doc](const xmlChar *prefix) -> const xmlChar * {
        xmlNsPtr n = xmlSearchNs(doc, elem, prefix != nullptr && *prefix != 0 ? prefix : nullptr);
        return n != nullptr ? n->href : nullptr;
    };
    for (xmlAttr *a = elem->properties; a != nullptr; a = a->next) {
        std::string_view ans = a->ns != nullptr ? core::view(a->ns->href) : std::string_view();
        std::string_view alocal = core::view(a->name);
        // A value that is one text node is read in place.
        core::Owned<xmlChar> v;
        // Stays empty for an attribute with no child nodes. Where the value has to be assembled
        // from several nodes, v owns the copy until the end of this iteration and value only
        // points into it.
        std::string_view value;
        xmlNodePtr t = a->children;
        if (t != nullptr && t->next == nullptr && t->type == XML_TEXT_NODE) {
            value = core::view(t->content);
        } else if (t != nullptr) {
            v.reset(xmlNodeGetContent(reinterpret_cast<xmlNode *>(a)));
            if (v == nullptr) throw std::bad_alloc();
            value = core::view(v.get());
        }
        std::int32_t aid = nameIdOf(doc, a->ns != nullptr ? a->ns->href : nullptr, a->name);
        // Each accepted attribute is taken out of q, so whatever attribute patterns are left after
        // the loop are the missing ones. On failure q keeps its value and the remaining attributes
        // are still checked.
        PatId q2 = attDeriv(q, aid, ans, alocal, value, res);
        if (q2 != kNotAllowed) {
            q = q2;
            continue;
        }
        String aname;
        if (a->ns != nullptr && a->ns->prefix != nullptr) {
            aname += core::cc(a->ns->prefix);
            aname += ':';
        }
        aname += core::cc(a->name);
        if (attributeKnown(q, ans, alocal)) {
            // Find what that attribute accepts, for the message.
            String expected;
            Vector<PatId> work{q};
            Map<PatId, bool> seen;
            while (!work.empty()) {
                PatId c = work.back();
                work.pop_back();
                if (!seen.emplace(c, true).second) continue;
                const Pat &x = s_.store.at(c);
                if (x.kind == PKind::Attribute) {
                    // The first matching attribute pattern with something to say supplies the
                    // text; further patterns for the same name are not added to the message.
                    if (ncContains(nc(x.extra), ans, alocal) && expected.empty())
                        describeValues(x.a, expected);
                } else if (x.kind == PKind::Choice || x.kind == PKind::Group ||
                           x.kind == PKind::Interleave) {
                    work.push_back(x.b);
                    work.push_back(x.a);
                } else if (x.kind == PKind::OneOrMore || x.kind == PKind::After) {
                    work.push_back(x.a);
                }
            }
            String shown(value.substr(0, 60));
            report(elem, XML_RNGV_VALUE, "value '%s' invalid for attribute %s of element %s%s%s",
                   shown.c_str(), aname.c_str(), qname(elem).c_str(),
                   expected.empty() ? "" : "; expected ", expected.c_str());
            // The attribute is there, only its value is wrong: take it as
            // present so that it is not reported missing too.
            PatId taken = attDeriv(q, aid, ans, alocal, value, res, true);
            if (taken != kNotAllowed) q = taken;
        } else {
            report(elem, XML_RNGV_ATTRIBUTE, "attribute %s not allowed on element %s",
                   aname.c_str(), qname(elem).c_str());
        }
    }
    // Has to wait until all attributes have been processed, since it rules out every alternative
    // that still requires one.
    PatId closed = startTagClose(q, false);
    if (closed == kNotAllowed) {
        String missing;
        requiredAttributes(q, missing);
        report(elem, XML_RNGV_ATTRIBUTE, "attribute %s missing on element %s",
               missing.empty() ? "(some)" : missing.c_str(), qname(elem).c_str());
        // Missing attributes are now treated as present, so the content is still checked against
        // its normal pattern.
        closed = startTagClose(q, true);
    }
    // Holds After patterns: this element's content in front, the remainder of its ancestors
    // behind.
    f.p = closed;
    frames_.push_back(std::move(f));
}

// Only collects, because one run of text can arrive in several pieces and a datatype must see it
// whole; flushText judges it. Text outside the document element or within a skipped element is
// dropped.
void Validator::characters(const xmlChar *data, int len) {
    if (frames_.empty() || frames_.back().skip || len <= 0) return;
    frames_.back().text.append(core::cc(data), static_cast<std::size_t>(len));
}

void Validator::endElement() {
    if (frames_.empty()) return;
    Frame &f = frames_.back();
    if (f.skip) {
        recycle(f);
        frames_.pop_back();
        return;
    }
    // An element without children is judged on its whole content, even when empty, so a required
    // value is noticed. This has to precede endTag, which needs the pattern with the text already
    // consumed.
    flushText(f, !f.hadElement);
    PatId e = endTag(f.p, false);
    // The strict step is tried first even after a fault, since it leaves fewer alternatives open
    // for the parent than the lenient one.
    if (e == kNotAllowed && f.faulted) {
        // The content's fault was reported where it happened.
        e = endTag(f.p, true);
    } else if (e == kNotAllowed) {
        String missing;
        std::size_t count = requiredElements(f.p, nsOf(f.node), missing);
        if (count > 0) {
            report(f.node, XML_RNGV_INCOMPLETE,
                   "element %s incomplete; missing required element%s %s", qname(f.node).c_str(),
                   count > 1 ? "s" : "", missing.c_str());
        } else {
            String expected;
            describeExpected(f.p, nsOf(f.node), expected, false);
            report(f.node, XML_RNGV_INCOMPLETE, "element %s incomplete; expected %s",
                   qname(f.node).c_str(), expected.empty() ? "more content" : expected.c_str());
        }
        // The missing content has been reported; the lenient step lets the parent carry on as if
        // the element were complete.
        e = endTag(f.p, true);
    }
    // f refers to the last frame, so its buffer has to be saved before that frame is popped.
    recycle(f);
    frames_.pop_back();
    if (frames_.empty()) {
        root_ = e;
    } else {
        // The continuation becomes the parent's current pattern. If a parent needs a and then b,
        // opening a gave After(content of a, After(b, rest)), and closing it leaves After(b, rest)
        // here.
        frames_.back().p = e;
    }
}

void Validator::recycle(Frame &f) {
    // Text buffers keep their storage for the next element at this depth.
    if (textPool_.size() < 64) {
        // At most 64 buffers are kept; any beyond that are freed along with their frame.
        f.text.clear();
        textPool_.push_back(std::move(f.text));
    }
}

// Gives 0 for a valid document and 1 otherwise, not the number of faults. Elements still open are
// closed first, so their missing content is reported and counted before the verdict.
int Validator::finish() {
    if (!sawRoot_) {
        report(nullptr, XML_RNGV_ELEMENT, "the document has no document element");
    }
    while (!frames_.empty()) endElement();
    return errors_ == 0 ? 0 : 1;
}

}  // namespace tessel::relaxng
