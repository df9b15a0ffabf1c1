// tessel regexp: the public interface of character patterns: compiling,
// matching, the determinism query and the printed form.
#include <tessel/xmlregexp.h>

#include <cinttypes>
#include <cstring>
#include <new>

#include "core/error_internal.h"
#include "core/utf8.h"
#include "regexp/regexp_internal.h"

using namespace tessel;
using namespace tessel::regexp;

namespace {

// Compiles, reporting nothing; fills err on failure.
xmlRegexpPtr compile(const xmlChar *text, std::size_t len, ParseError &err) {
    // Declared outside the try so that the handler can release an object that was only partly set
    // up.
    xmlRegexpPtr re = nullptr;
    try {
        re = core::newObject<_xmlRegexp>();
        if (!parsePattern(text, len, re->pattern, err)) {
            core::deleteObject(re);
            return nullptr;
        }
        if (!buildProgram(re->pattern, -1, re->program)) {
            // Even with every bound cut to one iteration the pattern is too
            // big: no input could ever be matched.
            if (programSize(re->pattern, 1) > XML_REGEXP_MAX_STATES) {
                core::deleteObject(re);
                err.code = XML_REGEXP_TOO_LARGE;
                err.position = 0;
                err.message = "the pattern needs more automaton states than the limit allows";
                return nullptr;
            }
            // The pattern is valid but too big to expand in full. No matcher is made; each run
            // expands a program cut to the length of its own input.
            re->deferred = true;
        } else {
            // The matcher keeps a reference to re->program, whose sets pointer leads into
            // re->pattern, so both must stay in place for as long as the matcher is used.
            re->matcher.reset(core::newObject<Matcher>(re->program));
        }
        return re;
    } catch (const std::bad_alloc &) {
        core::deleteObject(re);
        err.code = XML_ERR_NO_MEMORY;
        err.position = 0;
        // The text is dropped because callers recognize this code and supply their own wording.
        err.message.clear();
        return nullptr;
    }
}

// The number of characters of well-formed UTF-8, or -1.
std::int64_t countChars(const xmlChar *value, std::size_t len) {
    if (core::utf8ValidPrefix(value, len) != len) return -1;
    std::int64_t n = 0;
    // Counts the bytes that do not have the continuation form 10xxxxxx, one per character: the two
    // bytes C3 A9 count as 1.
    for (std::size_t i = 0; i < len; ++i) n += (value[i] & 0xC0) != 0x80;
    return n;
}

void reportExecLimit() {
    core::reportError(core::ErrorSink{}, XML_FROM_REGEXP, XML_REGEXP_EXEC_LIMIT, XML_ERR_ERROR,
                      nullptr, 0, 0, nullptr,
                      "regexp: the counted repetitions of the pattern need more than %d states "
                      "for an input this long",
                      XML_REGEXP_MAX_STATES);
}

}  // namespace

extern "C" {

// Reports failures through the out parameters alone, each of which may be null. On success message
// is set to null while position and code are left untouched. The message is a newly allocated
// string that the caller has to free.
xmlRegexpPtr xmlRegexpCompileEx(const xmlChar *regexp, size_t len, char **message, int *position,
                                int *code) {
    if (message != nullptr) *message = nullptr;
    if (regexp == nullptr) {
        if (code != nullptr) *code = XML_ERR_ARGUMENT;
        return nullptr;
    }
    ParseError err;
    xmlRegexpPtr re = compile(regexp, len, err);
    if (re != nullptr) return re;
    if (position != nullptr) *position = err.position;
    if (code != nullptr) *code = err.code;
    if (message != nullptr) {
        // Building the text can itself run out of memory. The message is then null, but position
        // and code have already been stored.
        try {
            core::String m;
            if (err.code == XML_ERR_NO_MEMORY) {
                m = "out of memory";
            } else {
                char head[48];
                std::snprintf(head, sizeof head, "at position %d: ", err.position);
                m = head;
                m += err.message;
            }
            *message = reinterpret_cast<char *>(xmlCharStrdup(m.c_str()));
        } catch (const std::bad_alloc &) {
            *message = nullptr;
        }
    }
    return nullptr;
}

// Takes a terminated string and sends failures to the error reporter, with the position also given
// as int1. A null pattern returns null without a report.
xmlRegexpPtr xmlRegexpCompile(const xmlChar *regexp) {
    if (regexp == nullptr) return nullptr;
    ParseError err;
    xmlRegexpPtr re = compile(regexp, std::strlen(core::cc(regexp)), err);
    if (re != nullptr) return re;
    if (err.code == XML_ERR_NO_MEMORY) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_REGEXP, "compiling a regexp");
    } else {
        core::ErrorDetails d;
        d.str1 = core::cc(regexp);
        d.int1 = err.position;
        core::reportErrorDetails(core::ErrorSink{}, XML_FROM_REGEXP, err.code, XML_ERR_ERROR,
                                 nullptr, 0, 0, nullptr, d,
                                 "failed to compile regexp '%s': at position %d: %s",
                                 core::cc(regexp), err.position, err.message.c_str());
    }
    return nullptr;
}

