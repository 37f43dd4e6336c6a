// The request broker: how every part of the program asks for data.
//
// A client opens a `bat::data_manager::connection` (data/broker/connection.h)
// on a data manager, sends `request`s on it and gets at most one `reply` per
// request through the request's callback, run on the connection's own queue.
// The broker only numbers requests, remembers which are pending and delivers
// or drops the answers; what a request does is the concrete manager's
// business (`process`), as is forgetting a closed connection (`cancel`).
//
// Threads: the manager's queue is a child of its owner's queue, each
// connection's queue a child of the manager's, so all broker work runs on
// the one thread that services that tree. Only `connection::send` may be
// called from other threads.
#pragma once

#include "core/net/failure.h"
#include "core/tasks/aqueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace bat {

struct data_manager {
    struct reply;
    struct connection;

    // Where a request points.
    struct request_path {
        enum kind_value : std::int32_t {
            none = 0,   // no path
            local = 1,  // a file on this computer: a "remove_file" of it drops the
                        // download cache's records of it and calls no server
            server = 2, // a path in the user's server file space
        };
        std::int32_t kind = none;
        // The server path, or an operand the tag defines (a skin name, a page
        // URL); empty for kind 0.
        std::string path;
    };

    using reply_callback = std::function<void(const reply&)>;

    // The parameter of a "write_file" of a list of items that tells what
    // the writer changed in it since it read the file (hicl::to_text of
    // hicl::changes, core/itemtree/item_merge.h): lists that several
    // computers change are merged by item id with the server's copy when
    // they are uploaded, and this says which side holds the newer items.
    static constexpr const char* item_changes_param = "item_changes";

    // One unit of work, copied by value wherever it goes.
    struct request {
        request(request_path where, std::string user_id, std::string tag, reply_callback callback);
        // A request without a path ({0, ""}).
        request(std::string user_id, std::string tag, reply_callback callback);

        // The client's label, echoed in the reply and in every log line.
        std::string user_id;
        // The operation.
        std::string tag;
        request_path path;
        // Filled by the client before sending.
        std::map<std::string, std::string> params;
        // The parameters the client itself marked as local files to send
        // (add_file_param). Only these are ever read from the disk: a value
        // that merely looks like "file:" + path (typed, or from a page) is
        // sent as the text it is.
        std::set<std::string> file_params;

        // Sets the parameter to "file:" + `local_path` and marks it as a file.
        void add_file_param(const std::string& name, const std::string& local_path);
        // True when `name` holds a file the client marked.
        bool is_file_param(const std::string& name) const;
        // May be empty: the reply is then consumed without a call.
        reply_callback callback;
    };

    // What a reply carries.
    struct reply_type {
        enum value : std::int32_t {
            nothing = 0, // only the status counts
            data = 1,    // `data` holds the body
            path = 2,    // `path` names a local file holding the result
        };
    };

    struct reply_status {
        enum value : std::int32_t {
            acknowledged = 0,   // a request the manager re-sent itself; never seen by a client
            ok = 1,             // success
            refused = 2,        // not allowed in the manager's state, or refused by the server
            failed = 3,         // the transfer failed, or a local file was missing or unreadable
            not_authorized = 4, // the server rejected the session token or the call
            offline = 5,        // a server call was asked for while offline
        };
    };

    // One answer; copies share the data stream.
    struct reply {
        reply(std::string user_id, std::int32_t type, std::int32_t status);

        std::string user_id;
        std::int32_t type = reply_type::nothing;
        std::int32_t status = reply_status::ok;
        // The body; empty unless the producer has one.
        std::shared_ptr<std::stringstream> data;
        // The local file of a type 2 reply (and of data that came from one).
        std::string path;
        // Set only by a read that found no such file, so that a failed read
        // is never taken for an empty file.
        bool not_found = false;
        // Why a client's REST call ("netapi") failed: what kept it from the
        // server, or the server's error response; kind `none` otherwise. A
        // read of a server file that got no answer from the server at all
        // has kind `unreachable`.
        tb::ft::failure cause;
    };

    // The manager's queue "data_manager", a child of `parent`. Created and
    // destroyed on the thread that services `parent`.
    explicit data_manager(tb::aqueue& parent);
    data_manager(const data_manager&) = delete;
    data_manager& operator=(const data_manager&) = delete;
    virtual ~data_manager();

    // Starts the work of request `id` of `c`; the answer, if any, comes
    // later through `c->on_reply`.
    virtual void process(connection* c, std::int32_t id, const request& r) = 0;
    // Stops or forgets every piece of work of `c` and destroys `c`.
    virtual void cancel(connection* c) = 0;

    tb::aqueue queue;
};

} // namespace bat
