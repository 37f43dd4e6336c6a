/*
 * Turns a random UUID into hyphen-free hexadecimal; the generator is local to each call.
 */
#include "core/text/unique_id.h"

#include "core/net/digest.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

std::string new_unique_id() {
    boost::uuids::random_generator generator;
    return md5_hex(boost::uuids::to_string(generator()));
}
