// tessel schemas: the restricted XPath of identity-constraint selectors and fields, compiled to
// alternatives of name steps and matched against the path of open elements.
#include <tessel/tree.h>

#include "schemas/paths.h"

namespace tessel::schemas {

namespace {

// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 name passes through whole
// without being decoded. The cast matters where plain char is signed.
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A recursive-descent reader with one cursor, i_. It holds a view of the expression and a
// reference to the constraint, so both must outlive it.
class Reader {
public:
    Reader(std::string_view s, const IdentityConstraint &ic) : s_(s), ic_(ic) {}
    bool parse(bool field, CompiledPaths &out, String &msg);

private:
    std::string_view s_;
    size_t i_ = 0;
    const IdentityConstraint &ic_;
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // Skips white space first and leaves it skipped even when the token is absent; callers that
    // need the exact position back save i_ themselves.
    bool lit(std::string_view t) {
        ws();
        if (s_.substr(i_, t.size()) == t) {
            i_ += t.size();
            return true;
        }
        return false;
    }
    // An axis name, white space, then '::' (XPath allows space between tokens).
    bool axis(std::string_view name) {
        // Restoring i_ lets an element that is itself named "child" or "attribute" still be read
        // as a name when no '::' follows.
        size_t save = i_;
        if (lit(name) && lit("::")) return true;
        i_ = save;
        return false;
    }
    bool ncname(String &out) {
        ws();
        size_t st = i_;
        if (i_ >= s_.size() || !isNameStart(s_[i_])) return false;
        while (i_ < s_.size() && isNameChar(s_[i_])) ++i_;
        out = s_.substr(st, i_ - st);
        return true;
    }
    bool nameTest(PathStep &step, bool attribute, String &msg) {
        ws();
        if (lit("*")) {
            step.kind = PathStep::Kind::Any;
            return true;
        }
        String a;
        if (!ncname(a)) {
            msg = "a name test was expected";
            return false;
        }
        String prefix, local = a;
        // A single colon ends a prefix, but '::' is left unread. So "p:item" gives prefix "p" and
        // local "item", while "parent::x" stops after "parent" and parse reports unexpected text
        // at position 6.
        if (i_ < s_.size() && s_[i_] == ':' && (i_ + 1 >= s_.size() || s_[i_ + 1] != ':')) {
            ++i_;
            prefix = a;
            if (i_ < s_.size() && s_[i_] == '*') {
                ++i_;
                step.kind = PathStep::Kind::NsAny;
                local.clear();
            } else if (!ncname(local)) {
                msg = "a local name was expected after '" + prefix + ":'";
                return false;
            } else {
                step.kind = PathStep::Kind::Name;
            }
        } else {
            step.kind = PathStep::Kind::Name;
            prefix.clear();
        }
        step.local = local;
        // Unprefixed names are in no namespace, for elements as for attributes.
        if (!prefix.empty()) {
            // The prefix is resolved here, so matching later compares namespace names and needs no
            // prefix map.
            auto it = ic_.nsMap.find(prefix);
            if (it == ic_.nsMap.end()) {
                msg = "the prefix '" + prefix + "' is not bound";
                return false;
            }
            step.ns = it->second;
        }
        (void)attribute;
        return true;
    }
};

// Reads alternatives separated by '|', each a run of steps separated by '/'. On failure msg is set
// and out may already hold earlier alternatives.
bool Reader::parse(bool field, CompiledPaths &out, String &msg) {
    do {
        Path p;
        // Without './/' the cursor goes back, so that the '.' of "./a" is read again below as a
        // self step.
        size_t save = i_;
        if (lit(".") && lit("//"))
            p.descendant = true;
        else
            i_ = save;
        bool first = true;
        while (true) {
            ws();
            if (lit("@") || axis("attribute")) {
                if (!field) {
                    msg = "a selector may not select attributes";
                    return false;
                }
                if (!nameTest(p.attrStep, true, msg)) return false;
                p.attribute = true;
                // An attribute step ends its alternative, so in "@id/a" the '/' is left over and
                // rejected as unexpected text.
                break;
            }
            if (lit(".")) {
                // a self step adds nothing
            } else {
                axis("child");
                PathStep st;
                if (!nameTest(st, false, msg)) return false;
                p.steps.push_back(std::move(st));
            }
            first = false;
            ws();
            // Tested before the single '/', which would otherwise take the first slash of "a//b"
            // and leave a vaguer name test error.
            if (i_ + 1 < s_.size() && s_[i_] == '/' && s_[i_ + 1] == '/') {
                msg = "'//' is allowed only at the start, as './/'";
                return false;
            }
            if (!lit("/")) break;
        }
        (void)first;
        out.alts.push_back(std::move(p));
    } while (lit("|"));
    ws();
    if (i_ != s_.size()) {
        msg = "unexpected text at position " + String(std::to_string(i_).c_str());
        return false;
    }
    return true;
}

}  // namespace

// The caller owns the result and releases it with freePaths. On a syntax error the partial result
// is dropped, message says why, and null is returned.
CompiledPaths *compilePaths(const String &expr, bool field, const IdentityConstraint &ic,
                            String &message) {
    Unique<CompiledPaths> p(core::newObject<CompiledPaths>());
    Reader r(expr, ic);
    if (!r.parse(field, *p, message)) return nullptr;
    return p.release();
}

void freePaths(CompiledPaths *p) {
    core::deleteObject(p);
}

bool stepMatches(const PathStep &st, std::string_view ns, std::string_view local) {
    switch (st.kind) {
        case PathStep::Kind::Any:
            return true;
        case PathStep::Kind::NsAny:
            // The local name is ignored here. For an unprefixed name step st.ns is empty, so it
            // matches only names in no namespace.
            return st.ns == ns;
        default:
            return st.ns == ns && st.local == local;
    }
}

}  // namespace tessel::schemas
