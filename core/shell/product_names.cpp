/*
 * Holds the single definition of each shared name constant.
 */
#include "core/shell/product_names.h"

const std::string product_name = "quarlo";
const char* const company_name = "Quarlo";
