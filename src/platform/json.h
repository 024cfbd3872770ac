#pragma once
// Reading members of a JSON object.

#include <map>
#include <optional>
#include <string>

namespace platform {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;  // the string's value for Kind::String, empty otherwise
};

// The top-level members of `body` when it is a JSON object; nullopt when it is not JSON
// or not an object.
std::optional<std::map<std::string, JsonValue>> parse_json_object(const std::string& body);

}  // namespace platform
