#pragma once
// Re-serialises well-formed XHTML so that an HTML5 parser builds the same
// tree an XML parser would.
#include <string>

namespace platform::html {

// Returns the page as HTML text: self-closing elements that are not void
// elements get an explicit end tag, CDATA sections become escaped text, the
// XML declaration and processing instructions are dropped, and references to
// entities that were not declared (such as &nbsp; of the XHTML DTD) are kept
// as written. Every outermost <svg> element becomes a picture of itself: an
// <img> whose source is the element as an SVG document (a data: URL, with
// the declarations around it of the prefixes its markup uses; no larger,
// all the page's pictures together, than the page itself, past which a
// picture is left without a source), keeping its id, class, style, pixel
// width and height and position marker. Each attribute in a namespace
// (epub:type) gets the attributes that style sheets find it by
// (css_namespaces.h). A page that is not well-formed XML is returned
// unchanged.
// External entities and DTDs are never loaded.
std::string xhtml_prepass(const std::string& page);

} // namespace platform::html
