// Tag names the tree builder treats specially, and the namespaces of elements.
#ifndef TESSEL_SRC_HTML_TAGS_H
#define TESSEL_SRC_HTML_TAGS_H

#include <cstdint>
#include <string_view>

namespace tessel::html {

enum class Ns : std::uint8_t { Html, Svg, MathMl };

enum class Tag : std::uint8_t {
    Other,
    A,
    Address,
    AnnotationXml,
    Applet,
    Area,
    Article,
    Aside,
    B,
    Base,
    Basefont,
    Bgsound,
    Big,
    Blockquote,
    Body,
    Br,
    Button,
    Caption,
    Center,
    Code,
    Col,
    Colgroup,
    Dd,
    Desc,
    Details,
    Dialog,
    Dir,
    Div,
    Dl,
    Dt,
    Em,
    Embed,
    Fieldset,
    Figcaption,
    Figure,
    Font,
    Footer,
    ForeignObject,
    Form,
    Frame,
    Frameset,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Head,
    Header,
    Hgroup,
    Hr,
    Html,
    I,
    Iframe,
    Image,
    Img,
    Input,
    Keygen,
    Li,
    Link,
    Listing,
    Main,
    Malignmark,
    Marquee,
    Math,
    Menu,
    Meta,
    Mglyph,
    Mi,
    Mn,
    Mo,
    Ms,
    Mtext,
    Nav,
    Nobr,
    Noembed,
    Noframes,
    Noscript,
    Object,
    Ol,
    Optgroup,
    Option,
    P,
    Param,
    Plaintext,
    Pre,
    Rb,
    Rp,
    Rt,
    Rtc,
    Ruby,
    S,
    Script,
    Search,
    Section,
    Select,
    Small,
    Source,
    Span,
    Strike,
    Strong,
    Style,
    Sub,
    Summary,
    Sup,
    Svg,
    Table,
    Tbody,
    Td,
    Template,
    Textarea,
    Tfoot,
    Th,
    Thead,
    Title,
    Tr,
    Track,
    Tt,
    U,
    Ul,
    Var,
    Wbr,
    Xmp
};

// The tag of a lower-case name (Other when the builder has no rule for it).
Tag tagOf(std::string_view name) noexcept;

// The camel-case name SVG gives a lower-case tag name, or the name itself.
std::string_view svgTagName(std::string_view name) noexcept;
// The same for SVG attribute names.
std::string_view svgAttributeName(std::string_view name) noexcept;

// An attribute of foreign content that lives in a namespace: its prefix
// (null for none), local name and namespace URI; null when name has none.
struct ForeignAttribute {
    const char *qname;
    const char *prefix;
    const char *local;
    const char *uri;
};
const ForeignAttribute *foreignAttribute(std::string_view name) noexcept;

inline constexpr const char *kHtmlNs = "http://www.w3.org/1999/xhtml";
inline constexpr const char *kSvgNs = "http://www.w3.org/2000/svg";
inline constexpr const char *kMathMlNs = "http://www.w3.org/1998/Math/MathML";
inline constexpr const char *kXlinkNs = "http://www.w3.org/1999/xlink";
inline constexpr const char *kXmlNs = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char *kXmlnsNs = "http://www.w3.org/2000/xmlns/";

}  // namespace tessel::html

#endif
