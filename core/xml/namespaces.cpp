/*
 * Defines the XML namespace strings, built during static initialization, so initializers of
 * globals elsewhere must not read them.
 */
#include "core/xml/namespaces.h"

const std::string dmd_namespace = "http://quarlo.example/schema/dmd";
const std::string cfg_namespace = "http://quarlo.example/schema/cfg";
const std::string bcf_namespace = "http://quarlo.example/schema/bcf";
const std::string rsd_namespace = "http://quarlo.example/schema/rsd";
const std::string hicl_namespace = "http://quarlo.example/schema/hicl";
