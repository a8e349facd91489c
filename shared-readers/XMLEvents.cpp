#include "shared-readers/XMLEvents.hpp"

#include "shared-readers/ExcelReader.hpp"
#include "shared-readers/WorkbookLimits.hpp"
#include "shared-readers/XMLParser.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

namespace readers {

namespace {

struct Context {
    XMLEvents* events = nullptr;
    XML_Parser parser = nullptr;
    XMLAttributes attributes;
    std::exception_ptr failure;
};

// A handler's exception must not unwind through the parser's C frames: it is kept
// and raised again once the parser has stopped.
template <typename F>
void guarded(Context& context, F&& body) {
    if (context.failure) {
        return;
    }
    try {
        body();
    } catch (...) {
        context.failure = std::current_exception();
        XML_StopParser(context.parser, XML_FALSE);
    }
}

void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& context = *static_cast<Context*>(data);
    guarded(context, [&] {
        auto& pairs = context.attributes.pairs;
        pairs.clear();
        for (const XML_Char** a = attributes; *a; a += 2) {
            pairs.emplace_back(XMLEvents::localName(a[0]), a[1]);
        }
        context.events->onStart(XMLEvents::localName(name), context.attributes);
    });
}

void XMLCALL end(void* data, const XML_Char* name) {
    auto& context = *static_cast<Context*>(data);
    guarded(context, [&] { context.events->onEnd(XMLEvents::localName(name)); });
}

void XMLCALL text(void* data, const XML_Char* s, int length) {
    auto& context = *static_cast<Context*>(data);
    guarded(context, [&] { context.events->onText(std::string_view(s, static_cast<std::size_t>(length))); });
}

}  // namespace

void ExcelReader::parse(std::span<const std::uint8_t> bytes, XMLEvents& events) {
    // No namespace processing; external entities are never fetched (no handler is set).
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
    if (!parser) {
        unreadable("the XML parser could not be created");
    }
    Context context;
    context.events = &events;
    context.parser = parser.get();
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), start, end);
    XML_SetCharacterDataHandler(parser.get(), text);
    xml::acceptWindows1252(parser.get());

    constexpr std::size_t chunk = INT_MAX / 2;
    std::size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t length = std::min(chunk, bytes.size() - offset);
        const bool last = offset + length == bytes.size();
        status = XML_Parse(parser.get(), reinterpret_cast<const char*>(bytes.data() + offset), static_cast<int>(length),
                           last ? XML_TRUE : XML_FALSE);
        offset += length;
    } while (status == XML_STATUS_OK && offset < bytes.size());
    if (context.failure) {
        std::rethrow_exception(context.failure);
    }
    if (status != XML_STATUS_OK) {
        unreadable(std::string("XML error at line ") + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                   XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
}

}  // namespace readers
