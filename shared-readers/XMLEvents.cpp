/*
 * Runs Expat over XML bytes and passes what it finds to an XMLEvents object. EventParser owns the
 * parser and a Context; Expat hands that Context back to the C callbacks, which strip name
 * prefixes and call the matching handler. An exception thrown in a handler is stored in the
 * Context, stops the parser and is rethrown from feed(). Input may come as one block or in pieces,
 * but it must end with a feed marked last.
 */
#include "shared-readers/XMLEvents.hpp"

#include "shared-readers/ExcelReader.hpp"
#include "shared-readers/WorkbookLimits.hpp"
#include "shared-readers/XMLParser.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <string>

namespace readers {

namespace {

struct Context {
    XMLEvents* events = nullptr;
    XML_Parser parser = nullptr;
    XMLAttributes attributes;
    std::size_t depth = 0;
    std::exception_ptr failure;
};

// A handler's exception must not unwind through the parser's C frames: it is kept
// and raised again once the parser has stopped.
template <typename F>
void guarded(Context& context, F&& body) {
    // Expat may still deliver a few callbacks after it is told to stop. They are dropped here, so
    // handlers see nothing after a failure and the first exception is the one kept.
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
        // `depth` counts open elements; end() takes one off for each that closes, so siblings do
        // not add up.
        if (++context.depth > limits::maxXMLDepth) {
            unreadable("XML elements are nested more than " + std::to_string(limits::maxXMLDepth) + " deep");
        }
        auto& pairs = context.attributes.pairs;
        pairs.clear();
        // Expat passes names and values alternately and ends the list with a null pointer. The
        // pairs only view its strings, and clearing the vector lets its storage serve the next
        // element.
        for (const XML_Char** a = attributes; *a; a += 2) {
            pairs.emplace_back(XMLEvents::localName(a[0]), a[1]);
        }
        context.events->onStart(XMLEvents::localName(name), context.attributes);
    });
}

void XMLCALL end(void* data, const XML_Char* name) {
    auto& context = *static_cast<Context*>(data);
    guarded(context, [&] {
        --context.depth;
        context.events->onEnd(XMLEvents::localName(name));
    });
}

void XMLCALL text(void* data, const XML_Char* s, int length) {
    auto& context = *static_cast<Context*>(data);
    // `s` has no terminating zero, so the length must go with it. Expat may split one run of text
    // over several calls, so a handler has to append rather than assign.
    guarded(context, [&] { context.events->onText(std::string_view(s, static_cast<std::size_t>(length))); });
}

}  // namespace

namespace {

// One parse fed piece by piece. A token (a tag, a comment) is held whole until it ends, so one
// longer than any cell could use is refused before it grows with the member.
class EventParser {
public:
    explicit EventParser(XMLEvents& events) : parser_(XML_ParserCreate(nullptr), XML_ParserFree) {
        if (!parser_) {
            unreadable("the XML parser could not be created");
        }
        // No namespace processing; external entities are never fetched (no handler is set).
        context_.events = &events;
        context_.parser = parser_.get();
        // Expat keeps this address, so the object must stay where it is for as long as it is fed.
        XML_SetUserData(parser_.get(), &context_);
        XML_SetElementHandler(parser_.get(), start, end);
        XML_SetCharacterDataHandler(parser_.get(), text);
        xml::acceptWindows1252(parser_.get());
    }

    void feed(const std::uint8_t* bytes, std::size_t size, bool last) {
        // XML_Parse takes its length as an int, so larger blocks go in several calls.
        constexpr std::size_t chunk = INT_MAX / 2;
        std::size_t offset = 0;
        do {
            const std::size_t length = std::min(chunk, size - offset);
            // Only the last chunk of the last feed is final. The loop tests at its end so that an
            // empty last feed still reaches Expat.
            const bool final = last && offset + length == size;
            const XML_Status status = XML_Parse(parser_.get(), reinterpret_cast<const char*>(bytes + offset),
                                                static_cast<int>(length), final ? XML_TRUE : XML_FALSE);
            offset += length;
            fed_ += length;
            // Tested before the status, because stopping the parser also makes XML_Parse report an
            // error, which would hide the handler's own exception.
            if (context_.failure) {
                std::rethrow_exception(context_.failure);
            }
            if (status != XML_STATUS_OK) {
                unreadable(std::string("XML error at line ") + std::to_string(XML_GetCurrentLineNumber(parser_.get())) +
                           ": " + XML_ErrorString(XML_GetErrorCode(parser_.get())));
            }
        } while (offset < size);
        const XML_Index pending = XML_GetCurrentByteIndex(parser_.get());
        // `fed_` counts over all feeds, as Expat's byte index does, so the difference is what has
        // been fed beyond the parser's current position. A negative index means that there is no
        // position to measure from.
        if (!last && pending >= 0 && fed_ - static_cast<std::uint64_t>(pending) > limits::tokenBytes) {
            unreadable("an XML token is longer than " + std::to_string(limits::tokenBytes) + " bytes");
        }
    }

private:
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
    Context context_;
    std::uint64_t fed_ = 0;
};

}  // namespace

void ExcelReader::parse(std::span<const std::uint8_t> bytes, XMLEvents& events) {
    EventParser parser(events);
    parser.feed(bytes.data(), bytes.size(), true);
}

bool ExcelReader::parse(const ZipArchive& archive, const std::string& member, XMLEvents& events) {
    EventParser parser(events);
    const bool found = archive.stream(
        member, [&](std::span<const std::uint8_t> piece) { parser.feed(piece.data(), piece.size(), false); });
    if (found) {
        // Without this closing feed a document that breaks off inside an element would pass as
        // complete. A member that isn't found produces no events and no error, just false.
        parser.feed(nullptr, 0, true);
    }
    return found;
}

}  // namespace readers
