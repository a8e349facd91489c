/*
 * Converts the result of a bulk lend or return to JSON and back. Both lists are written even when
 * empty, and reading fetches both through one helper that insists on arrays. Order is kept in both
 * directions.
 */
#include "VevuvezKit/Circulation/BulkResult.hpp"
#include "VevuvezKit/Core/Json.hpp"

namespace vevuvez {

namespace {

// Returns a reference, so the JSON passed in has to outlive its use.
const Json& arrayMember(const Json& j, const char* key) {
    const Json& list = json::member(j, key);
    if (!list.is_array())
        throw DecodingError(key, std::string("expected an array, found ") + list.type_name(),
                            DecodingError::Kind::typeMismatch);
    return list;
}

}  // namespace

Json BulkResult::Failure::toJson() const { return {{"code", code}, {"message", message}}; }

BulkResult::Failure BulkResult::Failure::fromJson(const Json& j) {
    json::requireObject(j);
    return Failure{.code = json::read<std::string>(j, "code"), .message = json::read<std::string>(j, "message")};
}

Json BulkResult::toJson() const {
    Json list = Json::array();
    for (const auto& failure : failures) list.push_back(failure.toJson());
    return {{"titles", titles}, {"failures", std::move(list)}};
}

BulkResult BulkResult::fromJson(const Json& j) {
    json::requireObject(j);
    BulkResult result;
    const Json& titles = arrayMember(j, "titles");
    for (size_t i = 0; i < titles.size(); ++i)
        result.titles.push_back(json::toString(titles[i], "titles[" + std::to_string(i) + "]"));
    const Json& failures = arrayMember(j, "failures");
    // Decodes each failure under its indexed path, such as "failures[1]", because the keys "code"
    // and "message" alone would not tell which entry was wrong.
    for (size_t i = 0; i < failures.size(); ++i)
        result.failures.push_back(
            json::within("failures[" + std::to_string(i) + "]", [&] { return Failure::fromJson(failures[i]); }));
    return result;
}

}  // namespace vevuvez
