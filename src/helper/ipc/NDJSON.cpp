/*
 * Converts between protocol lines and typed messages, driven by the field lists of the records.
 * Decoding parses a line, rejects duplicate names, picks the variant case by its "type" member and
 * fills that case field by field through Codec. Encoding visits the active case, encodes each
 * present member to its own string, then sorts and joins them. Codec, readMembers and
 * collectMembers call one another for nested values, and problems travel back up as text that
 * gains its member name on the way. Parsed elements point into a parser's buffers, so whatever
 * outlives the parse is copied.
 */
#include "helper/ipc/NDJSON.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "helper/ipc/JsonWriter.hpp"

namespace tolva::helper::ipc {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// ---- encoding ---------------------------------------------------------------------------------------

template <class T>
struct Codec;

// Codec has no general definition, so a field of an unsupported type stops the build here instead
// of failing at run time.
template <class T>
bool writeValue(const T& value, std::string& out) {
    return Codec<T>::write(value, out);
}

// Writes one object: `members` are (name, already-encoded value) pairs in any order.
void writeObject(std::vector<std::pair<std::string_view, std::string>>& members, std::string& out) {
    // Sorts the caller's vector in place by byte value, so a MeetingFile comes out as bytes,
    // channel, contentType, path, whatever order its fields are declared in.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JsonWriter writer(out);
    writer.punctuation('{');
    bool first = true;
    for (const auto& [name, json] : members) {
        if (!first) {
            writer.punctuation(',');
        }
        first = false;
        writer.string(name);
        writer.punctuation(':');
        writer.raw(json);
    }
    writer.punctuation('}');
}

// Encodes each field of a record into its own string and appends the pairs to `members`. After a
// false result the list may hold empty or partial values, so the caller must drop it.
template <class T>
bool collectMembers(const T& record, std::vector<std::pair<std::string_view, std::string>>& members) {
    bool ok = true;
    std::apply(
        [&](const auto&... fields) {
            [[maybe_unused]] auto one = [&](const auto& field) {
                const auto& value = record.*(field.member);
                std::string json;
                // Recognises optional fields by their has_value member. An empty one is left out
                // of the object rather than written as null, which decoding treats the same way.
                if constexpr (requires { value.has_value(); }) {
                    if (!value) {
                        return;
                    }
                    // Once a value has failed, the short circuit keeps later fields from being
                    // encoded and `ok` from turning true again.
                    ok = ok && writeValue(*value, json);
                } else {
                    ok = ok && writeValue(value, json);
                }
                members.emplace_back(field.name, std::move(json));
            };
            (one(fields), ...);
        },
        T::fields());
    return ok;
}

// ---- decoding ---------------------------------------------------------------------------------------

// A decoding failure before the member path is put in front of it, e.g. "must be a string".
using Problem = std::optional<std::string>;

std::string inQuotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Returns nullopt on success, otherwise the tail of a sentence that the caller completes with the
// member name or element index.
template <class T>
Problem readValue(element json, T& value) {
    return Codec<T>::read(json, value);
}

// Accepts integers also when they are spelled as floating values: 5.0 and 1e3 give 5 and 1000,
// while 1.5 gives nullopt.
std::optional<std::int64_t> integralValue(element json) {
    std::int64_t i;
    if (json.get_int64().get(i) == simdjson::SUCCESS) {
        return i;
    }
    double d;
    // The upper bound is exclusive because 2^63 is a valid double but one more than the largest
    // int64, and casting it would be undefined. The lower bound, -2^63, fits exactly.
    if (json.type() == element_type::DOUBLE && json.get_double().get(d) == simdjson::SUCCESS &&
        d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Fills `record` from a JSON object in the order of its field list. `path` is the dotted name of
// the enclosing member, empty at the top. On failure the fields before the bad one are already
// set, so callers must discard the record.
template <class T>
Problem readMembers(simdjson::dom::object object, T& record, const std::string& path) {
    Problem problem;
    std::apply(
        [&](const auto&... fields) {
            [[maybe_unused]] auto one = [&](const auto& field) {
                // The fold below still visits the remaining fields after a failure; this return
                // keeps the first problem and leaves those fields alone.
                if (problem) {
                    return;
                }
                auto& target = record.*(field.member);
                // At the top a field b is called b; inside a member a it is called a.b, so a
                // message points to the exact place.
                const std::string name =
                    path.empty() ? std::string(field.name) : path + "." + std::string(field.name);
                element member;
                // A member that is null counts as absent, so a required member set to null is
                // reported as missing.
                const bool present =
                    object.at_key(field.name).get(member) == simdjson::SUCCESS && !member.is_null();
                if (!present) {
                    // An absent optional is emptied. Another field that is not required keeps the
                    // value it already had, which for a fresh record is its default.
                    if constexpr (requires { target.reset(); }) {
                        target.reset();
                    } else if (field.presence == Presence::required) {
                        problem = "missing member " + inQuotes(name);
                    }
                    return;
                }
                Problem inner;
                if constexpr (requires { target.reset(); }) {
                    // Decodes into a temporary, so the optional is set only once the whole value
                    // has been read.
                    typename std::remove_reference_t<decltype(target)>::value_type value{};
                    inner = readValue(member, value);
                    if (!inner) {
                        target = std::move(value);
                    }
                } else if constexpr (WireRecord<std::remove_reference_t<decltype(target)>>) {
                    // Nested records recurse here instead of through Codec so that the dotted path
                    // carries on.
                    simdjson::dom::object nested;
                    if (member.get_object().get(nested) != simdjson::SUCCESS) {
                        inner = "must be an object";
                    } else {
                        // The nested call has already put the full path into its problem, so
                        // returning here avoids a second "member ..." prefix.
                        problem = readMembers(nested, target, name);
                        return;
                    }
                } else {
                    inner = readValue(member, target);
                }
                // Joins the pieces into one sentence, for example: member 'a.b' must be a string.
                if (inner) {
                    problem = "member " + inQuotes(name) + " " + *inner;
                }
            };
            (one(fields), ...);
        },
        T::fields());
    return problem;
}

// ---- value codecs -----------------------------------------------------------------------------------

template <>
struct Codec<std::string> {
    static bool write(const std::string& value, std::string& out) {
        JsonWriter(out).string(value);
        return true;
    }
    static Problem read(element json, std::string& value) {
        std::string_view text;
        if (json.get_string().get(text) != simdjson::SUCCESS) {
            return "must be a string";
        }
        // Copies the text, because the view points into the parser's buffer, which the next parse
        // on this thread may overwrite.
        value.assign(text);
        return std::nullopt;
    }
};

template <>
struct Codec<bool> {
    static bool write(bool value, std::string& out) {
        JsonWriter(out).boolean(value);
        return true;
    }
    static Problem read(element json, bool& value) {
        if (json.get_bool().get(value) != simdjson::SUCCESS) {
            return "must be true or false";
        }
        return std::nullopt;
    }
};

// The signed integers of the protocol (64-bit counts and times, 32-bit process ids).
template <class Integer>
requires(std::is_same_v<Integer, std::int64_t> ||
         std::is_same_v<Integer, std::int32_t>) struct Codec<Integer> {
    static bool write(Integer value, std::string& out) {
        JsonWriter(out).integer(value);
        return true;
    }
    static Problem read(element json, Integer& value) {
        auto integral = integralValue(json);
        // The range is checked at 64 bits before narrowing: 2147483648 is refused for a 32-bit
        // field rather than wrapped to a negative number.
        if (!integral || *integral < std::numeric_limits<Integer>::min() ||
            *integral > std::numeric_limits<Integer>::max()) {
            // `digits` leaves out the sign bit, hence the plus one: 31 becomes 32 and 63 becomes
            // 64 in the text.
            return "must be an integer in the signed " +
                   std::to_string(std::numeric_limits<Integer>::digits + 1) + "-bit range";
        }
        value = static_cast<Integer>(*integral);
        return std::nullopt;
    }
};

template <>
struct Codec<double> {
    // The only codec that starts a failure of its own while writing; records and arrays merely
    // pass it on.
    static bool write(double value, std::string& out) { return JsonWriter(out).number(value); }
    static Problem read(element json, double& value) {
        if (json.get_double().get(value) == simdjson::SUCCESS) {
            return std::nullopt;
        }
        std::int64_t i;
        std::uint64_t u;
        if (json.get_int64().get(i) == simdjson::SUCCESS) {
            value = static_cast<double>(i);
        } else if (json.get_uint64().get(u) == simdjson::SUCCESS) {
            value = static_cast<double>(u);
        } else {
            return "must be a number";
        }
        return std::nullopt;
    }
};

// Enumerations travel as their names. An unknown name is a decoding failure, not a fallback to
// some default, so a new enumerator must be known to the reader before a peer sends it.
template <WireEnum E>
struct Codec<E> {
    static bool write(E value, std::string& out) {
        JsonWriter(out).string(toString(value));
        return true;
    }
    static Problem read(element json, E& value) {
        std::string_view text;
        if (json.get_string().get(text) != simdjson::SUCCESS) {
            return "must be a string";
        }
        auto parsed = fromString<E>(text);
        if (!parsed) {
            return "has an unknown value " + inQuotes(text);
        }
        value = *parsed;
        return std::nullopt;
    }
};

template <WireRecord R>
struct Codec<R> {
    static bool write(const R& record, std::string& out) {
        std::vector<std::pair<std::string_view, std::string>> members;
        if (!collectMembers(record, members)) {
            return false;
        }
        writeObject(members, out);
        return true;
    }
    static Problem read(element json, R& record) {
        simdjson::dom::object object;
        if (json.get_object().get(object) != simdjson::SUCCESS) {
            return "must be an object";
        }
        // Reached for records inside arrays or optionals. The path starts afresh, as the caller
        // adds its own prefix, giving for example: element 0 has a missing member 'x'.
        if (auto problem = readMembers(object, record, "")) {
            return "has a " + *problem;
        }
        return std::nullopt;
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static bool write(const std::vector<T>& values, std::string& out) {
        out.push_back('[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) {
                out.push_back(',');
            }
            // On failure the text already appended, including the open bracket, stays in `out`;
            // the failure reaches encodeMessage, which returns an error and none of that text.
            if (!writeValue(values[i], out)) {
                return false;
            }
        }
        out.push_back(']');
        return true;
    }
    static Problem read(element json, std::vector<T>& values) {
        simdjson::dom::array array;
        if (json.get_array().get(array) != simdjson::SUCCESS) {
            return "must be an array";
        }
        // Replaces earlier contents. If an element fails, the ones before it remain in `values`,
        // so the result is usable only when no problem is returned.
        values.clear();
        std::size_t index = 0;
        for (element item : array) {
            T value{};
            if (auto problem = readValue(item, value)) {
                // The index counts from zero, so "element 2" is the third item.
                return "element " + std::to_string(index) + " " + *problem;
            }
            values.push_back(std::move(value));
            ++index;
        }
        return std::nullopt;
    }
};

// ---- messages ---------------------------------------------------------------------------------------

// The first member name that appears twice in one object, anywhere in the document.
std::optional<std::string> duplicateMember(element json) {
    if (json.type() == element_type::ARRAY) {
        simdjson::dom::array items = json.get_array().value_unsafe();
        for (element item : items) {
            if (auto duplicate = duplicateMember(item)) {
                return duplicate;
            }
        }
    } else if (json.type() == element_type::OBJECT) {
        // Names are gathered for each object separately, so the same name in a parent and its
        // child, or in two array items, is no duplicate.
        std::vector<std::string_view> names;
        simdjson::dom::object members = json.get_object().value_unsafe();
        for (auto [name, value] : members) {
            names.push_back(name);
            // Children are searched while the names are still being collected, so a duplicate
            // deeper down is reported before one in this object.
            if (auto duplicate = duplicateMember(value)) {
                return duplicate;
            }
        }
        // Sorting brings equal names together for adjacent_find: b, a, b becomes a, b, b.
        std::sort(names.begin(), names.end());
        auto same = std::adjacent_find(names.begin(), names.end());
        if (same != names.end()) {
            return std::string(*same);
        }
    }
    return std::nullopt;
}

// Parses one line. Short lines reuse this thread's parser; a long one gets its own, so that its buffers
// are not kept for the life of the thread.
template <class Use>
auto withDocument(std::string_view line, Use use) {
    // The limit is 1,048,576 bytes, and a line of exactly that size still uses the thread's
    // parser.
    constexpr std::size_t reusedCapacity = 1 << 20;
    auto parse = [&](simdjson::dom::parser& parser) {
        element root;
        auto error = parser.parse(line.data(), line.size()).get(root);
        // `use` runs while the document is alive and must return a value that owns its data. It
        // must look at `error` before touching `root`, which holds nothing useful after a failed
        // parse. It must also not parse another short line while it still reads this one, as both
        // would share a parser.
        return use(error, root);
    };
    if (line.size() <= reusedCapacity) {
        thread_local simdjson::dom::parser parser(reusedCapacity);
        return parse(parser);
    }
    simdjson::dom::parser parser(line.size());
    return parse(parser);
}

// Runs the checks from the outside in: JSON syntax, top-level object, duplicates, "type", then the
// members of the chosen case. The first failure ends the decoding.
template <class Message>
Result<Message, IPCDecodingError> decodeMessage(std::string_view line) {
    using Failure = Err<IPCDecodingError>;
    return withDocument(
        line, [](simdjson::error_code error, element root) -> Result<Message, IPCDecodingError> {
            if (error != simdjson::SUCCESS) {
                return Failure{{std::string("invalid JSON: ") + simdjson::error_message(error)}};
            }
            simdjson::dom::object object;
            if (root.get_object().get(object) != simdjson::SUCCESS) {
                return Failure{{"the message is not a JSON object"}};
            }
            // Must come before the lookups by name, because at_key stops at the first match and
            // would silently ignore a second member.
            if (auto duplicate = duplicateMember(root)) {
                return Failure{{"duplicate member " + inQuotes(*duplicate)}};
            }
            element typeMember;
            if (object.at_key("type").get(typeMember) != simdjson::SUCCESS || typeMember.is_null()) {
                return Failure{{"missing member 'type'"}};
            }
            std::string_view type;
            if (typeMember.get_string().get(type) != simdjson::SUCCESS) {
                return Failure{{"member 'type' must be a string"}};
            }

            // Stays empty until a case matches, which tells an unknown type apart from a known
            // type whose members are wrong.
            std::optional<Result<Message, IPCDecodingError>> decoded;
            auto tryCase = [&]<class Case>(std::type_identity<Case>) {
                if (decoded || type != Case::type) {
                    return;
                }
                // Each attempt starts from a default record, which is thrown away if reading it
                // fails, so no half-filled message gets out.
                Case value{};
                if (auto problem = readMembers(object, value, "")) {
                    decoded.emplace(Failure{{*problem}});
                } else {
                    decoded.emplace(Message(std::move(value)));
                }
            };
            // Takes the list of cases from the message's variant, so adding an alternative there
            // makes it decodable without a change here.
            [&]<class... Cases>(std::type_identity<std::variant<Cases...>>) {
                (tryCase(std::type_identity<Cases>{}), ...);
            }(std::type_identity<typename Message::Value>{});

            if (!decoded) {
                return Failure{{"unknown message type '" + std::string(type) + "'"}};
            }
            return std::move(*decoded);
        });
}

// Builds the line for whichever case the variant holds. The text is assembled only after all
// members have been encoded, so an error comes with no partial line.
template <class Message>
Result<std::string, std::string> encodeMessage(const Message& message) {
    return std::visit(
        [](const auto& value) -> Result<std::string, std::string> {
            using Case = std::decay_t<decltype(value)>;
            std::vector<std::pair<std::string_view, std::string>> members;
            std::string type;
            // The type is an ordinary member and is sorted with the others, so it need not come
            // first in the line.
            JsonWriter(type).string(Case::type);
            members.emplace_back("type", std::move(type));
            if (!collectMembers(value, members)) {
                return Err{std::string("a floating value of '") + std::string(Case::type) +
                           "' is not finite and cannot be written as JSON"};
            }
            std::string out;
            writeObject(members, out);
            return out;
        },
        message.value);
}

// Collects the type names from the variant itself, so the set cannot drift from the cases that
// decoding tries.
template <class Variant>
std::set<std::string_view> typesOf() {
    return []<class... Cases>(std::type_identity<std::variant<Cases...>>) {
        return std::set<std::string_view>{Cases::type...};
    }(std::type_identity<Variant>{});
}

}  // namespace

Result<ElectronToHelper, IPCDecodingError> NDJSON::decodeLine(std::string_view line) {
    return decodeMessage<ElectronToHelper>(line);
}

Result<HelperToElectron, IPCDecodingError> NDJSON::decodeEventLine(std::string_view line) {
    return decodeMessage<HelperToElectron>(line);
}

Result<std::string, std::string> NDJSON::encodeLine(const HelperToElectron& event) {
    return encodeMessage(event);
}

Result<std::string, std::string> NDJSON::encodeLine(const ElectronToHelper& command) {
    return encodeMessage(command);
}

namespace {

// Whether `token` is a number by the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token) {
    // `at` only moves forward, and `digits` returns how many digits it consumed, so zero means
    // that a required digit is absent.
    std::size_t at = 0;
    auto digits = [&] {
        std::size_t from = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9') {
            ++at;
        }
        return at - from;
    };
    if (at < token.size() && token[at] == '-') {
        ++at;
    }
    // A leading zero must stand alone: for 01 the scan stops after the 0, and the final length
    // check rejects the token.
    if (at < token.size() && token[at] == '0') {
        ++at;
    } else if (digits() == 0) {
        return false;
    }
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digits() == 0) {
            return false;
        }
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Leftover characters make the token invalid, as in 1-2, where the scan ends after the 1.
    return at == token.size();
}

