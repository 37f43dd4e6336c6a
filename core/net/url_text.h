// URL escaping and the parsing of query strings and link anchors.
#pragma once

#include "platform/shell/percent_coding.h"

#include <map>
#include <string>
#include <utility>

using query_map = std::map<std::string, std::string>;

// Every byte except ASCII letters, digits and "-", ".", "_", "~" becomes "%"
// and two upper-case hexadecimal digits.
std::string url_escape(const std::string& text);

// percent_decode (platform/shell/percent_coding.h): every "%" followed by two
// hexadecimal digits becomes that byte; "+" stays. Zero bytes are kept.
using platform::shell::percent_decode;

// percent_decode, ending at the first zero byte of the result.
std::string url_unescape(const std::string& text);

// Parses "name=value&name=value…". Pieces with an empty name are skipped; a
// later piece replaces an earlier one of the same name.
query_map parse_query(const std::string& query);

// Parses the part of a URL after its first "?"; empty when there is none.
// An anchor after the query stays part of the last value.
query_map parse_url_query(const std::string& url);

// The parser behind parse_query and parse_url_query.
query_map parse_query_range(std::string::const_iterator begin, std::string::const_iterator end);

// Splits one "name=value" piece. The name is taken as it stands; the value
// (only the text up to a second "=") has "+" turned into blanks, is trimmed
// and unescaped.
std::pair<std::string, std::string> parse_query_pair(const std::string& piece);

// (text before the first "#", anchor name), the anchor cut at the first "?"
// or "/" after it; (url, "") when there is no "#".
std::pair<std::string, std::string> split_url_anchor(const std::string& url);
