// The in-memory description of one EPUB publication.
//
// A plain value: the compiler builds it, the book copies it and owns its copy
// from then on. Every href is relative to `base_folder` and kept as written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vqm::doc {

struct package {
    struct title {
        std::string title_type = "main";
        std::string text;
    };

    // A creator or a contributor.
    struct creator {
        std::string name;
        std::string role;
        std::string file_as;
    };

    struct date {
        std::string value;
        std::string event;
    };

    // Manifest property bits.
    enum property : std::uint32_t {
        cover_image = 0x01,
        nav_property = 0x02,
        mathml = 0x04,
        svg = 0x08,
        remote_resources = 0x10,
        scripted = 0x20,
        switch_property = 0x40,
        // A page of fixed layout: the size its viewport gives is the page's
        // size (the package's rendition:layout, or its spine entry's
        // rendition:layout-pre-paginated, says so). Other pages reflow.
        pre_paginated = 0x80,
    };

    struct cover_info {
        std::string author;
        std::string role; // "front_cover" or "back_cover" for pages the book adds
    };

    struct item {
        std::int32_t origin = 0; // 0 from the package document, 1 added by the book
        std::string id;
        std::string media_type;
        bool is_file = false;
        std::string href; // a path below base_folder, or the page's XHTML when !is_file
        std::string title;
        std::string media_overlay;
        std::uint32_t properties = 0;
        cover_info cover;
    };

    struct itemref {
        std::string idref;
        bool linear = true;
    };

    struct nav_info {
        bool is_file = false;
        std::string document; // a path, or the generated navigation XHTML
        std::string base_folder;
        std::string toc_id;
        std::string landmarks_id;
    };

    std::string base_folder;
    // The folder the book was unpacked into (base_folder lies inside it):
    // files the package names are confined to it. Empty for books that are
    // not unpacked from a file.
    std::string book_root;
    std::string identifier_scheme;
    std::string identifier;
    std::vector<title> titles;
    std::string language;
    std::vector<creator> creators;
    std::vector<creator> contributors;
    std::vector<date> dates;
    std::string source;
    std::vector<std::string> subjects;
    std::string description;
    std::string publisher;
    std::string rights;
    std::vector<item> manifest;
    std::vector<itemref> spine;
    // The spine says its pages progress right to left
    // (page-progression-direction "rtl"): in a spread the earlier page
    // stands on the right. "ltr", "default" or none: left to right.
    bool right_to_left = false;
    nav_info nav;

    // The first manifest item whose id is `id`; null when there is none.
    const item* find_item(const std::string& id) const;
    item* find_item(const std::string& id);
    // Its position in the manifest; manifest.size() when there is none.
    std::size_t find_item_index(const std::string& id) const;

    // The text of the first title of type "main" or "primary", else of the
    // first title; empty when there is none.
    static std::string get_main_title(const package& p);
};

} // namespace vqm::doc
