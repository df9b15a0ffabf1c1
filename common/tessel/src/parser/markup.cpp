// Comments and processing instructions, shared by the prolog, the content
// and the DTD.
#include "parser/state.h"

namespace tessel::parser {

// Comment ::= '<!--' ((Char - '-') | ('-' (Char - '-')))* '-->'
const xmlChar *Parser::parseComment(const xmlChar *p) {
    const xmlChar *s = p + 4;
    const xmlChar *q = s;
    const xmlChar *end = ctxt->input->end;
    for (;;) {
        const void *m = std::memchr(q, '-', static_cast<size_t>(end - q));
        if (m == nullptr) {
            if (atEof(end)) fatal(p, XML_ERR_COMMENT_NOT_FINISHED, "%s", "Comment not terminated");
            q = end;
            continue;
        }
        q = static_cast<const xmlChar *>(m);
        if (q + 1 >= end && atEof(q + 1))
            fatal(p, XML_ERR_COMMENT_NOT_FINISHED, "%s", "Comment not terminated");
        if (q[1] != '-') {
            ++q;
            continue;
        }
        if (q + 2 >= end && atEof(q + 2))
            fatal(p, XML_ERR_COMMENT_NOT_FINISHED, "%s", "Comment not terminated");
        if (q[2] != '>') {
            fatalRecoverable(q, XML_ERR_HYPHEN_IN_COMMENT, "%s", "Double hyphen within comment");
            q += 2;
            continue;
        }
        break;
    }
    size_t len = static_cast<size_t>(q - s);
    if (len > maxText) fatal(p, XML_ERR_COMMENT_NOT_FINISHED, "%s", "Comment too big found");
    if (ctxt->sax && ctxt->sax->comment && events()) {
        text.assign(s, q);
        ctxt->sax->comment(ud(), text.c_str());
        checkStop();
    }
    return q + 3;
}

// PI ::= '<?' PITarget (S (Char* - (Char* '?>' Char*)))? '?>'
// PITarget ::= Name - (('X' | 'x') ('M' | 'm') ('L' | 'l'))
const xmlChar *Parser::parsePI(const xmlChar *p) {
    const xmlChar *s = p;
    const xmlChar *target = nullptr;
    p = parseName(p + 2, &target);
    if (target == nullptr) fatal(p, XML_ERR_PI_NOT_STARTED, "%s", "xmlParsePI : no target name");
    const char *t = reinterpret_cast<const char *>(target);
    if ((t[0] == 'x' || t[0] == 'X') && (t[1] == 'm' || t[1] == 'M') &&
        (t[2] == 'l' || t[2] == 'L')) {
        if (t[3] == 0) {
            if (t[0] == 'x' && t[1] == 'm' && t[2] == 'l')
                fatal(s, XML_ERR_RESERVED_XML_NAME, "%s",
                      "XML declaration allowed only at the start of the document");
            fatal(s, XML_ERR_RESERVED_XML_NAME, "xmlParsePITarget: invalid name prefix '%s'", t);
        }
    }
    if (sax2() && std::strchr(t, ':') != nullptr)
        nsError(s, XML_NS_ERR_COLON, "colons are forbidden from PI names '%s'", t);
    const xmlChar *end = ctxt->input->end;
    const xmlChar *data = nullptr;
    const xmlChar *q = p;
    if (startsWith(p, "?>")) {
        q = p;
    } else {
        need(p, "processing instruction");
        if (!isBlank(*p)) fatal(p, XML_ERR_SPACE_REQUIRED, "ParsePI: PI %s space expected", t);
        p = skipBlanks(p);
        data = p;
        q = p;
        for (;;) {
            const void *m = std::memchr(q, '?', static_cast<size_t>(end - q));
            if (m == nullptr) {
                if (atEof(end)) fatal(s, XML_ERR_PI_NOT_FINISHED, "PI %s never end ...", t);
                q = end;
                continue;
            }
            q = static_cast<const xmlChar *>(m);
            if (q + 1 >= end && atEof(q + 1))
                fatal(s, XML_ERR_PI_NOT_FINISHED, "PI %s never end ...", t);
            if (q[1] == '>') break;
            ++q;
        }
        if (static_cast<size_t>(q - data) > maxText)
            fatal(s, XML_ERR_PI_NOT_FINISHED, "PI %s too big found", t);
    }
    if (ctxt->sax && ctxt->sax->processingInstruction && events()) {
        if (data != nullptr) {
            text.assign(data, q);
            ctxt->sax->processingInstruction(ud(), target, text.c_str());
        } else {
            ctxt->sax->processingInstruction(ud(), target, nullptr);
        }
        checkStop();
    }
    return q + 2;
}

}  // namespace tessel::parser
