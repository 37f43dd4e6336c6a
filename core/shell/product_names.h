// The program's own names, the same in every layer: the folder its data go
// in and the captions of the boxes it shows.
#pragma once

#include <string>

// "quarlo": the program's folder under the user's local application data,
// and the caption of the start-up boxes.
extern const std::string product_name;
// "Quarlo": caption of the fatal-error boxes raised by the data layer and
// the composer.
extern const char* const company_name;
