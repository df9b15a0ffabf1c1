// The tables behind tag lookup and the foreign-content name adjustments.
#include "html/tags.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tessel::html {

namespace {

struct TagName {
    std::string_view name;
    Tag tag;
};

constexpr TagName kTags[] = {
    {"a", Tag::A},
    {"address", Tag::Address},
    {"annotation-xml", Tag::AnnotationXml},
    {"applet", Tag::Applet},
    {"area", Tag::Area},
    {"article", Tag::Article},
    {"aside", Tag::Aside},
    {"b", Tag::B},
    {"base", Tag::Base},
    {"basefont", Tag::Basefont},
    {"bgsound", Tag::Bgsound},
    {"big", Tag::Big},
    {"blockquote", Tag::Blockquote},
    {"body", Tag::Body},
    {"br", Tag::Br},
    {"button", Tag::Button},
    {"caption", Tag::Caption},
    {"center", Tag::Center},
    {"code", Tag::Code},
    {"col", Tag::Col},
    {"colgroup", Tag::Colgroup},
    {"dd", Tag::Dd},
    {"desc", Tag::Desc},
    {"details", Tag::Details},
    {"dialog", Tag::Dialog},
    {"dir", Tag::Dir},
    {"div", Tag::Div},
    {"dl", Tag::Dl},
    {"dt", Tag::Dt},
    {"em", Tag::Em},
    {"embed", Tag::Embed},
    {"fieldset", Tag::Fieldset},
    {"figcaption", Tag::Figcaption},
    {"figure", Tag::Figure},
    {"font", Tag::Font},
    {"footer", Tag::Footer},
    {"foreignobject", Tag::ForeignObject},
    {"form", Tag::Form},
    {"frame", Tag::Frame},
    {"frameset", Tag::Frameset},
    {"h1", Tag::H1},
    {"h2", Tag::H2},
    {"h3", Tag::H3},
    {"h4", Tag::H4},
    {"h5", Tag::H5},
    {"h6", Tag::H6},
    {"head", Tag::Head},
    {"header", Tag::Header},
    {"hgroup", Tag::Hgroup},
    {"hr", Tag::Hr},
    {"html", Tag::Html},
    {"i", Tag::I},
    {"iframe", Tag::Iframe},
    {"image", Tag::Image},
    {"img", Tag::Img},
    {"input", Tag::Input},
    {"keygen", Tag::Keygen},
    {"li", Tag::Li},
    {"link", Tag::Link},
    {"listing", Tag::Listing},
    {"main", Tag::Main},
    {"malignmark", Tag::Malignmark},
    {"marquee", Tag::Marquee},
    {"math", Tag::Math},
    {"menu", Tag::Menu},
    {"meta", Tag::Meta},
    {"mglyph", Tag::Mglyph},
    {"mi", Tag::Mi},
    {"mn", Tag::Mn},
    {"mo", Tag::Mo},
    {"ms", Tag::Ms},
    {"mtext", Tag::Mtext},
    {"nav", Tag::Nav},
    {"nobr", Tag::Nobr},
    {"noembed", Tag::Noembed},
    {"noframes", Tag::Noframes},
    {"noscript", Tag::Noscript},
    {"object", Tag::Object},
    {"ol", Tag::Ol},
    {"optgroup", Tag::Optgroup},
    {"option", Tag::Option},
    {"p", Tag::P},
    {"param", Tag::Param},
    {"plaintext", Tag::Plaintext},
    {"pre", Tag::Pre},
    {"rb", Tag::Rb},
    {"rp", Tag::Rp},
    {"rt", Tag::Rt},
    {"rtc", Tag::Rtc},
    {"ruby", Tag::Ruby},
    {"s", Tag::S},
    {"script", Tag::Script},
    {"search", Tag::Search},
    {"section", Tag::Section},
    {"select", Tag::Select},
    {"small", Tag::Small},
    {"source", Tag::Source},
    {"span", Tag::Span},
    {"strike", Tag::Strike},
    {"strong", Tag::Strong},
    {"style", Tag::Style},
    {"sub", Tag::Sub},
    {"summary", Tag::Summary},
    {"sup", Tag::Sup},
    {"svg", Tag::Svg},
    {"table", Tag::Table},
    {"tbody", Tag::Tbody},
    {"td", Tag::Td},
    {"template", Tag::Template},
    {"textarea", Tag::Textarea},
    {"tfoot", Tag::Tfoot},
    {"th", Tag::Th},
    {"thead", Tag::Thead},
    {"title", Tag::Title},
    {"tr", Tag::Tr},
    {"track", Tag::Track},
    {"tt", Tag::Tt},
    {"u", Tag::U},
    {"ul", Tag::Ul},
    {"var", Tag::Var},
    {"wbr", Tag::Wbr},
    {"xmp", Tag::Xmp},
};

struct Rename {
    std::string_view lower;
    std::string_view name;
};

constexpr Rename kSvgTags[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

constexpr Rename kSvgAttributes[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

constexpr ForeignAttribute kForeign[] = {
    {"xlink:actuate", "xlink", "actuate", kXlinkNs},
    {"xlink:arcrole", "xlink", "arcrole", kXlinkNs},
    {"xlink:href", "xlink", "href", kXlinkNs},
    {"xlink:role", "xlink", "role", kXlinkNs},
    {"xlink:show", "xlink", "show", kXlinkNs},
    {"xlink:title", "xlink", "title", kXlinkNs},
    {"xlink:type", "xlink", "type", kXlinkNs},
    {"xml:lang", "xml", "lang", kXmlNs},
    {"xml:space", "xml", "space", kXmlNs},
    {"xmlns", nullptr, "xmlns", kXmlnsNs},
    {"xmlns:xlink", "xmlns", "xlink", kXmlnsNs},
};

template <class T, size_t N>
const T *findSorted(const T (&table)[N], std::string_view key, std::string_view T::*field) {
    auto it = std::lower_bound(std::begin(table), std::end(table), key,
                               [field](const T &e, std::string_view k) { return e.*field < k; });
    return (it != std::end(table) && (*it).*field == key) ? it : nullptr;
}

}  // namespace

constexpr std::uint32_t tagHash(std::string_view s) noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

constexpr size_t kSlots = 512;

// An open-addressing table of the tag names, built by the compiler: a tag
// lookup is one hash and, nearly always, one comparison.
struct TagTable {
    std::uint8_t slot[kSlots] = {};  // index into kTags plus one; 0 empty
};

constexpr TagTable makeTagTable() {
    TagTable t;
    for (size_t i = 0; i < std::size(kTags); ++i) {
        size_t h = tagHash(kTags[i].name) % kSlots;
        while (t.slot[h] != 0) h = (h + 1) % kSlots;
        t.slot[h] = static_cast<std::uint8_t>(i + 1);
    }
    return t;
}

constexpr TagTable kTagTable = makeTagTable();

Tag tagOf(std::string_view name) noexcept {
    if (name.size() > 14) return Tag::Other;
    for (size_t h = tagHash(name) % kSlots;; h = (h + 1) % kSlots) {
        std::uint8_t i = kTagTable.slot[h];
        if (i == 0) return Tag::Other;
        if (kTags[i - 1].name == name) return kTags[i - 1].tag;
    }
}

std::string_view svgTagName(std::string_view name) noexcept {
    const Rename *r = findSorted(kSvgTags, name, &Rename::lower);
    return r ? r->name : name;
}

std::string_view svgAttributeName(std::string_view name) noexcept {
    const Rename *r = findSorted(kSvgAttributes, name, &Rename::lower);
    return r ? r->name : name;
}

const ForeignAttribute *foreignAttribute(std::string_view name) noexcept {
    for (const ForeignAttribute &f : kForeign)
        if (name == f.qname) return &f;
    return nullptr;
}

}  // namespace tessel::html
