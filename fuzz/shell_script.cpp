// Fuzz target: a command script from the input run by the navigating shell over a document.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <tessel/debug.h>
#include <tessel/parser.h>
#include <tessel/tree.h>

#include "fuzz_common.h"

namespace {

const char kDefaultDoc[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE r [<!ELEMENT r (e|p:e|f)*><!ELEMENT e (#PCDATA)><!ATTLIST e id ID #IMPLIED>"
    "<!ELEMENT p:e ANY><!ATTLIST p:e xmlns:p CDATA #FIXED 'urn:p'><!ELEMENT f ANY>]>\n"
    "<r xmlns:p='urn:p' xml:base='http://example.org/a/'><e id='a'>one two</e>"
    "<p:e>2<!--c--><?pi x?><![CDATA[<x>]]></p:e><f xmlns='urn:f' xml:base='b/'><g>three</g></f>"
    "</r>\n";

// Commands that name a file are pointed at one scratch file in a private
// folder, so a run never reads or writes anything else.
std::string gScratchDir;
std::string gScratch;
FILE *gOut = nullptr;

std::string gScript;
size_t gPos = 0;
size_t gPiece = 0;

// The script with every command that names a file pointed at the scratch
// file. Done on whole lines before they are cut into pieces, since the
// shell joins the pieces again.
std::string rewrite(std::string_view script) {
    std::string out;
    size_t pos = 0;
    while (pos < script.size()) {
        size_t nl = script.find('\n', pos);
        size_t end = nl == std::string_view::npos ? script.size() : nl + 1;
        std::string_view line = script.substr(pos, end - pos);
        pos = end;
        size_t start = line.find_first_not_of(" \t\r");
        std::string_view rest = start == std::string_view::npos ? "" : line.substr(start);
        bool replaced = false;
        for (const char *cmd : {"write", "save", "load", "validate"}) {
            size_t n = std::strlen(cmd);
            if (rest.substr(0, n) == cmd &&
                (rest.size() == n || std::strchr(" \t\r\n", rest[n]) != nullptr)) {
                bool hasArg = rest.find_first_not_of(" \t\r\n", n) != std::string_view::npos;
                out += cmd;
                if (hasArg || std::strcmp(cmd, "write") == 0 || std::strcmp(cmd, "load") == 0)
                    out += " " + gScratch;
                out += "\n";
                replaced = true;
                break;
            }
        }
        if (!replaced) out += line;
    }
    return out;
}

// Hands the script over a line at a time, long lines in pieces of gPiece
// bytes, as a reader with a fixed buffer does.
char *readLine(char *) {
    if (gPos >= gScript.size()) return nullptr;
    size_t nl = gScript.find('\n', gPos);
    size_t end = nl == std::string::npos ? gScript.size() : nl + 1;
    if (end - gPos > gPiece) end = gPos + gPiece;
    char *out = static_cast<char *>(std::malloc(end - gPos + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, gScript.data() + gPos, end - gPos);
    out[end - gPos] = 0;
    gPos = end;
    return out;
}

// Only the scratch file may be read; everything else is refused.
xmlParserInputPtr scratchLoad(const char *url, const char *, xmlParserCtxtPtr ctxt) {
    if (url == nullptr || ctxt == nullptr || gScratch != url) return nullptr;
    return xmlNewInputFromFile(ctxt, url);
}

void removeScratch() {
    std::remove(gScratch.c_str());
    rmdir(gScratchDir.c_str());
}

void setUp() {
    fuzzxml::setUp();
    if (gOut != nullptr) return;
    char dir[] = "/tmp/tessel-shell-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    gScratchDir = dir;
    gScratch = gScratchDir + "/s.xml";
    std::atexit(removeScratch);
    gOut = std::fopen("/dev/null", "w");
    if (gOut == nullptr) std::abort();
    xmlSetExternalEntityLoader(scratchLoad);
}

}  // namespace

// The input is the script, then optionally a NUL byte and the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setUp();
    if (size > 1 << 16) return 0;
    std::string_view all(reinterpret_cast<const char *>(data), size);
    size_t nul = all.find('\0');
    gScript = rewrite(all.substr(0, nul));
    std::string_view doc(kDefaultDoc, sizeof kDefaultDoc - 1);
    if (nul != std::string_view::npos && nul + 1 < all.size()) doc = all.substr(nul + 1);
    gPos = 0;
    gPiece = 8 + size % 200;
    std::remove(gScratch.c_str());
    xmlDocPtr d = xmlReadMemory(
        doc.data(), static_cast<int>(doc.size()), gScratch.c_str(), nullptr,
        XML_PARSE_DTDATTR | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (d == nullptr) return 0;
    xmlShell(d, gScratch.c_str(), readLine, gOut);
    xmlFreeDoc(d);
    return 0;
}