// Returns 1 for a match, 0 for none and -1 for an error, which includes an object holding an
// automaton model. Matching changes comp, through the matcher's cached states or the pattern's
// sets, so one object must not be used by two threads at once.
int xmlRegexpExecLen(xmlRegexpPtr comp, const xmlChar *value, size_t len, size_t *steps) {
    if (comp == nullptr || value == nullptr || comp->model) return -1;
    try {
        std::size_t work = 0;
        int r;
        if (!comp->deferred) {
            r = comp->matcher->run(value, len, work);
        } else {
            // Bounds are cut by characters, not bytes, so the count has to come before the
            // expansion. For "(ab){0,1000000}" and six characters, 6 / 2 leaves at most 3
            // iterations.
            std::int64_t chars = countChars(value, len);
            if (chars < 0) return -1;
            Program prog;
            prog.failSet = comp->program.failSet;
            if (!buildProgram(comp->pattern, chars, prog)) {
                reportExecLimit();
                return -1;
            }
            // Keeps the index of the empty set that buildProgram found or appended to the
            // pattern's sets, so the next run need not search for it.
            comp->program.failSet = prog.failSet;
            // The expansion is repeated on every deferred run, so its states count as work too.
            work += prog.states.size();
            Matcher m(prog);
            r = m.run(value, len, work);
        }
        // Written once a matcher has run, whatever its result; the earlier error returns leave
        // steps unchanged.
        if (steps != nullptr) *steps = work;
        return r;
    } catch (const std::bad_alloc &) {
        core::reportOutOfMemory(core::ErrorSink{}, XML_FROM_REGEXP, "matching a regexp");
        return -1;
    }
}

int xmlRegexpExec(xmlRegexpPtr comp, const xmlChar *value) {
    if (value == nullptr) return -1;
    return xmlRegexpExecLen(comp, value, std::strlen(core::cc(value)), nullptr);
}

int xmlRegexpIsDeterminist(xmlRegexpPtr comp) {
    if (comp == nullptr) return -1;
    if (comp->model) return comp->model->determinist;
    // -2 stands for not yet computed. Other values are a cached answer, so the check runs once per
    // pattern.
    if (comp->determinist != -2) return comp->determinist;
    try {
        if (!comp->deferred) {
            comp->determinist = programIsDeterministic(comp->program);
        } else {
            // Determinism does not depend on how far a counted repetition
            // goes once it can run twice past its minimum, so judge a
            // program cut to a short input.
            Program prog;
            prog.failSet = comp->program.failSet;
            // With a length of 3, "a{0,100000}" is judged as "a{0,3}". A failure here is not
            // cached, so a later call tries again.
            if (!buildProgram(comp->pattern, 3, prog)) return -1;
            comp->program.failSet = prog.failSet;
            comp->determinist = programIsDeterministic(prog);
        }
        return comp->determinist;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void xmlRegFreeRegexp(xmlRegexpPtr regexp) {
    core::deleteObject(regexp);
}

void xmlRegexpPrint(FILE *output, xmlRegexpPtr regexp) {
    if (output == nullptr) return;
    if (regexp == nullptr) {
        std::fputs("NULL regexp\n", output);
        return;
    }
    if (regexp->model) {
        printModel(output, *regexp->model);
        return;
    }
    std::fputs("regexp: '", output);
    // The pattern is kept as code points and has to be encoded again, at up to four bytes each.
    for (std::uint32_t cp : regexp->pattern.text) {
        unsigned char buf[4];
        int n = core::encodeUtf8(cp, buf);
        std::fwrite(buf, 1, static_cast<std::size_t>(n), output);
    }
    std::fputs("'\n", output);
    // A deferred pattern has no states to list. Its size saturates just above the limit, hence the
    // '+' after the number.
    if (regexp->deferred) {
        std::fprintf(output, "%" PRId64 "+ states: expanded per input\n",
                     programSize(regexp->pattern, -1));
        return;
    }
    const Program &p = regexp->program;
    std::fprintf(output, "%zu states, start %d\n", p.states.size(), p.start);
    // A counted repetition gives thousands of states one set: it is written
    // out once, and later states name the first one that showed it.
    core::Vector<long> shownAt;
    try {
        // One slot per set, holding the first state that printed it, or -1 while none has.
        shownAt.assign(p.sets->size(), -1);
    } catch (const std::bad_alloc &) {
        std::fputs("out of memory: the states are not shown\n", output);
        return;
    }
    for (std::size_t i = 0; i < p.states.size(); ++i) {
        const State &s = p.states[i];
        switch (s.op) {
            case Op::Match:
                std::fprintf(output, " %zu: match\n", i);
                break;
            case Op::Split:
                std::fprintf(output, " %zu: split -> %d, %d\n", i, s.out, s.out1);
                break;
            case Op::Char: {
                // A reference, so the assignment below records this state for later ones. "a{3}"
                // prints state 1 as [#x61] and states 2 and 3 as [as 1].
                long &first = shownAt[static_cast<std::size_t>(s.set)];
                if (first >= 0) {
                    std::fprintf(output, " %zu: [as %ld] -> %d\n", i, first, s.out);
                    break;
                }
                first = static_cast<long>(i);
                std::fprintf(output, " %zu: [", i);
                const auto &ranges = (*p.sets)[static_cast<std::size_t>(s.set)].ranges();
                for (const Range &r : ranges) {
                    if (r.lo == r.hi) {
                        std::fprintf(output, "#x%X", r.lo);
                    } else {
                        std::fprintf(output, "#x%X-#x%X", r.lo, r.hi);
                    }
                    // Comparing addresses finds the last range, so r must remain a reference; a
                    // copy would leave a space after every range. An empty set skips the loop and
                    // prints as [].
                    if (&r != &ranges.back()) std::fputc(' ', output);
                }
                std::fprintf(output, "] -> %d\n", s.out);
                break;
            }
        }
    }
}

}  // extern "C"
