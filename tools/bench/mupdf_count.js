// MuPDF's page count of a book, for the benchmarks that compare with it:
//   mutool run mupdf_count.js BOOK WIDTH HEIGHT
// opens the book, lays it out at WIDTH x HEIGHT with a 16 px em, counts its
// pages and prints "pages=<n> ms=<open, layout and count in ms>".
var t0 = Date.now();
var doc = new Document(scriptArgs[0]);
doc.layout(parseInt(scriptArgs[1]), parseInt(scriptArgs[2]), 16);
var n = doc.countPages();
print("pages=" + n + " ms=" + (Date.now() - t0));
