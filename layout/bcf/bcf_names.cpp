/*
 * Joins the bcf namespace and a local name into one name.
 */
#include "layout/bcf/bcf_names.h"

#include "core/xml/event.h"
#include "core/xml/namespaces.h"

namespace bat::bc {

std::string bcf_name(const std::string& local) {
    return jj::xml::qualified_name(bcf_namespace, local);
}

} // namespace bat::bc
