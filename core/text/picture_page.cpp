/*
 * Tells from a media type whether it names one of five picture formats, and builds an XHTML page
 * that shows a single picture at full width.
 */
#include "core/text/picture_page.h"

#include "core/xml/writer.h"

#include <cctype>

bool is_picture_type(const std::string& media_type) {
    std::string type;
    for (char c : media_type) {
        if (c == ';')
            break;
        // "Image/PNG; q=1" compares as "image/png". The casts matter where char is signed: isspace
        // and tolower are undefined for negative values other than EOF.
        if (!std::isspace(static_cast<unsigned char>(c)))
            type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" ||
           type == "image/webp" || type == "image/svg+xml";
}

std::string picture_page(const std::string& picture_url) {
    std::string text, url;
    jj::xml::escape_text(picture_url, text);
    jj::xml::escape_attribute(text, url);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title></title>"
           "<style type=\"text/css\">"
           "html, body { margin: 0 !important; padding: 0 !important; } "
           "img.picture_page { display: block; width: 100%; margin: 0 auto; }"
           "</style></head><body><img class=\"picture_page\" src=\"" +
           url + "\"/></body></html>";
}
