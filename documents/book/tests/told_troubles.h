// What documents tell the user of troubles with the user's files, caught
// for the life of a test (documents/book/host.h).
#pragma once

#include "documents/book/host.h"

#include <string>
#include <vector>

struct told_troubles {
    told_troubles() {
        vqm::doc::trouble_registry::set([this](const std::string& text) { told.push_back(text); });
    }
    ~told_troubles() { vqm::doc::trouble_registry::set({}); }
    told_troubles(const told_troubles&) = delete;
    told_troubles& operator=(const told_troubles&) = delete;

    std::vector<std::string> told;
};
