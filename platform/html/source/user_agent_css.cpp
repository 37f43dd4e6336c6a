#include "platform/html/source/user_agent_css.h"

namespace platform::html {

// A list's `type` attribute gives its markers here, as a browser's
// presentational hint does: above the defaults (its selectors are the more
// specific) and below every rule of the page (its sheets come after this
// one), so a book's list-style-type still wins. The engine compares
// attribute values in any letter case, where "a" and "A" (and "i", "I") are
// different markers; its "starts with" compares them exactly.
//
// The engine lays out the rows of row groups only: header and footer groups
// it wraps in a group of its own and leaves at no size at the table's top
// left corner, their cells drawn one over another. <thead> and <tfoot> are
// row groups here (the page host moves a footer after the table's rows).
const char* const user_agent_css = R"css(
html { display: block; font-family: serif; font-size: 16px; color: black; line-height: normal; }
head, script, style, title, meta, link, base, noscript, template, param, datalist { display: none; }
address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, article, aside, footer, header, hgroup, main, nav,
section, figure, figcaption, details, summary, legend { display: block; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
tr { display: table-row; vertical-align: inherit; }
thead { display: table-row-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-row-group; vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }
body { margin: 8px; }
h1 { font-size: 2em; margin: .67em 0; }
h2 { font-size: 1.5em; margin: .75em 0; }
h3 { font-size: 1.17em; margin: .83em 0; }
h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0; }
h5 { font-size: .83em; margin: 1.5em 0; }
h6 { font-size: .75em; margin: 1.67em 0; }
h1, h2, h3, h4, h5, h6, b, strong { font-weight: bold; }
blockquote { margin-left: 40px; margin-right: 40px; }
i, cite, em, var, address, dfn { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: .83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
hr { border: 1px inset gray; margin: .5em auto; }
ol, ul, dir, menu { padding-left: 40px; }
dd { margin-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
ol[type="1"], li[type="1"] { list-style-type: decimal; }
ol[type="a"][type^="a"], li[type="a"][type^="a"] { list-style-type: lower-alpha; }
ol[type="A"][type^="A"], li[type="A"][type^="A"] { list-style-type: upper-alpha; }
ol[type="i"][type^="i"], li[type="i"][type^="i"] { list-style-type: lower-roman; }
ol[type="I"][type^="I"], li[type="I"][type^="I"] { list-style-type: upper-roman; }
ul[type="none"], li[type="none"] { list-style-type: none; }
ul[type="disc"], li[type="disc"] { list-style-type: disc; }
ul[type="circle"], li[type="circle"] { list-style-type: circle; }
ul[type="square"], li[type="square"] { list-style-type: square; }
ol ul, ul ol, ul ul, ol ol { margin-top: 0; margin-bottom: 0; }
center { text-align: center; }
a:link, a:visited, a[href] { color: #0000FF; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
br { display: block; }
input, select, textarea, button { display: inline-block; font-family: sans-serif; font-size: 13px;
  color: black; vertical-align: text-bottom; }
textarea { vertical-align: baseline; }
input, textarea, select { border: 2px inset #C0C0C0; background-color: white; padding: 1px; }
input[type="submit"], input[type="button"], input[type="reset"], button {
  border: 2px outset #E0E0E0; background-color: #E0E0E0; padding: 1px 6px; }
input[type="checkbox"], input[type="radio"] { border: 1px solid #808080; padding: 0; margin: 3px; }
input[type="hidden"] { display: none; }
[dir="rtl"] ul, [dir="rtl"] ol, ul[dir="rtl"], ol[dir="rtl"] { padding-left: 0; padding-right: 40px; }
rt { font-size: 60%; }
math { font-style: normal; font-weight: normal; text-indent: 0; }
math[display="block"], math[mode="display"] { display: block; text-align: center; margin: 1em 0; }
mfrac, munder, munderover, mover { display: inline-block; vertical-align: middle;
  text-align: center; }
mover { vertical-align: baseline; }
munder { position: relative; top: .3em; }
m-num { display: block; border-bottom: 1px solid; padding: 0 .1em; }
m-den, m-over, m-base, m-under { display: block; }
m-den { padding: 0 .1em; }
m-sup, m-sub, m-index { position: relative; }
m-sup { padding-left: .05em; }
m-index { margin-right: -.3em; }
m-scripts { display: inline-block; vertical-align: middle; text-align: left; }
m-scripts > m-over, m-scripts > m-under { display: block; }
m-radicand, m-overbar { display: inline-block; border-top: 1px solid; padding-top: 1px; }
m-underbar { display: inline-block; border-bottom: 1px solid; padding-bottom: 1px; }
m-stretch { display: inline-table; vertical-align: middle; }
m-line { display: table-row; }
m-inner, m-fence-cell { display: table-cell; vertical-align: middle; padding: 0; }
mspace { display: inline-block; }
mtable { display: inline-table; vertical-align: middle; }
mtr, mlabeledtr { display: table-row; }
mtd { display: table-cell; vertical-align: middle; text-align: center; padding: 0 .4em;
  white-space: nowrap; }
mphantom { visibility: hidden; }
annotation, annotation-xml, none, mprescripts, m-hidden { display: none; }
)css";

// The engine makes no ::before and ::after boxes from the master sheet, so
// pages with ruby get these rules as a style element of their own.
const char* const ruby_css =
    "<style type=\"text/css\">rt::before { content: \"(\"; } rt::after { content: \")\"; } "
    "rp { display: none; }</style>";

} // namespace platform::html
