// The open and save file dialogs, modal to a layout's window. UI thread
// only; they block until the user closes them. Paths are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pui {
class notus_layout;
}

// {description, pattern}, e.g. {"All (*.*)", "*.*"}.
using file_filter = std::pair<std::string, std::string>;
using file_filters = std::vector<file_filter>;

// The chosen path, or empty when the user cancelled or no dialog can be
// shown. An empty owner element means the layout's root; an unknown one
// opens the dialog without owner. An empty filter list gives "All (*.*)".
std::string show_open_file_dialog(const std::shared_ptr<pui::notus_layout>& layout,
                                  const std::string& owner_element, const file_filters& filters,
                                  const std::string& initial_folder);
std::string show_save_file_dialog(const std::shared_ptr<pui::notus_layout>& layout,
                                  const std::string& owner_element, const file_filters& filters,
                                  const std::string& initial_folder);
// As show_open_file_dialog, with the image types as default filters.
std::string show_open_image_dialog(const std::shared_ptr<pui::notus_layout>& layout,
                                   const std::string& owner_element, const file_filters& filters,
                                   const std::string& initial_folder);
