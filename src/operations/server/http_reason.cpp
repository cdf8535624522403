/*
 * Maps an HTTP status code to its reason phrase by a linear search of a fixed table, with a
 * numbered text for any code not listed.
 */
#include "operations/server/http_reason.h"

#include "foundation/util/string_format.h"

#include <array>
#include <utility>

namespace {

// The declared size of 27 must match the number of entries whenever the table changes.
constexpr std::array<std::pair<int32_t, const char*>, 27> ReasonPhrases = {{
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {413, "Content Too Large"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
}};

}  // namespace

QString HttpReasonPhrase(int32_t Code) {
    for (const auto& [Known, Phrase] : ReasonPhrases)
        if (Known == Code)
            return Phrase;
    // For example, 418 is not listed and gives "HTTP status 418".
    return FormatStr("HTTP status %d", {Code});
}