// `line` with every number that the grammar allows written as 0: the parser refuses numbers beyond the
// range of 64-bit integers and doubles (1e400, 2^64), which are still JSON. Malformed numbers stay.
std::string withNumbersAsZero(std::string_view line) {
    std::string result;
    result.reserve(line.size());
    bool inString = false;
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        if (inString) {
            result.push_back(c);
            // An escape is copied as a pair, so an escaped quotation mark does not end the string
            // and digits after it are not taken for a number.
            if (c == '\\' && i + 1 < line.size()) {
                result.push_back(line[i + 1]);
                i += 2;
                continue;
            }
            inString = c != '"';
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            // Takes the longest run of characters that can occur in a number and judges it whole:
            // -1.5e400 becomes 0, while 1.2.3 is copied unchanged and still fails to parse.
            std::size_t end = i;
            while (end < line.size() &&
                   std::string_view("0123456789+-.eE").find(line[end]) != std::string_view::npos) {
                ++end;
            }
            auto token = line.substr(i, end - i);
            if (isJsonNumber(token)) {
                result.push_back('0');
            } else {
                result.append(token);
            }
            i = end;
            continue;
        }
        inString = c == '"';
        result.push_back(c);
        ++i;
    }
    return result;
}

}  // namespace

// Tries the line as it stands and, only when the parser refused a number, once more with the
// numbers replaced. Strings are copied unchanged by that replacement, so the id found is the one
// that was sent.
std::optional<std::string> NDJSON::requestId(std::string_view line) {
    bool numberRefused = false;
    auto found =
        withDocument(line, [&](simdjson::error_code error, element root) -> std::optional<std::string> {
            std::string_view id;
            // Recorded before the early return, since afterwards nullopt alone does not tell a
            // refused number from a missing id.
            numberRefused = error == simdjson::NUMBER_ERROR;
            if (error != simdjson::SUCCESS || root.type() != element_type::OBJECT ||
                root.get_object().at_key("requestId").get_string().get(id) != simdjson::SUCCESS) {
                return std::nullopt;
            }
            return std::string(id);
        });
    if (!found && numberRefused) {
        // A line that is JSON but holds a number out of the parser's range still has its request id.
        auto sanitized = withNumbersAsZero(line);
        // Ends the recursion: valid numbers are already 0 after one replacement, so a second pass
        // would change nothing.
        if (sanitized != line) {
            return requestId(sanitized);
        }
    }
    return found;
}

std::string_view ElectronToHelper::type() const {
    return std::visit([](const auto& command) { return std::decay_t<decltype(command)>::type; }, value);
}

// The set is built on the first call and shared from then on; initialisation of a local static is
// thread-safe, so the reference stays valid for concurrent callers.
const std::set<std::string_view>& ElectronToHelper::allTypes() {
    static const auto types = typesOf<Value>();
    return types;
}

std::string_view HelperToElectron::type() const {
    return std::visit([](const auto& event) { return std::decay_t<decltype(event)>::type; }, value);
}

const std::set<std::string_view>& HelperToElectron::allTypes() {
    static const auto types = typesOf<Value>();
    return types;
}

}  // namespace tolva::helper::ipc
